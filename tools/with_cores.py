#!/usr/bin/env python3
"""Runs Zobu with "cores N" sent after the first line its interface sends.

Usage: tools/with_cores.py N ZOBU [ARG...]
       or as a link/copy named anything with ZOBU_CORES=N and ZOBU_BINARY=PATH in the environment.

A stand-in for an interface that would send "cores N" to one engine only: under
tests/e2e/gui_match.sh or tools/match.sh it is given as the Zobu binary, so that one Zobu of a
match searches with N threads (xboard sends both engines the same "cores", 1 by default; those
lines are dropped). The first line is passed on first, so that Zobu still sees "xboard" within its
wait at start-up; every other line is passed on as it comes, and standard output is Zobu's own.
SIGINT is ignored (Zobu ignores it under an interface), SIGTERM and SIGHUP are passed on, and the
exit status is Zobu's (128 + the signal when a signal ended it).
"""
import os
import signal
import subprocess
import sys
import threading


def main():
    if len(sys.argv) >= 3:
        cores, command = sys.argv[1], sys.argv[2:]
    else:
        cores, command = os.environ["ZOBU_CORES"], [os.environ["ZOBU_BINARY"]] + sys.argv[1:]
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    child = subprocess.Popen(command, stdin=subprocess.PIPE, bufsize=0)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda s, _frame: child.send_signal(s))
    # Zobu's end is ours, even while the interface keeps our input open.
    threading.Thread(target=lambda: os._exit(exitStatus(child.wait())), daemon=True).start()
    pending, first = b"", True
    try:
        while True:
            data = os.read(0, 4096)
            if not data:
                break
            pending += data
            *lines, pending = pending.split(b"\n")
            out = b""
            for line in lines:
                if line.split(b" ")[0] == b"cores":
                    continue
                out += line + b"\n"
                if first:
                    out += b"cores " + cores.encode() + b"\n"
                    first = False
            if out:
                child.stdin.write(out)
    except (BrokenPipeError, OSError):
        pass
    try:
        child.stdin.close()
    except OSError:
        pass
    sys.exit(exitStatus(child.wait()))


def exitStatus(status):
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    main()
