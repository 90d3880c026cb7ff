#!/usr/bin/env bash
# The modules depend one way, core < eval < movegen < search < learn < protocol. A file of src/
# may include the headers of its own module and the module header (m/m.h) of a module below it,
# never one above. The objects keep to the same rule in their symbols: an object of a module
# references nothing that only a module above it defines, so a local extern cannot cross it. And
# every thread_local of the engine is named in one of the two lists of search/search.h, the state
# a helper copies from the main thread and the state each thread sets for itself, so that a
# thread_local added to the search without a place in the helpers' copy fails here.
#
# Usage: tests/scripts/layering.sh ZOBU SOURCE_DIR [OBJECT...]
#   ZOBU is not used; the OBJECTs are the engine library's (their path names their module, as in
#   .../src/core/state.cpp.o). Without objects only the includes are checked.
set -u -o pipefail
export LC_ALL=C
source=${2:?usage: layering.sh ZOBU SOURCE_DIR [OBJECT...]}
source=$(cd "$source" && pwd) || exit 1
shift 2
objects=()
for object in "$@"; do
    case "$object" in /*) objects+=("$object") ;; *) objects+=("$PWD/$object") ;; esac
done
order="core eval movegen search learn protocol"

rank() {  # rank MODULE: its place in the order, or nothing for a name that is no module
    local i=0 m
    for m in $order; do
        [ "$m" = "$1" ] && { echo "$i"; return; }
        i=$((i + 1))
    done
}

status=0

# --- Includes ------------------------------------------------------------------------------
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
[ "${#objects[@]}" -gt 0 ] || exit "$status"

# --- Symbols -------------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-layering.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
symbols_status=0
for object in "${objects[@]}"; do
    module=${object##*/src/}
    module=${module%%/*}
    own=$(rank "$module")
    [ -n "$own" ] || { echo "$object: not the object of a module's source"; status=1; continue; }
    # "rank name" of every symbol the object defines for others (weak ones too: inline functions
    # and templates) and of every one it needs. Its local symbols serve no other object.
    nm --defined-only -P "$object" | awk -v r="$own" '$2 ~ /^[A-TV-Zu]$/ {print r, $1}' \
        >>"$work/defined" || { echo "$object: nm failed"; status=1; symbols_status=1; }
    nm --undefined-only -P "$object" | awk -v r="$own" -v o="${object##*/src/}" '{print r, $1, o}' \
        >>"$work/needed" || { echo "$object: nm failed"; status=1; symbols_status=1; }
done
# A needed symbol whose lowest defining module is above the object's own points up.
awk 'NR == FNR { if (!($2 in low) || $1 < low[$2]) low[$2] = $1; next }
     ($2 in low) && low[$2] > $1 { print $3 ": uses " $2 }' "$work/defined" "$work/needed" \
    | c++filt >"$work/upward"
if [ -s "$work/upward" ]; then
    echo "symbols of a module above the object's own:"
    sed 's/^/    /' "$work/upward"
    status=1
    symbols_status=1
fi
[ "$symbols_status" -eq 0 ] && echo "no object references a symbol of a module above its own"

# --- Thread state --------------------------------------------------------------------------
list() {  # list MACRO: the names X(...) of that list in search/search.h
    sed -n "/^#define $1(X)/,/[^\\\\]\$/p" "$source/src/search/search.h" \
        | grep -o 'X([A-Za-z_0-9]*)' | sed 's/^X(\(.*\))$/\1/'
}
{ list ZOBU_HELPER_COPY; list ZOBU_THREAD_OWN; } | sort >"$work/listed"
twice=$(uniq -d "$work/listed")
if [ -n "$twice" ]; then
    echo "names listed twice in the thread lists of search/search.h:"
    printf '    %s\n' $twice
    status=1
fi
if [ ! -s "$work/listed" ]; then
    echo "search/search.h: no ZOBU_HELPER_COPY or ZOBU_THREAD_OWN list found"
    exit 1
fi
# The thread_locals the objects define, by their plain names (an unnamed namespace's too).
for object in "${objects[@]}"; do
    readelf -sW "$object" | awk '$4 == "TLS" && $7 != "UND" {print $8}'
done | c++filt | sed 's/.*:://' | sort -u >"$work/tls"
unlisted=$(comm -23 "$work/tls" <(uniq "$work/listed"))
stale=$(comm -13 "$work/tls" <(uniq "$work/listed"))
if [ -n "$unlisted" ]; then
    echo "thread_locals in neither list of search/search.h (helpers' copy, each thread's own):"
    printf '    %s\n' $unlisted
    status=1
fi
if [ -n "$stale" ]; then
    echo "names in the thread lists of search/search.h that no object defines as thread_local:"
    printf '    %s\n' $stale
    status=1
fi
[ -z "$unlisted$stale" ] && echo "every thread_local is in the helpers' copy or each thread's own"
exit "$status"
