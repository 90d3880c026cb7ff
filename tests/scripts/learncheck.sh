#!/usr/bin/env bash
# The learn-file checker on files the engine writes (fresh, after learning, after growth) and on
# damaged copies of them, each of which it must flag.
# Arguments: the zobu binary, the source directory. The checker is built beside zobu.
set -u
zobu=$(realpath "$1")
check=$(dirname "$zobu")/learncheck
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

# engine DIR INPUT: run zobu in DIR on the given input.
engine() {
    (cd "$1" && printf '%b' "$2" | timeout 120 "$zobu" >engine.out 2>&1) ||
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

# Two engines in one directory share one learn.dat (xboard's default): imports at the same time
# must not interleave their allocations.
randgame=$(dirname "$zobu")/randgame
if [ -x "$randgame" ]; then
    mkdir shared
    "$randgame" pgn 300 60 11 >shared/games.pgn
    engine shared 'quit\n'
    engine shared 'xboard\nmerge games.pgn\nquit\n' &
    engine shared 'xboard\nmerge games.pgn\nquit\n' &
    wait
    expect 0 shared/learn.dat "two engines merging at once" "consistent"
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
cp fresh/learn.dat extended.dat
head -c 280000 /dev/zero >>extended.dat
expect 1 extended.dat "grown without the header" "header counts 1 blocks, the file holds 2" \
    "an interrupted growth: the file holds 2 blocks, the header and its free list end with block 1" \
    "free list ends at record 9999, not at the last record 19999"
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
