#!/usr/bin/env bash
# Start-up side by side with small tools on the same files: brimolet-convert
# against midi2abc on the same MIDI file (song -> MIDI, MIDI -> song,
# --version, --check; ten small MIDI files one by one), and a short song to
# PNG against abcm2ps -g + rsvg-convert on the same tune. Rounds alternate
# ours and the peer's; printed are the medians of each and of the ratio of
# each round's pair. Targets: at most 2 times midi2abc for song -> MIDI and
# MIDI -> song, at most 1 time the peer for the PNG.
#
#   bench/convert/startup_vs_peer.sh [build/bin/brimolet-convert] [ROUNDS]
#
# The files live on a memory file system when there is one (/dev/shm), so
# that the disk's flushes, which our whole-or-nothing writer makes and the
# peers do not, stay out of the start-up figures.
set -euo pipefail

converter=$(realpath "${1:-build/bin/brimolet-convert}")
rounds=${2:-21}
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
for tool in midi2abc abcm2ps rsvg-convert; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/setup installs it)" >&2; exit 1; }
done
if [[ -d /dev/shm && -w /dev/shm ]]; then work=$(mktemp -d -p /dev/shm); else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT
cd "$work"

cp "$examples/twinkle-twinkle.sng" song.sng
"$converter" song.sng -o song.mid
midi2abc song.mid -o song.abc >/dev/null
mkdir ten
i=0
while ((i < 10)); do
  for song in "$examples"/*.sng; do
    ((i < 10)) || break
    "$converter" "$song" -o "ten/$i.mid"
    i=$((i + 1))
  done
done

ms() { local s=$EPOCHREALTIME; "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; echo "$s $EPOCHREALTIME" | awk '{printf "%.3f\n", ($2 - $1) * 1000}'; }
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

ours_ten() { for i in 0 1 2 3 4 5 6 7 8 9; do "$converter" "ten/$i.mid" -o "ten/$i.sng"; done; }
midi2abc_ten() { for i in 0 1 2 3 4 5 6 7 8 9; do midi2abc "ten/$i.mid" -o "ten/$i.abc"; done; }
abcm2ps_rsvg_convert() { abcm2ps -g song.abc -O peer.svg && rsvg-convert peer001.svg -o peer.png; }
midi2abc_one() { midi2abc song.mid -o peer.abc; }

# compare NAME TARGET "OURS..." PEER_FUNCTION
compare() {
  local name=$1 target=$2 peer=$3
  shift 3
  local a b
  : >ours.txt; : >peer.txt; : >ratio.txt
  ms "$@" >/dev/null; ms "$peer" >/dev/null  # warm-up
  for ((r = 0; r < rounds; ++r)); do
    a=$(ms "$@"); b=$(ms "$peer")
    echo "$a" >>ours.txt; echo "$b" >>peer.txt
    echo "$a $b" | awk '{printf "%.3f\n", $1 / $2}' >>ratio.txt
  done
  printf '%-28s %8.2f ms  %-24s %8.2f ms  ratio %5.2f  %s\n' "$name" "$(median <ours.txt)" "$peer" \
    "$(median <peer.txt)" "$(median <ratio.txt)" "$target"
}

echo "$rounds alternating rounds, medians, in $work:"
compare "song -> MIDI" "(target <= 2)" midi2abc_one "$converter" song.sng -o x.mid
compare "MIDI -> song" "(target <= 2)" midi2abc_one "$converter" song.mid -o x.sng
compare "--version" "" midi2abc_one "$converter" --version
compare "--check song" "" midi2abc_one "$converter" --check song.sng
compare "ten MIDI -> song, one by one" "" midi2abc_ten ours_ten
compare "short song -> PNG" "(target <= 1)" abcm2ps_rsvg_convert "$converter" song.sng -o x.png
