# Sourced by the client tests: makes python-chess importable, or returns 1 when it is nowhere.
# Looked for: $ZOBU_PYTHON_CHESS, a shared/vendor/python-chess beside the checkout (or beside the
# checkout it was cloned from, or the one a worktree belongs to), then an installed copy.
commonDir=$(git -C "$source" rev-parse --path-format=absolute --git-common-dir 2>/dev/null)
for candidate in "${ZOBU_PYTHON_CHESS:-}" "$source/../shared/vendor/python-chess" \
    "$(git -C "$source" config --get remote.origin.url 2>/dev/null)/../shared/vendor/python-chess" \
    "${commonDir:+$commonDir/../../shared/vendor/python-chess}"; do
    if [ -n "$candidate" ] && [ -f "$candidate/chess/engine.py" ]; then
        export PYTHONPATH="$candidate${PYTHONPATH:+:$PYTHONPATH}"
        break
    fi
done
if ! python3 -c 'import chess.engine' 2>/dev/null; then
    echo "skipped: python-chess is not installed and no copy was found"
    return 1
fi
