#!/usr/bin/env bash
# The README names every long option that tempiro-cli's --help lists, so an
# option added to the program is not left out of the page most users read:
#
#     readme_options_test.sh README TEMPIRO_CLI
set -euo pipefail
readme=$1
cli=$2

# shellcheck source=../support/help_options.sh
source "$(dirname "$0")/../support/help_options.sh"

options=$(help_options "$cli" | grep -- '^--')
[[ -n $options ]] || { echo "FAIL: no options found in tempiro-cli --help" >&2; exit 1; }
missing=()
for option in $options; do
  # "--to" must not be found in "--to-video".
  grep -qE -- "$option([^a-z0-9-]|$)" "$readme" || missing+=("$option")
done
if ((${#missing[@]})); then
  echo "FAIL: $readme does not name ${missing[*]}" >&2
  exit 1
fi
echo "README names every option of tempiro-cli: ok"
