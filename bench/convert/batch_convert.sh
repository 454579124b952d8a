#!/usr/bin/env bash
# 200 WAV exports: one brimolet-convert per song, one after another, against
# one `--convert-to wav` run of all of them. Prints the wall time of each
# (the median of RUNS runs) and their ratio; the target is a ratio of at
# most 1/3.
#
#   bench/convert/batch_convert.sh [build/bin/brimolet-convert] [RUNS]
set -euo pipefail

converter=${1:-build/bin/brimolet-convert}
runs=${2:-3}
songs=200
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The example songs over and over, each under a name of its own.
mkdir -p "$work/in"
i=0
while ((i < songs)); do
  for song in "$examples"/*.sng; do
    ((i < songs)) || break
    cp "$song" "$work/in/song-$i.sng"
    i=$((i + 1))
  done
done

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

one_by_one() {
  mkdir -p "$work/single"
  for song in "$work"/in/*.sng; do
    "$converter" "$song" -o "$work/single/$(basename "$song" .sng).wav"
  done
}
at_once() {
  "$converter" --convert-to wav --outdir "$work/batch" "$work"/in/*.sng >/dev/null
}

single_times=()
batch_times=()
for ((run = 0; run < runs; run++)); do
  rm -rf "$work/single" "$work/batch"
  start=$(now); one_by_one; end=$(now)
  single_times+=("$(awk "BEGIN {print $end - $start}")")
  start=$(now); at_once; end=$(now)
  batch_times+=("$(awk "BEGIN {print $end - $start}")")
done
# The same bytes either way.
for wav in "$work"/single/*.wav; do
  cmp -s "$wav" "$work/batch/$(basename "$wav")" || { echo "differs: $(basename "$wav")" >&2; exit 1; }
done

single=$(printf '%s\n' "${single_times[@]}" | median)
batch=$(printf '%s\n' "${batch_times[@]}" | median)
printf '%d WAV exports, median of %d runs on %d cores\n' "$songs" "$runs" "$(nproc)"
printf '  one by one   %8.3f s\n' "$single"
printf '  --convert-to %8.3f s\n' "$batch"
printf '  ratio        %8.3f (target <= 0.333)\n' "$(awk "BEGIN {print $batch / $single}")"
