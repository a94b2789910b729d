#!/usr/bin/env bash
# The bash completion of tempiro-cli, sourced as bash-completion loads it and
# asked as bash asks it while the user types:
#
#     completion_test.sh COMPLETION TEMPIRO_CLI
set -euo pipefail
completion=$1
cli=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# shellcheck source=../support/help_options.sh
source "$(dirname "$0")/../support/help_options.sh"
# shellcheck source=/dev/null
source "$completion"
[[ $(complete -p tempiro-cli) == *"-F _tempiro_cli"* ]] || fail "no completion registered for tempiro-cli"

# What the completion offers for the words of a command line, the last one
# being typed; the program is the built one.
offers() {
  COMP_WORDS=("$cli" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _tempiro_cli
  printf '%s\n' "${COMPREPLY[@]}"
}

offered() {  # WANTED WORD...: WANTED is among the offers
  local wanted=$1
  shift
  local all
  all=$(offers "$@")
  grep -qxF -- "$wanted" <<<"$all" || fail "'$*' does not offer $wanted: $(tr '\n' ' ' <<<"$all")"
}

# Every option of --help, and nothing that is not one.
options=$(help_options "$cli")
for option in -h --help -v --verbose --from --write-fps-header --output-dir; do
  grep -qxF -- "$option" <<<"$options" || fail "$option not found among the options of --help"
done
dash=$(offers -)
for option in $options; do
  grep -qxF -- "$option" <<<"$dash" || fail "'-' does not offer $option: $(tr '\n' ' ' <<<"$dash")"
done
[[ $(offers -- | sort) == "$(grep -- '^--' <<<"$options" | sort)" ]] ||
  fail "'--' offers $(offers -- | tr '\n' ' ')"

offered 24000/1001 --from ''
offered 25 --to 2
offered 30000/1001 --from = 3
offered Shift_JIS --encoding S
[[ -z $(offers --offset '') ]] || fail "--offset offers $(offers --offset '' | tr '\n' ' ')"
[[ -z $(offers --map '') ]] || fail "--map offers $(offers --map '' | tr '\n' ' ')"
if "$cli" --help | grep -q -- --to-video; then
  offered guess --from g
  offered 23.976 --from ''
else
  [[ -z $(offers --from g) ]] || fail "--from offers guess in a build without videos"
fi
[[ -z $(offers --to g) ]] || fail "--to offers $(offers --to g | tr '\n' ' ')"

# Folders for --output-dir, files for the rest, names with spaces intact.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out dir"
touch "$work/film one.mkv" "$work/in.sub"
offered "$work/out dir" --output-dir "$work/o"
[[ -z $(offers --output-dir "$work/f") ]] || fail "--output-dir offers a file"
offered "$work/film one.mkv" --fps-header --to-video "$work/f"
offered "$work/in.sub" --to 25 "$work/i"
echo "completion of tempiro-cli: ok"
