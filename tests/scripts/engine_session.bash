# tests/scripts/engine_session.bash: sourced by the learn-file scripts. An engine session whose
# input waits for the engine's answers, so that a long merge is not cut short by the end of input.

# start_session DIR [NAME]: zobu ($zobu) in DIR, its input a FIFO held open on descriptor 7 and its
# output in $session_out (DIR/NAME.out, NAME by default "engine"); $session_pid is its process.
start_session() {
    session_dir=$1
    local name=${2:-engine}
    session_out=$session_dir/$name.out
    rm -f "$session_dir/$name.in" "$session_out"
    # A new learn file starts empty unless the session brought a BaseLine.pgn of its own.
    [ -e "$session_dir/BaseLine.pgn" ] || [ -e "$session_dir/learn.dat" ] || : >"$session_dir/BaseLine.pgn"
    mkfifo "$session_dir/$name.in"
    (cd "$session_dir" && exec timeout -k 5 300 "$zobu" <"$name.in" >"$name.out" 2>&1) &
    session_pid=$!
    exec 7>"$session_dir/$name.in"
}

# say LINE...: send lines to the session.
say() {
    local line
    for line in "$@"; do printf '%s\n' "$line" >&7 2>/dev/null; done
}

# await TEXT [COUNT]: wait (up to 120 s) until TEXT has appeared COUNT times (default 1) in the
# session's output; false on the timeout or when the engine has gone without printing it.
await() {
    local text=$1 count=${2:-1} tries=0
    until [ "$(grep -c -F -- "$text" "$session_out" 2>/dev/null)" -ge "$count" ]; do
        kill -0 "$session_pid" 2>/dev/null || {
            [ "$(grep -c -F -- "$text" "$session_out")" -ge "$count" ]
            return
        }
        tries=$((tries + 1))
        [ "$tries" -gt 2400 ] && return 1
        sleep 0.05
    done
}

# end_session: close the input and wait for the engine; its exit status.
end_session() {
    exec 7>&-
    wait "$session_pid"
}

# session DIR NAME LINE...: a whole session; a line "?TEXT" waits for TEXT instead of being sent.
session() {
    local line
    start_session "$1" "$2"
    shift 2
    for line in "$@"; do
        if [ "${line:0:1}" = "?" ]; then await "${line:1}" || echo "no '${line:1}' in $session_out"
        else say "$line"; fi
    done
    end_session
}
