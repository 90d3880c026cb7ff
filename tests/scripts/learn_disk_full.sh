#!/usr/bin/env bash
# A full disk: learning that needs a new block, and a learn file that cannot be made at all, on a
# small tmpfs. The engine says so, goes on answering, and leaves the file consistent.
# Arguments: the zobu binary, the source directory. Skipped (77) where no tmpfs can be mounted.
set -u
zobu=$(realpath "$1")
check=$(dirname "$zobu")/learncheck
work=$(mktemp -d)
mnt=$work/mnt
mkdir "$mnt"
trap 'umount "$mnt" 2>/dev/null; rm -rf "$work"' EXIT
if ! mount -t tmpfs -o size=400k tmpfs "$mnt" 2>/dev/null; then
    echo "no tmpfs can be mounted here (not root?): skipped"
    exit 77
fi
failed=0
fail() { echo "FAIL: $*"; failed=1; }
get32() { od -An -t d4 -j $(($2 * 28 + $3)) -N 4 "$1" | tr -d ' '; }
put32() {
    local v=$(($4 & 0xffffffff))
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) \
        $((v >> 16 & 255)) $((v >> 24 & 255)))" |
        dd of="$1" bs=1 seek=$(($2 * 28 + $3)) conv=notrunc status=none
}
engine() {
    [ -e "$mnt/BaseLine.pgn" ] || [ -e "$mnt/learn.dat" ] || : >"$mnt/BaseLine.pgn"  # an empty tree
    (cd "$mnt" && printf '%b' "$1" | timeout -k 5 60 "$zobu" >engine.out 2>&1) || fail "zobu exited with $?"
}

# A file whose first block is all handed out: the next record needs a second block, and the
# 400 kB file system holds one and a half.
engine 'quit\n'
dd if=/dev/zero of="$mnt/learn.dat" bs=28 seek=2 count=9998 conv=notrunc status=none
put32 "$mnt/learn.dat" 0 0 9999
put32 "$mnt/learn.dat" 0 4 9997
cp "$mnt/learn.dat" "$work/before.dat"
engine 'xboard\nnew\nforce\ne2e4\ne7e5\ng1f3\nresult 1-0\npr 0\nquit\n'
grep -q "Error (learn file): no space left; game not learned" "$mnt/engine.out" ||
    fail "no report of the full disk: $(cat "$mnt/engine.out")"
grep -q "Record 0 sib 9999 chd 9997 " "$mnt/engine.out" || fail "pr 0 after the failure: wrong header"
"$check" -q "$mnt/learn.dat" || fail "the file is inconsistent after the failed growth"
[ "$(get32 "$mnt/learn.dat" 0 24)" -eq 1 ] || fail "the header counts a block that was not written"
[ "$(stat -c %s "$mnt/learn.dat")" -eq 280000 ] || fail "the unwritten block was not given back"

# With room again, the same game grows the file as usual.
rm -f "$mnt/engine.out"
mount -o remount,size=2m "$mnt" || fail "cannot remount"
engine 'xboard\nnew\nforce\ne2e4\ne7e5\ng1f3\nresult 1-0\nquit\n'
grep -q "Error" "$mnt/engine.out" && fail "an error with room on the disk: $(cat "$mnt/engine.out")"
"$check" -q "$mnt/learn.dat" || fail "the file is inconsistent after the growth"
[ "$(stat -c %s "$mnt/learn.dat")" -eq 560000 ] || fail "the file did not grow"

# No room for a new file at all: no learn.dat, nothing left behind, the engine plays on.
rm -f "$mnt"/*
mount -o remount,size=100k "$mnt" || fail "cannot remount"
(cd "$mnt" && printf 'xboard\nnew\nsd 1\ngo\n' | timeout -k 5 60 "$zobu" >"$work/create.out" 2>&1)
grep -q "Cannot open learn.dat: playing without learning and book" "$work/create.out" ||
    fail "no report of the file that could not be made: $(cat "$work/create.out")"
grep -q "^move " "$work/create.out" || fail "no move without a learn file"
[ -z "$(ls -A "$mnt")" ] || fail "left behind: $(ls -A "$mnt")"

[ "$failed" -eq 0 ] && echo "disk full: all cases passed"
exit "$failed"
