#!/usr/bin/env bash
# 200 WAV exports by `--convert-to wav` of two converters in one run: BASE
# (say, a build that runs a process per song) and NEW (worker threads in one
# process). Prints the wall time and the CPU time (user + system, children
# included) of each, the median of RUNS runs, and their ratios; the target is
# at most 0.7 of BASE's wall time and less CPU. Checks first that NEW's batch
# writes the bytes of NEW's single conversions.
#
#   bench/convert/batch_threads.sh BASE NEW [RUNS] [-j N]
set -euo pipefail

base=$1
new=$2
runs=${3:-3}
jobs=()
if (($# >= 5)) && [[ $4 == -j ]]; then jobs=(-j "$5"); fi
songs=200
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/in"
i=0
while ((i < songs)); do
  for song in "$examples"/*.sng; do
    ((i < songs)) || break
    cp "$song" "$work/in/song-$i.sng"
    i=$((i + 1))
  done
done

# The batch writes what a single conversion writes.
"$new" --convert-to wav "${jobs[@]}" --outdir "$work/check" "$work"/in/song-{0..7}.sng >/dev/null
for k in 0 1 2 3 4 5 6 7; do
  "$new" "$work/in/song-$k.sng" -o "$work/check-$k.wav"
  cmp -s "$work/check-$k.wav" "$work/check/song-$k.wav" || { echo "differs: song-$k.wav" >&2; exit 1; }
done

median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
# Wall, user and system seconds of one batch, children included.
measure() {
  local converter=$1 out=$2 TIMEFORMAT='%R %U %S'
  rm -rf "$out"
  { time "$converter" --convert-to wav "${jobs[@]}" --outdir "$out" "$work"/in/*.sng >/dev/null; } 2>&1
}

base_wall=() base_cpu=() new_wall=() new_cpu=()
for ((run = 0; run < runs; run++)); do
  read -r wall user sys < <(measure "$base" "$work/base")
  base_wall+=("$wall"); base_cpu+=("$(awk "BEGIN {print $user + $sys}")")
  read -r wall user sys < <(measure "$new" "$work/new")
  new_wall+=("$wall"); new_cpu+=("$(awk "BEGIN {print $user + $sys}")")
done
bw=$(printf '%s\n' "${base_wall[@]}" | median); bc=$(printf '%s\n' "${base_cpu[@]}" | median)
nw=$(printf '%s\n' "${new_wall[@]}" | median); nc=$(printf '%s\n' "${new_cpu[@]}" | median)
printf '%d WAV exports, median of %d runs on %d cores %s\n' "$songs" "$runs" "$(nproc)" "${jobs[*]}"
printf '                wall s    CPU s\n'
printf '  base      %9.3f %9.3f\n' "$bw" "$bc"
printf '  new       %9.3f %9.3f\n' "$nw" "$nc"
printf '  new/base  %9.3f %9.3f   (target: wall <= 0.7, CPU < 1)\n' "$(awk "BEGIN {print $nw / $bw}")" "$(awk "BEGIN {print $nc / $bc}")"
