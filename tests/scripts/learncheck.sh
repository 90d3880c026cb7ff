#!/usr/bin/env bash
# The learn-file checker on files the engine writes (fresh, after learning, after growth) and on
# damaged copies of them, each of which it must flag.
# Arguments: the zobu binary, the source directory. The checker is built beside zobu.
set -u
zobu=$(realpath "$1")
check=$(dirname "$zobu")/learncheck
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

passed=0
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# put32 FILE RECORD OFFSET VALUE: a little-endian int32 into a record, in place.
put32() {
    local v=$(($4 & 0xffffffff))
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) \
        $((v >> 16 & 255)) $((v >> 24 & 255)))" |
        dd of="$1" bs=1 seek=$(($2 * 28 + $3)) conv=notrunc status=none
}
sib=0 chd=4 w=16 draws=24

# expect STATUS FILE NAME [PATTERN...]: the checker's exit status, and text its output must hold.
expect() {
    local status=$1 file=$2 name=$3
    shift 3
    local out rc
    out=$("$check" "$file" 2>&1)
    rc=$?
    if [ "$rc" -ne "$status" ]; then
        fail "$name: exit $rc, expected $status"
        echo "$out" | sed 's/^/    /'
        return
    fi
    for pattern in "$@"; do
        if ! grep -q -- "$pattern" <<<"$out"; then
            fail "$name: output lacks '$pattern'"
            echo "$out" | sed 's/^/    /'
            return
        fi
    done
    passed=$((passed + 1))
}

# engine DIR INPUT: run zobu in DIR on the given input; a new learn file there starts empty.
engine() {
    [ -e "$1/BaseLine.pgn" ] || [ -e "$1/learn.dat" ] || : >"$1/BaseLine.pgn"
    (cd "$1" && printf '%b' "$2" | timeout -k 5 120 "$zobu" >engine.out 2>&1) ||
        fail "zobu exited with status $? in $1"
}

# --- The engine's own files -----------------------------------------------------------------
mkdir fresh
engine fresh 'quit\n'
if [ ! -f fresh/learn.dat ]; then
    fail "zobu created no learn.dat"
    echo "$passed passed, $failed failed"
    exit 1
fi
[ "$(stat -c %s fresh/learn.dat)" -eq 280000 ] || fail "fresh learn.dat is not 280000 bytes"
expect 0 fresh/learn.dat "fresh file" "tree 1 (blank 0), free 9998, unlinked 0; consistent"

mkdir game
cp fresh/learn.dat game/
engine game 'xboard\nprotover 2\nnew\nforce\ne2e4\ne7e5\ng1f3\nb8c6\nf1b5\na7a6\nresult 1-0\n'
expect 0 game/learn.dat "after a learned game" "tree 6 (blank 0), free 9993" "consistent"
engine game 'xboard\nnew\nforce\nd2d4\nd7d5\nc2c4\nresult 1/2-1/2\nnew\nforce\ne2e4\nc7c5\nresult 0-1\n'
expect 0 game/learn.dat "after two more games" "tree 10 (blank 0)" "consistent"

cat >game/two.pgn <<'PGN'
[Event "one"]
[Result "1-0"]

1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 1-0

[Event "two"]
[Result "0-1"]

1. d4 Nf6 2. c4 e6 3. Nc3 Bb4 4. e3 O-O 0-1
PGN
engine game 'xboard\nmerge two.pgn\nquit\n'
expect 0 game/learn.dat "after a PGN merge" "consistent"

# --- Two engines in one directory share one learn.dat (xboard's default) -------------------------
source "$here/engine_session.bash"
randgame=$(dirname "$zobu")/randgame
get32() { od -An -t d4 -j $(($2 * 28 + $3)) -N 4 "$1" | tr -d ' '; }
# root_games FILE: the games learned, counted over the first moves' chain (w + l + d of each).
root_games() {
    local n=1 total=0 guard=0
    [ -f "$1" ] || { echo -1; return; }
    while [ "$n" -ne 0 ] && [ $((guard += 1)) -lt 1000 ]; do
        total=$((total + $(get32 "$1" "$n" 16) + $(get32 "$1" "$n" 20) + $(get32 "$1" "$n" 24)))
        n=$(get32 "$1" "$n" 0)
    done
    echo "$total"
}
# learner DIR NAME GAMES: a session that learns each line of GAMES (coordinate moves) as a win.
learner() {
    local lines=(xboard) game
    while read -r game; do lines+=(new force $game "result 1-0"); done <"$3"
    session "$1" "$2" "${lines[@]}" "pr 0" "?Record 0" quit
}

if [ -x "$randgame" ]; then
    # Imports at the same time must not interleave their allocations.
    mkdir shared
    "$randgame" pgn 300 60 11 >shared/games.pgn
    engine shared 'quit\n'
    session shared one xboard "merge games.pgn" "?Merged" quit &
    session shared two xboard "merge games.pgn" "?Merged" quit &
    wait
    expect 0 shared/learn.dat "two engines merging at once" "consistent"
    [ "$(root_games shared/learn.dat)" -eq 600 ] || fail "two merges of 300 games: $(root_games shared/learn.dat) learned"

    # The switches rewrite the header, which also holds the head of the free list: one engine
    # flipping them while the other learns must never write back a stale head.
    mkdir switches
    "$randgame" moves 30 240 12 >switches/games.txt
    engine switches 'quit\n'
    learner switches learner switches/games.txt &
    learning=$!
    start_session switches flipper
    say xboard
    # Flipping from the other engine's first learned game until it is done.
    until grep -q "Game Over" switches/learner.out 2>/dev/null || ! kill -0 "$learning" 2>/dev/null; do
        sleep 0.01
    done
    while kill -0 "$learning" 2>/dev/null; do say learn_off book_off learn_on book_on; done
    say "pr 0"
    await "Record 0"
    say quit
    end_session
    wait "$learning"
    expect 0 switches/learn.dat "switches flipped while another engine learns" "consistent"
    grep -q "Record 0 sib [0-9]* chd [0-9]* fs 0 ts 0 t 0 f 0 " switches/flipper.out ||
        fail "the switches did not end on: $(grep 'Record 0' switches/flipper.out)"

    # A new file takes BaseLine.pgn before any other engine can see it: a second engine that
    # starts meanwhile learns into the finished file, and the games are imported once.
    mkdir baseline
    "$randgame" pgn 400 60 13 >baseline/BaseLine.pgn
    "$randgame" moves 20 120 14 >baseline/games.txt
    session baseline importer xboard "?Merged" quit &
    sleep 0.2
    learner baseline learner baseline/games.txt &
    wait
    expect 0 baseline/learn.dat "an import at creation and a learner" "consistent"
    [ "$(root_games baseline/learn.dat)" -eq 420 ] ||
        fail "BaseLine (400 games) and 20 more: $(root_games baseline/learn.dat) learned"

    # A merge takes the lock game by game: a learner in the other engine waits at most one game.
    mkdir racing
    "$randgame" pgn 300 60 15 >racing/games.pgn
    "$randgame" moves 20 200 16 >racing/games.txt
    engine racing 'quit\n'
    session racing merger xboard "merge games.pgn" "?Merged" quit &
    learner racing learner racing/games.txt &
    wait
    expect 0 racing/learn.dat "a merge and a learner" "consistent"
    [ "$(root_games racing/learn.dat)" -eq 320 ] || fail "merge and learner: $(root_games racing/learn.dat) learned"
    grep -q "busy" racing/learner.out && fail "the learner found the file busy"

    # UCI managers start several engines in one directory. Each game here is drawn on the board
    # by repetition (knights out and back twice after two other first moves), so each is learned.
    mkdir uci
    engine uci 'quit\n'
    for side in one two; do
        lines=(uci)
        for white in a2a3 a2a4 b2b3 b2b4 c2c3 c2c4 d2d3 d2d4 e2e3 e2e4; do
            for black in a7a6 a7a5 b7b6 b7b5 c7c6; do
                [ "$side" = two ] && black=${black/a7a/h7h} black=${black/b7b/g7g} black=${black/c7c/e7e}
                lines+=("position startpos moves $white $black g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8"
                        ucinewgame)
            done
        done
        session uci "$side" "${lines[@]}" isready "?readyok" quit &
    done
    wait
    expect 0 uci/learn.dat "two UCI engines learning at once" "consistent"
    [ "$(root_games uci/learn.dat)" -eq 100 ] || fail "two UCI engines, 50 games each: $(root_games uci/learn.dat) learned"
fi

# A lock another process holds is waited for two seconds, then the game is given up and the
# engine answers the next command.
if command -v flock >/dev/null; then
    mkdir busy
    engine busy 'quit\n'
    cp busy/learn.dat busy/before.dat
    mkfifo busy/gate
    # Holds the lock until the gate closes; busy/locked says it has the lock.
    flock busy/learn.dat sh -c ': >busy/locked; exec cat busy/gate' &
    holder=$!
    exec 8>busy/gate
    for _ in $(seq 1200); do [ -e busy/locked ] && break; sleep 0.05; done
    [ -e busy/locked ] || fail "the lock was never taken"
    engine busy 'xboard\nnew\nforce\ne2e4\nresult 1-0\npr 1\nlearn_off\npr 0\nquit\n'
    exec 8>&-
    wait "$holder"
    grep -q "Error (learn file busy): game not learned" busy/engine.out || fail "no busy error for result"
    grep -q "Error (learn file busy): learn_off kept for this run only" busy/engine.out ||
        fail "no busy error for learn_off"
    grep -q "Record 1 sib 0 chd 0 fs 12 ts 28 t 0 f 0 d 0 s 0 score 0 w 0 l 0 d 0" busy/engine.out ||
        fail "the game was learned, or pr went unanswered: $(cat busy/engine.out)"
    cmp -s busy/learn.dat busy/before.dat || fail "the busy file was written"
fi

# Growth: every record of the first block handed out (unlinked), so the next allocation grows.
mkdir grow
cp fresh/learn.dat grow/
dd if=/dev/zero of=grow/learn.dat bs=28 seek=2 count=9998 conv=notrunc status=none
put32 grow/learn.dat 0 $sib 9999
put32 grow/learn.dat 0 $chd 9997
expect 0 grow/learn.dat "first block handed out" "free 1, unlinked 9997; consistent"
engine grow 'xboard\nnew\nforce\ne2e4\ne7e5\ng1f3\nresult 1-0\nquit\n'
[ "$(stat -c %s grow/learn.dat)" -eq 560000 ] || fail "learning did not grow the file to 560000 bytes"
expect 0 grow/learn.dat "after growth" "560000 bytes" "tree 3 (blank 0), free 9999, unlinked 9997; consistent"

# --- Sound states a stopped engine may leave ----------------------------------------------------
cp fresh/learn.dat unlinked.dat          # allocated, killed before the link was written
put32 unlinked.dat 0 $sib 3
put32 unlinked.dat 0 $chd 1
put32 unlinked.dat 2 $sib 0
expect 0 unlinked.dat "allocated, not linked" "unlinked 1; consistent"
cp unlinked.dat blank.dat                # linked, killed before the new record was written
put32 blank.dat 1 $chd 2
expect 0 blank.dat "linked blank record" "tree 2 (blank 1)" "consistent"

# --- Damage the checker must flag ------------------------------------------------------------------
head -c 279972 fresh/learn.dat >truncated.dat
expect 1 truncated.dat "truncated" "not a whole number of 280000-byte blocks" "INCONSISTENT"
cp fresh/learn.dat extended.dat           # a growth stopped before the header counted the block
head -c 280000 /dev/zero >>extended.dat
expect 0 extended.dat "a block the header does not count" \
    "note: 1 blocks behind the header's 1 are unused" "records; tree 1 (blank 0), free 9998"
cp game/learn.dat outside.dat
put32 outside.dat 1 $chd 10000
expect 1 outside.dat "chd outside the file" "tree record 1: chd 10000 is outside the file"
cp game/learn.dat negative.dat
put32 negative.dat 1 $sib -5
expect 1 negative.dat "negative sib" "tree record 1: sib -5 is outside the file"
cp game/learn.dat loop.dat
put32 loop.dat 1 $sib 1
expect 1 loop.dat "sibling loop" "record 1 is reached twice"
cp game/learn.dat deeploop.dat           # e2e4 e7e5 ... a reply links back to the first move
put32 deeploop.dat 3 $chd 1
expect 1 deeploop.dat "child loop" "reached twice"
cp fresh/learn.dat treefree.dat
put32 treefree.dat 1 $chd 2
expect 1 treefree.dat "tree record on the free list" "record 2 is both in the tree and on the free list"
cp fresh/learn.dat order.dat
put32 order.dat 5 $sib 3
expect 1 order.dat "free list out of order" "free list is not ascending: record 3 follows 5"
cp fresh/learn.dat freelink.dat
put32 freelink.dat 500 $sib 123456
expect 1 freelink.dat "free link outside the file" "free record 500 links to 123456"
cp fresh/learn.dat dirtyfree.dat
put32 dirtyfree.dat 700 $w 7
expect 1 dirtyfree.dat "data in a free record" "free record 700 holds data besides its link"
cp fresh/learn.dat skipped.dat
put32 skipped.dat 10 $sib 12
expect 1 skipped.dat "free record skipped" "record 11 is neither in the tree nor on the free list"
cp fresh/learn.dat header.dat
put32 header.dat 0 $chd 5
expect 1 header.dat "allocation count" "header counts 5 records handed out, 0 lie below"
cp fresh/learn.dat blocks.dat
put32 blocks.dat 0 $draws 3
expect 1 blocks.dat "block count" "header counts 3 blocks, the file holds 1"
cp unlinked.dat garbage.dat
put32 garbage.dat 1 $chd 2
put32 garbage.dat 2 $w 9
expect 1 garbage.dat "linked garbage" "tree record 2 holds no move"
head -c 20 fresh/learn.dat >tiny.dat
expect 1 tiny.dat "no header" "holds no header"
expect 2 missing.dat "missing file" "cannot be read"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
