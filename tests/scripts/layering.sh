#!/usr/bin/env bash
# The modules depend one way, core < eval < movegen < search < learn < protocol. A file of src/
# may include the headers of its own module and the module header (m/m.h) of a module below it,
# never one above.
#
# Usage: tests/scripts/layering.sh ZOBU SOURCE_DIR   (ZOBU is not used)
set -u
source=${2:?usage: layering.sh ZOBU SOURCE_DIR}
order="core eval movegen search learn protocol"

rank() {  # rank MODULE: its place in the order, or nothing for a name that is no module
    local i=0 m
    for m in $order; do
        [ "$m" = "$1" ] && { echo "$i"; return; }
        i=$((i + 1))
    done
}

status=0
cd "$source/src" || exit 1
for file in */*.h */*.cpp; do
    module=${file%%/*}
    own=$(rank "$module")
    [ -n "$own" ] || { echo "$file: not in a module of the plan"; status=1; continue; }
    while IFS= read -r line; do
        included=${line#*\"}
        included=${included%%\"*}
        target=${included%%/*}
        theirs=$(rank "$target")
        if [ -z "$theirs" ]; then
            echo "$file: includes $included, which is not a module header"
            status=1
        elif [ "$theirs" -gt "$own" ]; then
            echo "$file: includes $included, a module above its own"
            status=1
        elif [ "$target" != "$module" ] && [ "$included" != "$target/$target.h" ]; then
            echo "$file: includes $included; another module is included by $target/$target.h"
            status=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done
[ "$status" -eq 0 ] && echo "every include of src/ points at its own module or one below it"
exit "$status"
