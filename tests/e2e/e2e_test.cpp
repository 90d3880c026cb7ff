// tests/e2e/e2e_test.cpp: drives the built zobu binary over pipes with each cases/<name>.in script
// and compares its output with cases/<name>.out.
//
// Script lines are sent one by one, except two directives:
//   #wait <text>   hold back the rest until <text> has appeared in the output (after the point
//                  where the previous #wait matched); the engine abandons a search when input waits
//   #sleep <ms>    pause (for a case whose output does not depend on how long it is)
// Console cases begin with "#wait White<1>": the first prompt shows that the wait for an interface
// at start-up is over, however slowly the engine started, so it cannot take their first line for
// an interface's; protocol cases begin with "xboard" (or "uci").
//   #interrupt     send the interrupt signal (SIGINT) to the engine
//   #terminate     send the termination signal (SIGTERM) to the engine
//   #status <n>    the exit status the run must end with instead of 0 (128 + n: killed by signal n)
// In a line sent, {N*text} stands for text written N times: the long lines of a long game.
// After the last line standard input is closed. The run must end by itself with exit status 0.
// The three banner lines are dropped and clock-dependent fields masked (maskClockFields) before the
// comparison.
//
// A .out file is the exact output, line for line, except for two forms of line that stand for
// lines whose exact text is not what the case is about (the features and options a handshake
// announces, which two handshake cases check exactly):
//   #line <regex>    one output line that the regular expression matches whole
//   #lines <regex>   one or more output lines in a row, each matched whole
// ZOBU_E2E_REGENERATE=1 writes the output as the new .out instead of comparing; a .out with those
// forms is left alone when the output matches it, and otherwise the output goes beside it as
// .out.actual, to be merged by hand.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int waitTimeoutMs = 60000;  // longest a #wait may take
constexpr int runTimeoutMs = 120000;  // longest a whole case may take after its script
constexpr int bannerLines = 3;

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(ZOBU_CASES, error))
        if (entry.path().extension() == ".in") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A script line with each {N*text} written out as text N times.
std::string expandRepeats(const std::string& line) {
    static const std::regex repeat(R"(\{([0-9]+)\*([^}]*)\})");
    std::string out;
    std::sregex_iterator it(line.begin(), line.end(), repeat), end;
    std::size_t at = 0;
    for (; it != end; ++it) {
        out.append(line, at, static_cast<std::size_t>(it->position()) - at);
        for (long n = std::stol((*it)[1]); n > 0; --n) out += (*it)[2];
        at = static_cast<std::size_t>(it->position() + it->length());
    }
    return out + line.substr(at);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every field whose value depends on the clock, in one place. Thinking lines: the protocol form
// "%2d %5d %6d %.0f " has centiseconds third, the console form "%d %d %d " milliseconds second.
// The console statistics line has msec., nps and the total thinking time; a UCI info line nps and
// time.
std::string maskClockFields(const std::string& line) {
    static const std::regex protocolThinking(
        R"(^(\s*\d+\s+-?\d+)\s+\d+(\s+\d+ [a-h][1-8][a-h][1-8]))");
    static const std::regex consoleThinking(R"(^(\d+) \d+ (-?\d+ [a-h][1-8][a-h][1-8]))");
    static const std::regex statistics(R"(msec\. = -?\d+, nps = [-0-9.naif]+, time = -?\d+)");
    static const std::regex uciInfo(R"( nps \d+ time \d+ )");
    std::string masked = line;
    if (std::regex_search(masked, protocolThinking))
        masked = std::regex_replace(masked, protocolThinking, "$1 *$2");
    else if (std::regex_search(masked, consoleThinking))
        masked = std::regex_replace(masked, consoleThinking, "$1 * $2");
    masked = std::regex_replace(masked, uciInfo, " nps * time * ");
    return std::regex_replace(masked, statistics, "msec. = *, nps = *, time = *");
}

std::string normalize(const std::string& output) {
    std::string result;
    std::size_t at = 0;
    for (int line = 0; at < output.size(); ++line) {
        std::size_t end = output.find('\n', at);
        const bool complete = end != std::string::npos;
        if (!complete) end = output.size();
        if (line >= bannerLines)
            result += maskClockFields(output.substr(at, end - at)) + (complete ? "\n" : "");
        at = end + 1;
    }
    return result;
}

// --- Expectations ---------------------------------------------------------------------------

// The lines of a text; a text that ends with a newline ends with an empty line, so that a last
// line without its newline is told apart.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    lines.push_back(text.substr(at));
    return lines;
}

struct Expectation {
    enum Kind { exact, one, several } kind;
    std::string text;  // the exact line, or the pattern's source
    std::regex pattern;
};

std::vector<Expectation> readExpectations(const std::string& golden) {
    std::vector<Expectation> out;
    for (const std::string& line : splitLines(golden)) {
        if (line.rfind("#line ", 0) == 0)
            out.push_back({Expectation::one, line.substr(6), std::regex(line.substr(6))});
        else if (line.rfind("#lines ", 0) == 0)
            out.push_back({Expectation::several, line.substr(7), std::regex(line.substr(7))});
        else out.push_back({Expectation::exact, line, std::regex()});
    }
    return out;
}

bool hasPatterns(const std::vector<Expectation>& expected) {
    return std::any_of(expected.begin(), expected.end(),
                       [](const Expectation& e) { return e.kind != Expectation::exact; });
}

bool fits(const Expectation& e, const std::string& line) {
    return e.kind == Expectation::exact ? e.text == line : std::regex_match(line, e.pattern);
}

// Where a match that failed got furthest: the first output line it did not get past, and the
// expectation that line was held against there.
struct Furthest {
    std::size_t line, expectation;
};

// Whether the output lines match the expectations, by the table of which expectation can stand
// at which output line (a run of #lines may end at any line it matches).
bool matches(const std::vector<Expectation>& expected, const std::vector<std::string>& lines,
             Furthest& furthest) {
    const std::size_t m = expected.size(), n = lines.size();
    // reach[i][j]: expectations before i have matched the output lines before j.
    std::vector<std::vector<char>> reach(m + 1, std::vector<char>(n + 1, 0));
    reach[0][0] = 1;
    furthest = {0, 0};
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j <= n; ++j) {
            if (!reach[i][j]) continue;
            if (j >= furthest.line) furthest = {j, i};
            const Expectation& e = expected[i];
            for (std::size_t k = j; k < n && fits(e, lines[k]); ++k) {
                reach[i + 1][k + 1] = 1;
                if (e.kind != Expectation::several) break;
            }
        }
    return reach[m][n] != 0;
}

class Engine {
public:
    bool start(const fs::path& workDir) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            dup2(fromChild[1], 2);
            close(toChild[0]);
            close(toChild[1]);
            close(fromChild[0]);
            close(fromChild[1]);
            if (chdir(workDir.c_str()) != 0) _exit(126);
            // A new learn file starts from an empty BaseLine.pgn rather than the shipped one,
            // as a user who wants an empty tree has it.
            if (std::FILE* baseLine = std::fopen("BaseLine.pgn", "a")) std::fclose(baseLine);
            execl(ZOBU_BINARY, ZOBU_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        input_ = toChild[1];
        output_ = fromChild[0];
        return true;
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        std::size_t done = 0;
        while (done < text.size() && input_ >= 0) {
            pump(0);
            const ssize_t n = write(input_, text.data() + done, text.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR) break;  // the engine has gone: nothing more to send
        }
    }

    void interrupt() { kill(pid_, SIGINT); }
    void terminate() { kill(pid_, SIGTERM); }

    void closeInput() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }

    // Read whatever output arrives within ms milliseconds; false once the output has ended.
    bool pump(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (output_ >= 0) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now())
                                                  .count());
            pollfd request{output_, POLLIN, 0};
            const int ready = poll(&request, 1, std::max(left, 0));
            if (ready <= 0) return true;
            char buffer[4096];
            const ssize_t n = read(output_, buffer, sizeof(buffer));
            if (n > 0) {
                output.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            close(output_);
            output_ = -1;
        }
        return false;
    }

    bool waitFor(const std::string& text) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(waitTimeoutMs);
        for (;;) {
            const std::size_t at = output.find(text, waitMark_);
            if (at != std::string::npos) {
                waitMark_ = at + text.size();
                return true;
            }
            if (output_ < 0 || std::chrono::steady_clock::now() > deadline) return false;
            pump(50);
        }
    }

    // Wait for the end of output and the exit; -1 on timeout (the engine is killed).
    int finish() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(runTimeoutMs);
        while (output_ >= 0 && std::chrono::steady_clock::now() < deadline) pump(100);
        if (output_ >= 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            return -1;
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string output;

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::size_t waitMark_ = 0;
};

class E2E : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
};

TEST_P(E2E, OutputMatches) {
    const fs::path cases(ZOBU_CASES);
    const std::string name = GetParam();
    std::string dirTemplate = (fs::temp_directory_path() / "zobu-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
    const fs::path workDir(dirTemplate);

    Engine engine;
    ASSERT_TRUE(engine.start(workDir));
    std::istringstream script(readFile(cases / (name + ".in")));
    std::string line;
    bool scriptOk = true;
    int expectedStatus = 0;
    while (scriptOk && std::getline(script, line)) {
        if (line.rfind("#wait ", 0) == 0) {
            scriptOk = engine.waitFor(line.substr(6));
            EXPECT_TRUE(scriptOk) << "timed out on: " << line;
        } else if (line.rfind("#sleep ", 0) == 0) {
            engine.pump(std::atoi(line.c_str() + 7));
        } else if (line == "#interrupt") {
            engine.interrupt();
        } else if (line == "#terminate") {
            engine.terminate();
        } else if (line.rfind("#status ", 0) == 0) {
            expectedStatus = std::atoi(line.c_str() + 8);
        } else {
            engine.send(expandRepeats(line));
        }
    }
    engine.closeInput();
    const int status = engine.finish();
    std::error_code error;
    fs::remove_all(workDir, error);
    EXPECT_EQ(status, expectedStatus) << "exit status (-1: killed after the timeout)";

    const std::string actual = normalize(engine.output);
    const fs::path expectedPath = cases / (name + ".out");
    const char* regenerate = std::getenv("ZOBU_E2E_REGENERATE");
    const bool regenerating = regenerate != nullptr && std::strcmp(regenerate, "1") == 0;
    if (regenerating && !fs::exists(expectedPath)) {
        std::ofstream(expectedPath, std::ios::binary) << actual;
        return;
    }
    ASSERT_TRUE(fs::exists(expectedPath))
        << "no " << expectedPath << "; regenerate with ZOBU_E2E_REGENERATE=1";
    const std::string golden = readFile(expectedPath);
    const std::vector<Expectation> expected = readExpectations(golden);
    if (!hasPatterns(expected)) {
        if (regenerating) std::ofstream(expectedPath, std::ios::binary) << actual;
        else EXPECT_EQ(actual, golden) << "case " << name;
        return;
    }
    const std::vector<std::string> lines = splitLines(actual);
    Furthest furthest{0, 0};
    if (matches(expected, lines, furthest)) return;
    if (regenerating) {
        const fs::path actualPath = cases / (name + ".out.actual");
        std::ofstream(actualPath, std::ios::binary) << actual;
        ADD_FAILURE() << expectedPath << " has patterns and no longer matches: the output is in "
                      << actualPath << ", to be merged by hand";
        return;
    }
    const Expectation& at = expected[furthest.expectation];
    const char* form = at.kind == Expectation::exact ? ""
                       : at.kind == Expectation::one ? "#line "
                                                     : "#lines ";
    ADD_FAILURE() << "case " << name << ": output line " << furthest.line + 1 << " \""
                  << (furthest.line < lines.size() ? lines[furthest.line] : "")
                  << "\" against line " << furthest.expectation + 1 << " of the .out \"" << form
                  << at.text << "\"\nthe whole output:\n"
                  << actual;
}

// The matching of patterns, on a handshake of the kind the cases expect.
TEST(E2EExpectations, PatternsStandForRunsOfLines) {
    const std::vector<Expectation> expected = readExpectations(
        "id name Zobu\n#lines option name .*\nuciok\n"
        "#line bestmove [a-h][1-8].*\n");
    Furthest furthest{0, 0};
    const auto lines = [](const char* text) { return splitLines(text); };
    EXPECT_TRUE(matches(expected,
                        lines("id name Zobu\noption name A\noption name B\nuciok\n"
                              "bestmove e2e4\n"),
                        furthest));
    EXPECT_TRUE(
        matches(expected, lines("id name Zobu\noption name A\nuciok\nbestmove e2e4\n"), furthest));
    EXPECT_FALSE(matches(expected, lines("id name Zobu\nuciok\nbestmove e2e4\n"), furthest))
        << "#lines stands for one line at least";
    EXPECT_FALSE(
        matches(expected, lines("id name Zobu\noption name A\nuciok\nbestmove e2e4"), furthest))
        << "the last newline counts";
    EXPECT_FALSE(
        matches(expected, lines("id name Zobu\noption name A\nuciok\nxbestmove e2e4\n"), furthest))
        << "a pattern matches the whole line";
    EXPECT_EQ(furthest.line, 3u);
    EXPECT_EQ(furthest.expectation, 3u);
    // A run of #lines gives way to an exact line its pattern would also match.
    const std::vector<Expectation> done = readExpectations("#lines feature .*\nfeature done=1\n");
    EXPECT_TRUE(matches(done, lines("feature a=1\nfeature b=2\nfeature done=1\n"), furthest));
    EXPECT_FALSE(hasPatterns(readExpectations("a\n#linesX\n")));
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(E2E);
INSTANTIATE_TEST_SUITE_P(Cases, E2E, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string id = info.param;
                             for (char& c : id)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return id;
                         });

}  // namespace
