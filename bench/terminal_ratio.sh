#!/bin/sh
# Whole agenda runs of weldpack on a terminal (an 80 x 25 tmux pane on a
# private server) against the same runs without one, each on a fresh copy of
# the same packets: the time of each, and their ratio with the title screen's
# fixed pause (35 ticks of 1/18.2 s) taken off the terminal's time. Figures
# are printed, never checked.
#
#   sh bench/terminal_ratio.sh BIN_DIR [MESSAGES_PER_PACKET [RUNS]]
#
# BIN_DIR holds weldpack, weldzip, weldunzip and the sample makers weldsetup
# and qwkgen (a build's bin/).
set -e
[ -n "$1" ] || { echo "usage: sh bench/terminal_ratio.sh BIN_DIR [MESSAGES [RUNS]]" >&2; exit 2; }
BIN=$(cd "$1" && pwd)
MESSAGES=${2:-20000}
RUNS=${3:-5}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PATH="$BIN:$PATH"
export PATH
command -v tmux >/dev/null || { echo "terminal_ratio: tmux is needed" >&2; exit 2; }

WORK=$(mktemp -d)
SOCKET=weld-terminal-ratio-$$
trap 'tmux -L "$SOCKET" kill-server 2>/dev/null || true; rm -rf "$WORK"' EXIT INT TERM

# The packets once: a destination and a source of MESSAGES messages each in
# 20 conferences, every conference keeping all it gets.
mkdir "$WORK/pristine"
cd "$WORK/pristine"
TODAY=$(date +%m-%d-%y)
weldsetup control .
limits=""
c=0
while [ "$c" -lt 20 ]; do
    limits="$limits $c:65535:30"
    c=$((c + 1))
done
# shellcheck disable=SC2086
weldsetup config CFG/DEMO.CFG DEMO 19 $limits
qwkgen gen/dest --bbs DEMO --conferences 20 --messages "$MESSAGES" --seed 1 --first-number 1 \
    --date "$TODAY" --personal-every 9 >/dev/null
qwkgen gen/qw1 --bbs DEMO --conferences 20 --messages "$MESSAGES" --seed 2 \
    --first-number $((MESSAGES + 1)) --date "$TODAY" --personal-every 7 >/dev/null
weldzip -a DEST/DEMO.QWK 'gen/dest/*.*' >/dev/null
weldzip -a SOURCE/DEMO.QW1 'gen/qw1/*.*' >/dev/null
rm -rf gen
grep -v '^SK' "$ROOT/demo/DEMO.AGD" >DEMO.AGD

fresh_run() {
    rm -rf "$WORK/run"
    cp -R "$WORK/pristine" "$WORK/run"
}

now_ns() {
    date +%s%N
}

# Nanoseconds of one headless run.
headless_run() {
    fresh_run
    cd "$WORK/run"
    t0=$(now_ns)
    weldpack DEMO.AGD </dev/null >weldpack.out 2>&1 || { cat weldpack.out >&2; exit 1; }
    t1=$(now_ns)
    echo $((t1 - t0))
}

# Nanoseconds of one run in the pane, measured inside it.
terminal_run() {
    fresh_run
    rm -f "$WORK/pane.ns"
    tmux -L "$SOCKET" -f /dev/null new-session -d -x 80 -y 25 \
        "cd '$WORK/run' && t0=\$(date +%s%N) && weldpack DEMO.AGD; s=\$?; t1=\$(date +%s%N);
         echo \$((t1 - t0)) \$s >'$WORK/pane.tmp' && mv '$WORK/pane.tmp' '$WORK/pane.ns'"
    while [ ! -f "$WORK/pane.ns" ]; do sleep 0.05; done
    read -r ns status <"$WORK/pane.ns"
    [ "$status" -eq 0 ] || { echo "terminal_ratio: weldpack ended with $status in the pane" >&2; exit 1; }
    echo "$ns"
}

PAUSE_NS=$((35 * 1000000000 * 10 / 182))
echo "weldpack DEMO.AGD, 2 x $MESSAGES messages, $RUNS runs each (seconds; terminal less the title pause):"
echo "  run  headless  terminal   ratio"
i=1
all=""
while [ "$i" -le "$RUNS" ]; do
    h=$(headless_run)
    t=$(terminal_run)
    ratio=$(awk -v h="$h" -v t="$t" -v p="$PAUSE_NS" 'BEGIN { printf "%.3f", (t - p) / h }')
    awk -v i="$i" -v h="$h" -v t="$t" -v p="$PAUSE_NS" -v r="$ratio" \
        'BEGIN { printf "  %3d  %8.3f  %8.3f  %6s\n", i, h / 1e9, (t - p) / 1e9, r }'
    all="$all $ratio"
    i=$((i + 1))
done
echo "$all" | tr ' ' '\n' | sed '/^$/d' | sort -n |
    awk '{ v[NR] = $1 } END { printf "ratio terminal / headless: median %s (%s-%s)\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
