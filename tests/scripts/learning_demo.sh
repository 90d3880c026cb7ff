#!/usr/bin/env bash
# Learning across games end to end: self-play with results, the tree read back, book moves.
# Arguments: the zobu binary, the source directory.
exec bash "$2/tools/learning_demo.sh" "$1" "$2"
