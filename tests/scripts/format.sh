#!/usr/bin/env bash
# Every C++ file of the tree is as clang-format leaves it under the project's .clang-format. The
# layout rules differ from one clang-format release to the next, so the check runs with the
# release the tree was formatted with (14) and is skipped without it.
#
# Usage: tests/scripts/format.sh ZOBU SOURCE_DIR   (ZOBU is not used)
set -u -o pipefail
source=${2:?usage: format.sh ZOBU SOURCE_DIR}
cd "$source" || exit 1
formatter=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null &&
        "$candidate" --version | grep -q 'version 14\.'; then
        formatter=$candidate
        break
    fi
done
if [ -z "$formatter" ]; then
    echo "format: clang-format 14 is not installed; skipped"
    exit 77
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "format: not a git checkout; skipped"
    exit 77
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! "$formatter" --dry-run --Werror "${files[@]}"; then
    echo "format: the files above are not as clang-format leaves them; run"
    echo "  clang-format -i \$(git ls-files '*.cpp' '*.h')"
    exit 1
fi
echo "format: ${#files[@]} files as clang-format leaves them"
