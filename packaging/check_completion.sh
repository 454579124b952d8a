#!/usr/bin/env bash
# check_completion.sh COMPLETION CONVERTER: the bash completion of
# brimolet-convert offers the options and the output types its --help lists.
set -euo pipefail
completion=$1 converter=$(realpath "$2")
source "$completion"
# compopt works only inside a completion that bash itself runs.
compopt() { :; }
help=$("$converter" --help)
fail=0

# The candidates for the command line "$converter WORDS...", the last word
# being completed.
complete_words() {
    COMP_WORDS=("$converter" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _brimolet_convert || true
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
    local what=$1 got=$2 want=$3
    if [[ $got != "$want" ]]; then
        echo "$what: offered [$got], expected [$want]" >&2
        fail=1
    fi
}

types=$(sed -n 's/.*(supported: \(.*\))$/\1/p' <<<"$help" | tr -d '.,' | tr ' ' '\n' | sort)
[[ -n $types ]] || { echo "no output types in --help" >&2; exit 1; }
expect "--convert-to" "$(complete_words --convert-to '')" "$types"
expect "--convert-to m" "$(complete_words --convert-to m)" "$(grep '^m' <<<"$types")"
expect "-o tune." "$(cd /tmp && complete_words tune.sng -o tune.)" "$(sed 's/^/tune./' <<<"$types")"
expect "--paper" "$(complete_words --paper '')" "$(printf 'a4\nletter')"
expect "--scale" "$(complete_words --scale '')" "$(printf '1\n2')"
options=$(grep -o -- '^  -[^ ]*\(, --[^ ]*\)\?' <<<"$help" | tr -d ',' | tr ' ' '\n' | grep . | sort)
expect "-" "$(complete_words -)" "$options"
expect "--pa" "$(complete_words --pa)" "--paper"
for option in --events --check --output --convert-to --outdir --instrument --volume --tracks --soundfont --paper --scale --tune --help --version -j -o; do
    grep -qx -- "$option" <<<"$options" || { echo "$option is not offered" >&2; fail=1; }
done
exit $fail
