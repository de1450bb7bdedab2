#!/usr/bin/env bash
# The `danfe` command as a whole process (start, reading, PDF, exit), without an
# installation, on the 19 NF-e of the recorded distribution reply:
#   one document   the median of 20 runs of `VelkorServiceRDW danfe X.xml --out DIR`, side by
#                  side, run for run, with a Node.js DANFE library printing the same XML in one
#                  Node process (bench/danfe_node.mjs) and with the floor, a process that only
#                  starts and exits (/bin/true) (target: under 20 ms);
#   a month        100 and 1,000 documents in one call: the time and the peak resident memory,
#                  which must stay flat (target: 1,000 under 3 s).
# The library is installed at its pinned version in build/bench-cache/danfe-node/ at the first
# run (npm); without npm or node the peer is left out.
#   bench/danfe_processo.sh [runs]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
exe="$PWD/build/release/VelkorServiceRDW"
[ -x "$exe" ] || { echo "build it first: scripts/build release" >&2; exit 1; }
peer_package=@alexssmusica/node-pdf-nfe@1.2.21
peer_dir="$PWD/build/bench-cache/danfe-node"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/Exec" "$dir/notas"
export VELKOR_EXEC_DIR="$dir/Exec"  # a folder with no database: no installation

# The NF-e of the reply: each docZip is Base64 of a gzip stream.
grep -o '<docZip[^>]*schema="procNFe_v4.00.xsd">[^<]*' \
    tests/fixtures/nfe/samples/retDistDFeInt_138_distNSU.xml |
  sed 's/.*NSU="\([0-9]*\)".*>\(.*\)/\1 \2/' |
  while read -r nsu docZip; do printf '%s' "$docZip" | base64 -d | gunzip > "$dir/notas/$nsu.xml"; done
notas=("$dir"/notas/*.xml)
nota="$dir/notas/000000000016223.xml"

peer=()
if command -v node > /dev/null && command -v npm > /dev/null; then
  if [ ! -f "$peer_dir/node_modules/@alexssmusica/node-pdf-nfe/package.json" ]; then
    mkdir -p "$peer_dir"
    npm install --prefix "$peer_dir" --no-audit --no-fund --ignore-scripts --loglevel=error \
      "$peer_package" > /dev/null
  fi
  cp bench/danfe_node.mjs "$peer_dir/"
  peer=(node "$peer_dir/danfe_node.mjs" "$nota" "$dir/node.pdf")
fi

# Milliseconds of one run of the command (its output thrown away; a failed run stops here).
ms() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours=("$exe" danfe "$nota" --out "$dir/pdf")
"${ours[@]}" > /dev/null 2>&1  # warm-up: the executable and the XML in the page cache
[ ${#peer[@]} -gt 0 ] && "${peer[@]}"
: > "$dir/a"; : > "$dir/b"; : > "$dir/c"
for ((i = 0; i < runs; i++)); do  # in turn, so that a drift of the machine hits all three
  ms "${ours[@]}" >> "$dir/a"
  [ ${#peer[@]} -gt 0 ] && ms "${peer[@]}" >> "$dir/b"
  ms /bin/true >> "$dir/c"
done
# Peak resident memory of one run, in MB.
pico() { /usr/bin/time -o "$dir/time" -f '%M' "$@" > /dev/null 2>&1; echo $(($(cat "$dir/time") / 1024)); }

echo "danfe, one document, whole process, no installation: median of $runs runs (target: under 20 ms)"
printf '  %-44s %8s ms, peak %3d MB\n' "VelkorServiceRDW danfe X.xml --out DIR" \
  "$(median < "$dir/a")" "$(pico "${ours[@]}")"
if [ ${#peer[@]} -gt 0 ]; then
  printf '  %-44s %8s ms, peak %3d MB  (%s)\n' "node, one process (Node.js DANFE library)" \
    "$(median < "$dir/b")" "$(pico "${peer[@]}")" "$peer_package"
else
  echo "  (no node or npm: the Node.js peer is left out)"
fi
printf '  %-44s %8s ms\n' "floor: /bin/true" "$(median < "$dir/c")"

for quantos in 100 1000; do
  mkdir -p "$dir/mes$quantos"
  for ((i = 0; i < quantos; i++)); do
    cp "${notas[i % ${#notas[@]}]}" "$dir/mes$quantos/$(printf 'nota-%04d.xml' "$i")"
  done
done
echo "danfe, a month in one call (copies of the ${#notas[@]} NF-e), no installation (target: 1,000 under 3 s, memory flat):"
for quantos in 100 1000; do
  rm -rf "$dir/pdf"
  /usr/bin/time -o "$dir/time" -f '%e %M' "$exe" danfe "$dir/mes$quantos" --out "$dir/pdf" \
    > /dev/null 2>&1
  read -r segundos kb < "$dir/time"
  printf '  %5d documents: %6.2f s, %6.2f ms a document, peak resident memory %d MB (%s PDFs)\n' \
    "$quantos" "$segundos" "$(awk -v s="$segundos" -v n="$quantos" 'BEGIN { print 1000 * s / n }')" \
    $((kb / 1024)) "$(find "$dir/pdf" -name '*.pdf' | wc -l)"
done
