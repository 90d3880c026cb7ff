#!/usr/bin/env python3
"""What Zobu's learning is worth against the engines a bot meets: series against a pool.

Usage: tools/pool_series.py [options]
  -n, --games N        games in each arm (default 600)
  -k, --concurrent K   games at once in each arm (default 4): K Zobu processes in one
                       directory, sharing its learn.dat, as a bot playing several games
  -a, --arm SPEC       an arm (repeatable; default: "on" and "off:learning=off,book=off").
                       SPEC is NAME[:key=value,...] with the keys
                         zobu=PATH          the binary (default build/zobu)
                         protocol=xboard|uci  how Zobu is driven (default xboard)
                         learning=on|off, book=on|off   stored in the arm's learn.dat first
                         mode=N             `book N` at each start (xboard) / `BookMode` (UCI)
                         base=shipped|empty|FILE  what a new learn.dat starts from
                         learn=FILE         start from a copy of this learn.dat instead
                         k=N                this arm's games at once (default: -k)
                         ENV_NAME=VALUE     an environment variable for Zobu (upper case)
  -p, --pool LIST      comma-separated peers, played in turn (default
                       phalanx,gnuchess,glaurung,stockfish2000,toga2; stockfishNNNN for
                       another UCI_Elo)
  -t, --tc B+I         time control in seconds (default 10+0.1)
  -b, --block N        games in a block of the table and the picture (default 50)
  -o, --out DIR        output directory (default /tmp/pool-series-<time>); an arm goes into
                       DIR/NAME: its learn.dat, games.jsonl, games.pgn. An existing
                       games.jsonl is resumed: the games it holds are not played again
      --report         only write the report from what DIR holds
The report also goes into DIR/report.md as Markdown tables (the last arm is the reference that
the others are compared with).

Game i of every arm is against pool[i % len(pool)], Zobu white when i is even, so the arms play
the same schedule and each peer gets both colours. The clocks are kept here (tools/pool_engines.py
plays the game with python-chess, as lichess-bot does); Zobu gets the result under xboard, and
under UCI follows the game itself. Every game's record (result, reason, moves, Zobu's book
moves, its lowest clock, time forfeits, illegal moves, crashes) is a line of games.jsonl.

The report (DIR/report.txt, DIR/blocks.dat, DIR/pool_series.png): each arm's score per block
with its 95 % interval, per peer, the first and last 200 games, the arms' Elo differences,
`learn stats` games learned against games played and learncheck on each learn.dat. The Elo error
is the 95 % interval of the trinomial score, as tools/elo.sh computes it. gnuplot draws the
picture (Debian's gnuplot-nox is installed when missing and root may).

Time: a game takes 26 s on average (two engines thinking in turn, one core); 600 games in each
of two arms at 4 + 4 games at once (8 cores) take about an hour on the 15-core development
machine while other work loads it; on 2 cores (-k 1, one game of each arm at a time) about
5 hours for both arms.
"""

import argparse
import concurrent.futures
import json
import math
import os
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
VENDOR = os.path.join(os.path.dirname(ROOT), "shared", "vendor", "python-chess")
for candidate in (VENDOR, "/work/shared/vendor/python-chess"):
    if os.path.isdir(candidate):
        sys.path.insert(0, candidate)
        break

import pool_engines  # noqa: E402


# --------------------------------------------------------------------------------------------
# Arms


class Arm:
    def __init__(self, spec: str, out: str):
        name, _, rest = spec.partition(":")
        self.name = name
        self.zobu = os.path.join(ROOT, "build", "zobu")
        self.protocol = "xboard"
        self.learning = "on"
        self.book = "on"
        self.mode = None
        self.base = "shipped"
        self.learn = None
        self.concurrent = None
        self.env = {}
        for item in filter(None, rest.split(",")):
            key, _, value = item.partition("=")
            if key == "zobu":
                self.zobu = os.path.abspath(value)
            elif key in ("protocol", "learning", "book", "base", "learn"):
                setattr(self, key, value)
            elif key == "mode":
                self.mode = int(value)
            elif key == "k":
                self.concurrent = int(value)
            elif key.isupper():
                self.env[key] = value
            else:
                sys.exit(f"pool_series: unknown arm key {key} in {spec}")
        self.dir = os.path.join(out, name)
        self.spec = spec
        self.lock = threading.Lock()

    def player(self, opponent: str = None) -> pool_engines.Player:
        p = pool_engines.Player("zobu-" + self.name, [self.zobu], self.protocol, cwd=self.dir,
                                env=self.env or None, opponent=opponent)
        if self.mode is not None:
            if self.protocol == "uci":
                p.options["BookMode"] = self.mode
            else:
                p.init_lines.append(f"book {self.mode}")
        return p

    def console(self, lines: str) -> str:
        env = dict(os.environ)
        env.update(self.env)
        r = subprocess.run([self.zobu], input=lines, capture_output=True, text=True,
                           cwd=self.dir, env=env, timeout=120)
        return r.stdout

    def set_up(self) -> None:
        """A copy of the binary (a rebuild during the series changes nothing), a new learn.dat
        as a fresh install makes it, then the stored switches."""
        os.makedirs(self.dir, exist_ok=True)
        own = os.path.join(self.dir, "zobu")
        if not os.path.exists(own):
            shutil.copy2(self.zobu, own)
            tool = os.path.join(os.path.dirname(self.zobu), "learncheck")
            if os.access(tool, os.X_OK):
                shutil.copy2(tool, os.path.join(self.dir, "learncheck"))
        self.zobu = own
        if os.path.exists(os.path.join(self.dir, "learn.dat")):
            return
        if self.learn:
            shutil.copy(self.learn, os.path.join(self.dir, "learn.dat"))
        else:
            if self.base == "empty":
                open(os.path.join(self.dir, "BaseLine.pgn"), "w").close()
            elif self.base != "shipped":
                shutil.copy(self.base, os.path.join(self.dir, "BaseLine.pgn"))
            # Start under xboard and wait for the end of the features: the import is done then.
            eng = pool_engines._open(pool_engines.Player("setup", [self.zobu], "xboard",
                                                         cwd=self.dir, env=self.env or None))
            eng.quit()
        lines = ""
        if self.learning == "off":
            lines += "learn_off\n"
        if self.book == "off":
            lines += "book_off\n"
        if lines:
            self.console(lines + "quit\n")

    def games_learned(self):
        out = self.console("learn stats\nquit\n")
        for line in out.splitlines():
            if line.startswith("Games learned:"):
                return int(line.split()[2])
        return None

    def learncheck(self, tree: str = "learn.dat") -> str:
        tool = os.path.join(os.path.dirname(self.zobu), "learncheck")
        if not os.access(tool, os.X_OK):
            tool = os.path.join(ROOT, "build", "learncheck")
        r = subprocess.run([tool, tree], capture_output=True, text=True, cwd=self.dir)
        return (r.stdout + r.stderr).strip().splitlines()[-1] if (r.stdout + r.stderr) else "?"

    def opponent_trees(self) -> dict:
        """The opponents' own trees beside learn.dat (book mode 7): file name -> games in it."""
        trees = {}
        for name in sorted(os.listdir(self.dir)):
            if name.startswith("learn-") and name.endswith(".dat"):
                trees[name] = tree_games(os.path.join(self.dir, name))
        return trees


def opponent_tree_name(opponent: str) -> str:
    """The file Zobu keeps an opponent's own tree in: its name reduced as Zobu reduces it."""
    slug, gap = "", False
    for c in opponent.lower():
        if c.isascii() and (c.isalnum() or c in "-_"):
            if gap and slug and len(slug) < 31:
                slug += "_"
            gap = False
            if len(slug) < 32:
                slug += c
        else:
            gap = True
    return f"learn-{slug}.dat"


def tree_games(path: str):
    """The games a learn tree holds: the counters of the first moves (record 1 and its
    siblings), as `learn stats` counts them; None when the file cannot be read."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    records = len(data) // 28
    games, node, seen = 0, 1, set()
    while 0 < node < records and node not in seen:
        seen.add(node)
        r = data[node * 28:(node + 1) * 28]
        sib = int.from_bytes(r[0:4], "little", signed=True)
        w, l, d = (int.from_bytes(r[i:i + 4], "little", signed=True) for i in (16, 20, 24))
        games += w + l + d
        node = sib
    return games


# --------------------------------------------------------------------------------------------
# Series


def schedule(i: int, pool: list):
    return pool[i % len(pool)], i % 2 == 0


def load(path: str) -> list:
    games = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                line = line.strip()
                if line:
                    games.append(json.loads(line))
    return games


def run_arm(arm: Arm, args, pool: list) -> None:
    arm.set_up()
    path = os.path.join(arm.dir, "games.jsonl")
    done = {g["index"] for g in load(path)}
    meta = os.path.join(arm.dir, "arm.json")
    if not os.path.exists(meta):
        with open(meta, "w") as f:
            json.dump({"spec": arm.spec, "learned_before": arm.games_learned()}, f)
    todo = [i for i in range(args.games) if i not in done]
    base, inc = (float(x) for x in args.tc.split("+"))

    def one(i: int) -> None:
        name, zobu_white = schedule(i, pool)
        opp = pool_engines.peer(name)
        me = arm.player(name)
        white, black = (me, opp) if zobu_white else (opp, me)
        started = time.time()
        rec = pool_engines.play_game(white, black, base, inc, game_id=f"{arm.name}-{i}")
        me_key = "white" if zobu_white else "black"
        r = rec["result"]
        score = 0.5 if r == "1/2-1/2" else (1.0 if (r == "1-0") == zobu_white else 0.0)
        if r == "*":
            score = None
        rec.update({"index": i, "opponent": name, "zobu": me_key, "score": score,
                    "zobu_book": rec["book"][me_key], "zobu_book_run": rec["book_run"][me_key],
                    "seconds": round(time.time() - started, 1),
                    "load": round(os.getloadavg()[0], 1)})
        with arm.lock:
            with open(path, "a") as f:
                f.write(json.dumps(rec) + "\n")
            with open(os.path.join(arm.dir, "games.pgn"), "a") as f:
                f.write(pool_engines.pgn_of(rec, "pool series " + arm.name, i + 1))

    with concurrent.futures.ThreadPoolExecutor(arm.concurrent or args.concurrent) as ex:
        list(ex.map(one, todo))


# --------------------------------------------------------------------------------------------
# Figures


def elo_of(w: int, d: int, l: int):
    """Score, Elo and the 95 % interval's half-width (trinomial), as tools/elo.sh gives them."""
    n = w + d + l
    if n == 0:
        return None
    s = (w + d / 2) / n
    var = (w * (1 - s) ** 2 + d * (0.5 - s) ** 2 + l * s ** 2) / n
    se = math.sqrt(var / n)

    def elo(x):
        if x <= 0:
            return -math.inf
        if x >= 1:
            return math.inf
        return -400 * math.log10(1 / x - 1)
    lo, hi = elo(s - 1.96 * se), elo(s + 1.96 * se)
    half = (hi - lo) / 2 if math.isfinite(lo) and math.isfinite(hi) else math.inf
    return {"n": n, "w": w, "d": d, "l": l, "score": s, "se": se, "elo": elo(s), "half": half}


def wdl(games: list):
    w = sum(1 for g in games if g["score"] == 1.0)
    d = sum(1 for g in games if g["score"] == 0.5)
    l = sum(1 for g in games if g["score"] == 0.0)
    return w, d, l


def fmt(games: list) -> str:
    e = elo_of(*wdl(games))
    if e is None:
        return "-"
    return (f"{100 * e['score']:.1f} % (+{e['w']} ={e['d']} -{e['l']}) "
            f"{e['elo']:+.0f} ± {e['half']:.0f}")


def diff(a: list, b: list) -> str:
    ea, eb = elo_of(*wdl(a)), elo_of(*wdl(b))
    if ea is None or eb is None:
        return "-"
    d = ea["elo"] - eb["elo"]
    if not (math.isfinite(ea["half"]) and math.isfinite(eb["half"])):
        return f"{d:+.0f} ± inf"
    return f"{d:+.0f} ± {math.hypot(ea['half'], eb['half']):.0f}"


def deviations(games: list) -> list:
    """How each game left the previous one against the same peer with the same colours: who
    played another move first (Zobu, the peer) or neither, by the previous game's result. A
    learner deviates after a loss and repeats after a win; the peer's deviations are its own."""
    last = {}
    tally = {}
    for g in games:
        key = (g["opponent"], g["zobu"])
        prev = last.get(key)
        last[key] = g
        if prev is None:
            continue
        a, b = prev["moves"], g["moves"]
        i = 0
        while i < len(a) and i < len(b) and a[i] == b[i]:
            i += 1
        if i == len(a) or i == len(b):
            who = "neither"
        else:
            zobu_moves = (i % 2 == 0) == (g["zobu"] == "white")
            who = "zobu" if zobu_moves else "peer"
        res = {1.0: "won", 0.5: "drawn", 0.0: "lost"}[prev["score"]]
        t = tally.setdefault(res, {"zobu": [], "peer": [], "neither": []})
        t[who].append(i)
    out = []
    for res in ("won", "drawn", "lost"):
        if res not in tally:
            continue
        t = tally[res]
        n = sum(len(v) for v in t.values())
        parts = []
        for who in ("zobu", "peer", "neither"):
            if t[who]:
                mean = sum(t[who]) / len(t[who])
                parts.append(f"{who} {100 * len(t[who]) / n:.0f} % (ply {mean:.0f})")
            else:
                parts.append(f"{who} 0 %")
        out.append(f"  after a {res} game against the same peer and colour ({n}): first to "
                   f"deviate " + ", ".join(parts))
    return out


def report(arms: list, args, pool: list) -> str:
    every = {a.name: sorted(load(os.path.join(a.dir, "games.jsonl")), key=lambda g: g["index"])
             for a in arms}
    # A game in which an engine crashed has no result (older logs scored it): it does not count.
    data = {k: [g for g in v if g["score"] is not None and not g["crash"]]
            for k, v in every.items()}
    out = []
    out.append(f"Pool series: {args.tc} s, pool {','.join(pool)}, {args.concurrent} games at "
               f"once an arm")
    for a in arms:
        out.append(f"  arm {a.spec}")
    out.append("")
    # Blocks
    B = args.block
    most = max((len(v) for v in data.values()), default=0)
    out.append("games     " + "".join(f"{a.name:<36}" for a in arms))
    rows = []
    for k in range(0, most, B):
        line = f"{k + 1}-{k + B:<6}"
        row = [k + B / 2]
        for a in arms:
            block = [g for g in data[a.name] if k <= g["index"] < k + B]
            line += f"{fmt(block):<36}"
            e = elo_of(*wdl(block))
            # A block cut short by the end of an arm is left out of the picture.
            row += [100 * e["score"], 196 * e["se"]] if e and e["n"] >= B / 2 else ["?", "?"]
        out.append(line)
        rows.append(row)
    out.append("total     " + "".join(f"{fmt(data[a.name]):<36}" for a in arms))
    out.append("")
    with open(os.path.join(args.out, "blocks.dat"), "w") as f:
        f.write("# games_mid " + " ".join(f"{a.name}_pct {a.name}_err95" for a in arms) + "\n")
        for row in rows:
            f.write(" ".join(str(round(x, 2)) if not isinstance(x, str) else x
                             for x in row) + "\n")
    # Peers
    out.append("per peer      " + "".join(f"{a.name:<36}" for a in arms))
    for p in pool:
        out.append(f"{p:<14}" + "".join(
            f"{fmt([g for g in data[a.name] if g['opponent'] == p]):<36}" for a in arms))
    out.append("")
    out.append("per peer and Zobu's colour")
    for p in pool:
        for colour in ("white", "black"):
            out.append(f"{p + ' ' + colour:<20}" + "".join(
                f"{fmt([g for g in data[a.name] if g['opponent'] == p and g['zobu'] == colour]):<36}"
                for a in arms))
    out.append("")
    # First and last 200
    for a in arms:
        g = data[a.name]
        first, last = g[:200], g[-200:]
        out.append(f"{a.name}: first 200 {fmt(first)}; last 200 {fmt(last)}; "
                   f"last minus first {diff(last, first)}")
    if len(arms) > 1:
        ref = arms[-1]
        for a in arms[:-1]:
            ga, gr = data[a.name], data[ref.name]
            out.append(f"{a.name} minus {ref.name}: all {diff(ga, gr)}; last 200 "
                       f"{diff(ga[-200:], gr[-200:])}")
            for p in pool:
                def of(games):
                    return [g for g in games if g["opponent"] == p]
                out.append(f"  against {p}: {diff(of(ga), of(gr))}; "
                           f"last 200: {diff(of(ga[-200:]), of(gr[-200:]))}")
    out.append("")
    # Zobu's own conduct, book depth, learning
    for a in arms:
        g, e = data[a.name], every[a.name]
        flags = sum(1 for x in e if x["flag"] == x["zobu"])
        illegal = sum(1 for x in e if x["illegal"] == x["zobu"])
        crash = sum(1 for x in e if x["crash"] == x["zobu"])
        peer_crash = sum(1 for x in e if x["crash"] and x["crash"] != x["zobu"])
        peer_faults = sum(1 for x in e if x["flag"] or x["illegal"]) - flags - illegal
        low = min((x["min_clock"][x["zobu"]] for x in e), default=0)
        book = [x["zobu_book_run"] for x in g]
        avg = sum(book) / len(book) if book else 0
        out.append(f"{a.name}: {len(e)} games played, {len(g)} with a result; Zobu lost on time "
                   f"{flags}, illegal moves {illegal}, crashes {crash}; peers' time losses and "
                   f"illegal moves {peer_faults}, peers' crashes (no result) {peer_crash}; "
                   f"Zobu's lowest clock {low:.2f} s")
        for k in range(0, len(g), B):
            blk = [x["zobu_book_run"] for x in g[k:k + B]]
            if blk:
                out.append(f"  book moves a game, games {k + 1}-{k + len(blk)}: "
                           f"{sum(blk) / len(blk):.1f} (most {max(blk)})")
        out.append(f"  book moves a game, all: {avg:.1f}")
        loads = sorted(x["load"] for x in e if "load" in x)
        if loads:
            out.append(f"  load average (1 min) at the games' ends: median "
                       f"{loads[len(loads) // 2]:.1f}, {loads[0]:.1f}-{loads[-1]:.1f}")
        meta = {}
        mp = os.path.join(a.dir, "arm.json")
        if os.path.exists(mp):
            meta = json.load(open(mp))
        before = meta.get("learned_before")
        now = a.games_learned()
        if before is not None and now is not None:
            out.append(f"  learn stats: {now - before} games learned of {len(g)} with a result "
                       f"({before} before the series, {now} after)")
        out.append(f"  learncheck: {a.learncheck()}")
        # Each game with a result once more in its opponent's own tree, in book mode 7.
        trees = a.opponent_trees()
        for p in pool:
            tree = opponent_tree_name(p)
            if tree not in trees:
                continue
            n = len([x for x in g if x["opponent"] == p])
            out.append(f"  {tree}: {trees[tree]} games learned of {n} with a result against "
                       f"{p}; learncheck: {a.learncheck(tree)}")
        for tree in sorted(set(trees) - {opponent_tree_name(p) for p in pool}):
            out.append(f"  {tree}: {trees[tree]} games, not of this pool; "
                       f"learncheck: {a.learncheck(tree)}")
        out.extend(deviations(g))
    text = "\n".join(out) + "\n"
    with open(os.path.join(args.out, "report.txt"), "w") as f:
        f.write(text)
    with open(os.path.join(args.out, "report.md"), "w") as f:
        f.write(markdown(arms, args, pool))
    plot(arms, args)
    return text


def cell(games: list) -> str:
    """A Markdown cell: score in per cent with its 95 % interval, Elo with its interval."""
    e = elo_of(*wdl(games))
    if e is None:
        return "–"
    elo = f"{e['elo']:+.0f}" if math.isfinite(e["elo"]) else ("+inf" if e["elo"] > 0 else "−inf")
    half = f"{e['half']:.0f}" if math.isfinite(e["half"]) else "inf"
    return (f"{100 * e['score']:.1f} ± {196 * e['se']:.1f} % (+{e['w']} ={e['d']} −{e['l']}), "
            f"{elo} ± {half}").replace("-", "−")


def markdown(arms: list, args, pool: list) -> str:
    data = {a.name: sorted((g for g in load(os.path.join(a.dir, "games.jsonl"))
                            if g["score"] is not None and not g["crash"]),
                           key=lambda g: g["index"]) for a in arms}
    names = [a.name for a in arms]
    out = ["| games | " + " | ".join(names) + " |", "|---|" + "---|" * len(names)]
    most = max((len(v) for v in data.values()), default=0)
    for k in range(0, most, args.block):
        out.append(f"| {k + 1}–{k + args.block} | " + " | ".join(
            cell([g for g in data[n] if k <= g["index"] < k + args.block]) for n in names) + " |")
    out.append("| all | " + " | ".join(cell(data[n]) for n in names) + " |")
    out.append("| first 200 | " + " | ".join(cell(data[n][:200]) for n in names) + " |")
    out.append("| last 200 | " + " | ".join(cell(data[n][-200:]) for n in names) + " |")
    out += ["", "| peer | " + " | ".join(names) + " |", "|---|" + "---|" * len(names)]
    for p in pool:
        out.append(f"| {p} | " + " | ".join(
            cell([g for g in data[n] if g["opponent"] == p]) for n in names) + " |")
    out += ["", "| peer, Zobu's colour | " + " | ".join(names) + " |",
            "|---|" + "---|" * len(names)]
    for p in pool:
        for colour in ("white", "black"):
            out.append(f"| {p}, {colour} | " + " | ".join(
                cell([g for g in data[n] if g["opponent"] == p and g["zobu"] == colour])
                for n in names) + " |")
    if len(arms) > 1:
        ref = names[-1]
        out += ["", f"| Elo difference | " + " | ".join(f"{n} − {ref}" for n in names[:-1]) + " |",
                "|---|" + "---|" * (len(names) - 1)]
        out.append("| all games | " + " | ".join(diff(data[n], data[ref]) for n in names[:-1])
                   + " |")
        out.append("| last 200 | " + " | ".join(
            diff(data[n][-200:], data[ref][-200:]) for n in names[:-1]) + " |")
        for p in pool:
            out.append(f"| {p}, all | " + " | ".join(
                diff([g for g in data[n] if g["opponent"] == p],
                     [g for g in data[ref] if g["opponent"] == p]) for n in names[:-1]) + " |")
        for p in pool:
            for colour in ("white", "black"):
                out.append(f"| {p}, {colour} | " + " | ".join(
                    diff([g for g in data[n] if g["opponent"] == p and g["zobu"] == colour],
                         [g for g in data[ref] if g["opponent"] == p and g["zobu"] == colour])
                    for n in names[:-1]) + " |")
        out.append("| last 200 − first 200 of the same arm | " + " | ".join(
            diff(data[n][-200:], data[n][:200]) for n in names[:-1]) + " |")
    return "\n".join(out).replace("±", "±") + "\n"


def plot(arms: list, args) -> None:
    gp = shutil.which("gnuplot")
    if gp is None and os.geteuid() == 0:
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "install", "-y", "-q", "gnuplot-nox"], env=env,
                       capture_output=True)
        gp = shutil.which("gnuplot")
    if gp is None:
        print("pool_series: no gnuplot, so no picture; the data is in blocks.dat")
        return
    png = os.path.join(args.out, "pool_series.png")
    dat = os.path.join(args.out, "blocks.dat")
    width = args.block / (2.5 * max(1, len(arms)))
    plots = []
    for j, a in enumerate(arms):
        shift = (j - (len(arms) - 1) / 2) * width
        plots.append(f'"{dat}" using ($1+{shift}):{2 + 2 * j}:{3 + 2 * j} with yerrorlines '
                     f'lw 2 pt 7 title "{a.name}"')
    script = f"""set terminal png noenhanced size 800,480
set output "{png}"
set title "Zobu against the pool at {args.tc} s: score per block of {args.block} games, \\
95 % interval"
set xlabel "games played"
set ylabel "score (%)"
set yrange [0:100]
set xrange [0:{args.games}]
set grid
set key below
set datafile missing "?"
plot {", ".join(plots)}
"""
    subprocess.run([gp], input=script, text=True, capture_output=True)


def main() -> None:
    # The usage is the module text, which speaks of per cents: argparse would read them as fields.
    ap = argparse.ArgumentParser(usage=__doc__.replace("%", "%%"))
    ap.add_argument("-n", "--games", type=int, default=600)
    ap.add_argument("-k", "--concurrent", type=int, default=4)
    ap.add_argument("-a", "--arm", action="append")
    ap.add_argument("-p", "--pool", default=",".join(pool_engines.POOL))
    ap.add_argument("-t", "--tc", default="10+0.1")
    ap.add_argument("-b", "--block", type=int, default=50)
    ap.add_argument("-o", "--out")
    ap.add_argument("--report", action="store_true")
    args = ap.parse_args()
    args.out = os.path.abspath(args.out or time.strftime("/tmp/pool-series-%Y%m%d-%H%M%S"))
    os.makedirs(args.out, exist_ok=True)
    pool = args.pool.split(",")
    for p in pool:
        if not pool_engines.available(p):
            print(f"pool_series: peer {p} cannot be had here", file=sys.stderr)
            sys.exit(77)
    arms = [Arm(s, args.out) for s in (args.arm or ["on", "off:learning=off,book=off"])]
    for a in arms:
        if os.path.exists(os.path.join(a.dir, "zobu")):
            a.zobu = os.path.join(a.dir, "zobu")
        if not os.access(a.zobu, os.X_OK):
            sys.exit(f"pool_series: no Zobu binary at {a.zobu}")
    if not args.report:
        started = time.time()
        threads = [threading.Thread(target=run_arm, args=(a, args, pool)) for a in arms]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(f"pool_series: {args.games} games an arm in {time.time() - started:.0f} s")
    print(report(arms, args, pool), end="")
    print(f"pool_series: report in {args.out}/report.txt")


if __name__ == "__main__":
    main()
