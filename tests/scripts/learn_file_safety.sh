#!/usr/bin/env bash
# The learn file is never lost: an export never writes over it (by any of its names), never blocks
# on a FIFO, and replaces its target only when complete; a learn.dat deleted, replaced or cut short
# under a running engine is never learned into blindly; a learn tree with counters no record can
# hold is refused. The checker passes on every learn file afterwards.
# Arguments: the zobu binary, the source directory. learncheck is built beside zobu.
set -u
zobu=$(realpath "$1")
build=$(dirname "$zobu")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/engine_session.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
consistent() { "$build/learncheck" -q "$1" || fail "$1 is inconsistent"; }
# has FILE TEXT...: the file holds each text.
has() {
    local file=$1 text
    shift
    for text in "$@"; do
        grep -q -F -- "$text" "$file" && continue
        fail "no '$text' in $file: $(tail -5 "$file")"
        return 1
    done
}
# stats DIR: what another engine started in DIR finds in its learn.dat, in DIR/stats.out.
stats() {
    (cd "$1" && printf 'xboard\nlearn stats\nquit\n' | timeout -k 5 60 "$zobu" >stats.out 2>&1)
}
# run DIR INPUT: the engine in DIR on INPUT, all of it written at once; a new learn file is empty.
run() {
    [ -e "$1/BaseLine.pgn" ] || [ -e "$1/learn.dat" ] || : >"$1/BaseLine.pgn"
    (cd "$1" && printf '%b' "$2" | timeout -k 5 60 "$zobu" >engine.out 2>&1) ||
        fail "$1: exit status $?"
}

# --- Exports --------------------------------------------------------------------------------
mkdir export
run export 'xboard\nforce\ne2e4\ne7e5\nresult 1-0\nquit\n'
cp export/learn.dat before.dat
ln -s learn.dat export/link.pgn
ln export/learn.dat export/hard.bin
input='xboard\n'
for name in learn.dat ./learn.dat "$work/export/learn.dat" link.pgn hard.bin; do
    input+="learn export $name\n"
done
run export "${input}quit\n"
for name in learn.dat ./learn.dat "$work/export/learn.dat" link.pgn hard.bin; do
    has export/engine.out "Error (the learn file itself): $name"
done
cmp -s before.dat export/learn.dat || fail "an export changed learn.dat"
consistent export/learn.dat
run export 'xboard\nforce\nd2d4\nd7d5\nresult 0-1\nlearn stats\nquit\n'
has export/engine.out "Games learned: 2 (white won 1, drawn 0, white lost 1)"

# A FIFO without a reader is refused at once; the engine answers the next line and quits.
mkfifo export/fifo.pgn
run export 'xboard\nlearn export fifo.pgn\nping 7\nquit\n'
has export/engine.out "Error (not a regular file): fifo.pgn" "pong 7"
[ -p export/fifo.pgn ] || fail "the FIFO was replaced"
# A file replaced by an export is replaced whole, and nothing is left beside it.
echo old >export/old.pgn
run export 'xboard\nlearn export old.pgn\nlearn export book.bin\nquit\n'
has export/engine.out "Learn tree written to old.pgn" "Learn tree written to book.bin"
has export/old.pgn '[Event "Zobu learn tree"]' "1. e4 {1 1-0-0"
[ "$(ls export | grep -c tmp)" -eq 0 ] || fail "left behind: $(ls export)"
consistent export/learn.dat

# --- learn.dat in other hands while an engine runs ------------------------------------------
# Deleted: the game is not learned and no file is made; the next engine to start makes learn.dat,
# and the running one learns into that.
mkdir gone
start_session gone
say xboard new force e2e4 e7e5 "result 1-0"
await "Game Over" || fail "gone: the first game"
rm gone/learn.dat
say new force d2d4 "result 1-0"
await "Game Over" 2 || fail "gone: the second game"
has gone/engine.out "Error (learn file gone): game not learned"
[ -e gone/learn.dat ] && fail "gone: learn.dat was made again by the running engine"
run gone 'xboard\nquit\n'  # another engine starts there: a new, empty learn.dat
say new force c2c4 "result 1-0" "learn stats"
await "Games learned:" || fail "gone: no stats"
say quit
end_session
has gone/engine.out "Games learned: 1 (white won 1, drawn 0, white lost 0)"
stats gone
has gone/stats.out "Games learned: 1 (white won 1, drawn 0, white lost 0)"
consistent gone/learn.dat

# Replaced by another learn file: learned into the new one; cut short: never written.
mkdir replaced
start_session replaced
say xboard new force e2e4 "result 1-0"
await "Game Over" || fail "replaced: the first game"
cp replaced/learn.dat replaced/copy.dat
mv replaced/copy.dat replaced/learn.dat
say new force d2d4 "result 1-0" "learn stats"
await "Games learned:" || fail "replaced: no stats"
has replaced/engine.out "Games learned: 2 (white won 2, drawn 0, white lost 0)"
stats replaced
has replaced/stats.out "Games learned: 2 (white won 2, drawn 0, white lost 0)"
consistent replaced/learn.dat
truncate -s 100000 replaced/learn.dat
cp replaced/learn.dat cut.dat
say new force c2c4 "result 1-0" "ping 1"
await "pong 1" || fail "replaced: no answer after the cut"
say quit
end_session
has replaced/engine.out "Error (learn.dat is not a learn file): game not learned"
cmp -s cut.dat replaced/learn.dat || fail "the cut learn.dat was written"

# --- Counters no record can hold ----------------------------------------------------------
mkdir counters
cat >counters/tree.pgn <<'EOF'
[Event "Zobu learn tree"]
[Result "*"]
[Counters "games won-drawn-lost score, for the side that made the move"]

1. e4 {1 1-0-0 10} 1... e5 {-1 -1-0-0 -10} *

[Result "1-0"]

1. d4 d5 1-0
EOF
session counters engine xboard "merge tree.pgn" "?Merged" "learn stats" "?Positions" quit
has counters/engine.out "Error (counters out of range): {-1 -1-0-0 -10}; learn tree not merged" \
    "Merged 1 game, " "Games learned: 1 (white won 1, drawn 0, white lost 0)"
consistent counters/learn.dat

[ "$failed" -eq 0 ] && echo "learn file safety: all cases passed"
exit "$failed"
