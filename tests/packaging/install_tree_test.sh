#!/usr/bin/env bash
# Checks one side of an install tree made with cmake --install:
#
#     install_tree_test.sh files   TREE GUI   exactly the expected files, programs executable
#     install_tree_test.sh desktop TREE       desktop entry and metainfo valid, and what they name installed
#     install_tree_test.sh icons   TREE       every icon a PNG of its folder's size
#     install_tree_test.sh manpage TREE       man page clean, of this version, with every option of --help
#
# GUI is ON or OFF, as the build was configured.
set -euo pipefail
check=$1
tree=$2
id=org.example.Tempiro
sizes=(16 32 48 64 128 256)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

check_files() {
  local gui=$1
  local expected=(bin/tempiro-cli share/doc/tempiro/LICENSE share/man/man1/tempiro-cli.1)
  if [[ $gui == ON ]]; then
    expected+=(bin/tempiro share/applications/$id.desktop share/metainfo/$id.metainfo.xml)
    for size in "${sizes[@]}"; do expected+=(share/icons/hicolor/${size}x$size/apps/$id.png); done
  fi
  # Everything but directories: a stray symlink or a leftover file counts too.
  diff -u <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) \
          <(cd "$tree" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) ||
    fail "the install tree differs from the expected files (- expected, + installed)"
  for program in "$tree"/bin/*; do
    [[ -x $program ]] || fail "$program is not executable"
  done
}

check_desktop() {
  local entry=$tree/share/applications/$id.desktop
  local metainfo=$tree/share/metainfo/$id.metainfo.xml
  # Some of its errors are "fatal in the future" and still exit 0: any
  # message at all counts.
  local messages
  messages=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects $entry: $messages"
  [[ -z $messages ]] || fail "desktop-file-validate complains about $entry: $messages"
  # Without the network the screenshot's address is not fetched; --strict
  # makes warnings and infos fail too, pedantic hints excepted.
  appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli rejects $metainfo"

  # What the entry and the metainfo name must be what was installed with them.
  local exec icon
  exec=$(sed -n 's/^Exec=//p' "$entry")
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [[ -x $tree/bin/${exec%% *} ]] || fail "Exec=$exec is not an installed program"
  [[ -f $tree/share/icons/hicolor/32x32/apps/$icon.png ]] || fail "Icon=$icon is not an installed icon"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
  grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
  local version
  version=$("$tree/bin/tempiro-cli" --version)
  grep -q "<release version=\"${version#tempiro-cli }\"" "$metainfo" ||
    fail "the metainfo has no release for $version"
}

check_icons() {
  for size in "${sizes[@]}"; do
    local png=$tree/share/icons/hicolor/${size}x$size/apps/$id.png
    local kind
    kind=$(file -b "$png")
    [[ $kind == "PNG image data, $size x $size,"* ]] || fail "$png: $kind"
    # The artwork has a transparent background; it must survive the rendering.
    [[ $kind == *RGBA* ]] || fail "$png has no transparency: $kind"
  done
}

check_manpage() {
  local page=$tree/share/man/man1/tempiro-cli.1
  local cli=$tree/bin/tempiro-cli
  local warnings
  warnings=$(groff -man -Tascii -ww -z "$page" 2>&1) || fail "groff cannot format $page"
  [[ -z $warnings ]] || fail "groff warns about $page: $warnings"
  local text
  text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
  local version
  version=$("$cli" --version)
  grep -q "$version" <<<"$text" || fail "the man page is not of $version"

  # Every option of --help must have an entry of its own in OPTIONS: a tag
  # line, indented less than the paragraphs under it.
  local options tags
  options=$("$cli" --help | awk '/^  -/ {print $1}' | tr ',' '\n')
  [[ -n $options ]] || fail "no options found in tempiro-cli --help"
  tags=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$text" | grep -E '^ {7}-' | tr ',' ' ')
  local option missing=()
  for option in $options; do
    grep -qE -- "(^| )$option( |$)" <<<"$tags" || missing+=("$option")
  done
  ((${#missing[@]} == 0)) || fail "the man page's OPTIONS has no entry for ${missing[*]}"
}

case $check in
  files) check_files "$3" ;;
  desktop) check_desktop ;;
  icons) check_icons ;;
  manpage) check_manpage ;;
  *) fail "unknown check $check" ;;
esac
