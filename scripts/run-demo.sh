#!/bin/sh
# The main job: a real merge of sample packets. Arguments: the folder of the
# programs (built or installed), optionally the folder to run in (default
# demo-run/ at the top of the project; it is made afresh) and the folder of
# the sample makers weldsetup and qwkgen (default: the programs' folder; they
# are not installed).
#
# The destination DEST/DEMO.QWK gets two source packets: SOURCE/DEMO.QW1 with
# new messages and SOURCE/DEMO.QW2, the same packet fetched twice, whose
# messages are all duplicates and which the agenda deletes ("K") once merged.
# Conference 2 keeps its last 25 messages, conference 4 none.
set -e
[ -n "$1" ] || { echo "usage: sh scripts/run-demo.sh BIN_DIR [RUN_DIR [TOOLS_DIR]]" >&2; exit 2; }
BIN=$(cd "$1" && pwd)
TOOLS=$(cd "${3:-$1}" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUN=${2:-$ROOT/demo-run}
rm -rf "$RUN"
mkdir -p "$RUN"
RUN=$(cd "$RUN" && pwd)
PATH="$BIN:$PATH"
export PATH
cd "$RUN"

# The control file with its directories, then the packets; weldtune
# configures the BBS from the destination packet.
weldtune --init .
# Messages dated today, so that no age limit drops them.
TODAY=$(date +%m-%d-%y)
"$TOOLS/qwkgen" gen/dest --bbs DEMO --conferences 5 --messages 120 --seed 1 --first-number 1 \
    --date "$TODAY" --personal-every 9 >/dev/null
"$TOOLS/qwkgen" gen/qw1 --bbs DEMO --conferences 5 --messages 80 --seed 2 --first-number 121 \
    --date "$TODAY" --personal-every 7 >/dev/null
cp -R gen/qw1 gen/qw2
weldzip -a DEST/DEMO.QWK 'gen/dest/*.*' >/dev/null
weldzip -a SOURCE/DEMO.QW1 'gen/qw1/*.*' >/dev/null
weldzip -a SOURCE/DEMO.QW2 'gen/qw2/*.*' >/dev/null
weldtune --configure DEST/DEMO.QWK
"$TOOLS/weldsetup" limits CFG/DEMO.CFG 2:25 4:0
cp "$ROOT/demo/DEMO.AGD" DEMO.AGD

echo "Agenda DEMO.AGD:"
sed 's/^/    /' DEMO.AGD
status=0
weldpack DEMO.AGD </dev/null >weldpack.out 2>&1 || status=$?
echo "weldpack DEMO.AGD: exit code $status"
echo "WELDPACK.LOG:"
tr -d '\r' <WELDPACK.LOG | sed 's/^/    /'
if [ "$status" -ne 0 ]; then
    cat weldpack.out
    exit "$status"
fi

mkdir gen/after
weldunzip -o DEST/DEMO.QWK gen/after/ >/dev/null
echo "Messages per conference (before: the destination; after: the merged packet):"
"$TOOLS/weldsetup" count --config CFG/DEMO.CFG before=gen/dest DEMO.QW1=gen/qw1 DEMO.QW2=gen/qw2 \
    after=gen/after
echo "Left in SOURCE/: $(ls SOURCE)"
echo "Merged packet: $RUN/DEST/DEMO.QWK"
