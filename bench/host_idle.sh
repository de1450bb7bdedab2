#!/usr/bin/env bash
# Resources of the service host with its seven services idle: CPU share of one core and
# resident memory, on a fresh demo installation with the default intervals.
#   bench/host_idle.sh [warm-up seconds] [measured seconds]   (default 90 120)
# The warm-up covers the first ticks (60 s after start, then 0.6 s later); the measured
# window is the steady state between ticks.
set -euo pipefail
cd "$(dirname "$0")/.."
warm=${1:-90}
span=${2:-120}
exe="$PWD/build/release/VelkorServiceRDW"
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
mkdir -p "$dir/Exec"
"$exe" init --demo --exec-dir "$dir/Exec" > /dev/null
"$exe" --exec-dir "$dir/Exec" &
pid=$!
hz=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
rss() { awk '/VmRSS/ {print $2}' "/proc/$pid/status"; }
hwm() { awk '/VmHWM/ {print $2}' "/proc/$pid/status"; }

sleep "$warm"
c0=$(cpu); t0=$(date +%s.%N)
sleep "$span"
c1=$(cpu); t1=$(date +%s.%N)
echo "host idle, 7 services, after ${warm}s warm-up, measured over ${span}s:"
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
  'BEGIN { printf "  CPU: %.3f%% of one core (target < 1%%)\n", 100 * (c1 - c0) / hz / (t1 - t0) }'
echo "  resident memory: $(( $(rss) / 1024 )) MB now, peak $(( $(hwm) / 1024 )) MB (target < 60 MB)"
echo "  total CPU since start: $(awk -v c="$c1" -v hz="$hz" 'BEGIN { printf "%.2f", c / hz }') s"
