"""Response times of Zobu's protocols, measured over pipes as an interface sees them.

Usage: python3 tools/protocol_timing.py [ZOBU] [ROUNDS]
Prints the median and the worst of: an xboard ping answered when idle; a UCI isready answered
during a search; the bestmove of "go movetime 100" after the go was sent. Runs in a temporary
directory, so no learn.dat is left behind.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


class Engine:
    def __init__(self, path, workdir):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1, cwd=workdir)

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, prefix):
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError(f"engine ended before {prefix!r}")
            if line.startswith(prefix):
                return line

    def close(self):
        self.send("quit")
        self.p.stdin.close()
        self.p.wait(timeout=30)


def timed(engine, line, prefix):
    begin = time.perf_counter()
    engine.send(line)
    engine.wait_for(prefix)
    return (time.perf_counter() - begin) * 1000.0


def main():
    zobu = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/zobu")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    with tempfile.TemporaryDirectory() as work:
        xb = Engine(zobu, work)
        xb.send("xboard")
        xb.send("protover 2")
        xb.wait_for("feature done=1")
        pings = [timed(xb, f"ping {i}", f"pong {i}") for i in range(rounds)]
        xb.close()

        uci = Engine(zobu, work)
        uci.send("uci")
        uci.wait_for("uciok")
        uci.send("setoption name OwnBook value false")
        ready, moves = [], []
        for i in range(rounds):
            uci.send("position startpos moves e2e4 e7e5 g1f3 b8c6")
            uci.send("go infinite")
            time.sleep(0.05)
            ready.append(timed(uci, "isready", "readyok"))
            uci.send("stop")
            uci.wait_for("bestmove")
            moves.append(timed(uci, "go movetime 100", "bestmove"))
        uci.close()

    for name, values in (("xboard ping, idle", pings), ("UCI isready, searching", ready),
                         ("UCI go movetime 100 to bestmove", moves)):
        print(f"{name:34} median {statistics.median(values):7.2f} ms   worst {max(values):7.2f} ms")


if __name__ == "__main__":
    main()
