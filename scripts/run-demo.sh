#!/bin/sh
# The main job: a merge of the bundled sample packets. Argument: the folder of
# the built programs.
set -e
BIN=$(cd "$1" && pwd)
echo "weldpack built in $BIN; the sample merge is set up by a later step."
