#!/usr/bin/env bash
# Checks one side of an install tree made with cmake --install:
#
#     install_tree_test.sh files   TREE GUI VIDEO LINK  exactly the expected files, programs executable,
#                                                      tempiro-cli finding its video probe
#     install_tree_test.sh desktop TREE       desktop entry and metainfo valid, and what they name installed
#     install_tree_test.sh icons   TREE       every icon a PNG of its folder's size, large ones drawn for it
#     install_tree_test.sh manpage TREE       man page clean, of this version, with every option of --help
#     install_tree_test.sh guiman  TREE       the dialog's man page clean, of this version
#     install_tree_test.sh help    TREE       the help page names every message; its example holds
#     install_tree_test.sh debian  TREE       copyright machine-readable, changelog of this version
#
# GUI and VIDEO (the video options, TEMPIRO_VIDEO_RATES) are ON or OFF, as the
# build was configured; LINK is TEMPIRO_CLI_LINK (a static tempiro-cli comes
# with a lintian override).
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
  local gui=$1 video=$2 link=$3
  local expected=(bin/tempiro-cli share/doc/tempiro/copyright share/doc/tempiro/changelog.gz
                  share/man/man1/tempiro-cli.1.gz share/bash-completion/completions/tempiro-cli)
  if [[ $gui == ON ]]; then
    expected+=(bin/tempiro share/applications/$id.desktop share/metainfo/$id.metainfo.xml
               share/man/man1/tempiro.1.gz share/doc/tempiro/tempiro.html
               share/icons/hicolor/scalable/apps/$id.svg)
    for size in "${sizes[@]}"; do expected+=(share/icons/hicolor/${size}x$size/apps/$id.png); done
  fi
  [[ $video == ON ]] && expected+=(libexec/tempiro/tempiro-video-probe)
  [[ $link == static ]] && expected+=(share/lintian/overrides/tempiro)
  # Everything but directories: a stray symlink or a leftover file counts too.
  diff -u <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) \
          <(cd "$tree" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) ||
    fail "the install tree differs from the expected files (- expected, + installed)"
  for program in "$tree"/bin/* "$tree"/libexec/tempiro/*; do
    [[ -x $program ]] || fail "$program is not executable"
  done
  if [[ $video == ON ]]; then
    # The installed tempiro-cli starts the installed probe, which answers
    # that a text file is no video.
    local work message
    work=$(mktemp -d)
    # shellcheck disable=SC2064 # the folder is named now; the variable is gone at exit
    trap "rm -rf '$work'" EXIT
    echo 'no video' >"$work/notes.mkv"
    echo '{1}{2}x' >"$work/in.sub"
    message=$(LC_ALL=C "$tree/bin/tempiro-cli" --from-video "$work/notes.mkv" --to 25 "$work/in.sub" \
      "$work/out.sub" 2>&1) && fail "tempiro-cli took a rate from a text file"
    [[ $message == "tempiro-cli: cannot take the frame rate of '$work/notes.mkv': Invalid data found when processing input" ]] ||
      fail "the installed tempiro-cli did not get the installed probe's answer: $message"
  fi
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
    # From 48 pixels up the icons are drawn smoothly for their size; the
    # 16-colour window icons enlarged would keep their few colours.
    if ((size >= 48)); then
      local colours
      colours=$(identify -format '%k' "$png")
      ((colours > 16)) || fail "$png has only $colours colours: enlarged pixel art, not drawn at $size pixels"
    fi
  done
  local svg=$tree/share/icons/hicolor/scalable/apps/$id.svg
  [[ $(file -b "$svg") == "SVG Scalable Vector Graphics image"* ]] || fail "$svg: $(file -b "$svg")"
  grep -q 'viewBox=' "$svg" || fail "$svg has no viewBox, so it does not scale"
}

# Debian's way: best compression and no name or time stamp in the gzip header.
check_gzip() {
  local header
  header=$(od -An -tx1 -N10 "$1" | tr -d ' \n')
  [[ $header == 1f8b08* ]] || fail "$1 is not gzip-compressed"
  # byte 3: no flags (no file name); bytes 4-7: no time stamp
  [[ ${header:6:10} == 0000000000 ]] || fail "$1 carries a name or a time stamp (gzip -n)"
}

check_manpage() {
  check_gzip "$tree/share/man/man1/tempiro-cli.1.gz"
  page=$(mktemp)
  trap 'rm -f "$page"' EXIT
  gzip -dc "$tree/share/man/man1/tempiro-cli.1.gz" >"$page"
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

check_guiman() {
  local gz=$tree/share/man/man1/tempiro.1.gz
  check_gzip "$gz"
  local warnings text version
  # UTF-8 output: the page quotes the German messages.
  warnings=$(gzip -dc "$gz" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff cannot format $gz"
  [[ -z $warnings ]] || fail "groff warns about $gz: $warnings"
  text=$(gzip -dc "$gz" | groff -man -Tutf8 -P-cbou 2>/dev/null)
  version=$("$tree/bin/tempiro-cli" --version)
  grep -q "tempiro ${version#tempiro-cli }" <<<"$text" || fail "the man page of tempiro is not of ${version#tempiro-cli }"
  grep -q "/usr/share/doc/tempiro/tempiro.html" <<<"$text" || fail "the man page of tempiro does not name the help page"
}

# Every message the dialog shows is explained on the help page, and the
# page's example of a converted line is what the program writes.
check_help() {
  local page=$tree/share/doc/tempiro/tempiro.html
  local message
  for message in 'Ooopss ...' 'Could not open sourcefile !' 'Could not open destinationfile !' \
                 'Ein unbekannter Fehler ist beim Zugriff auf' 'wurde ein voller Datenträger gemeldet.' \
                 'Die Hilfedatei' 'tempiro-cli'; do
    grep -qF -- "$message" "$page" || fail "the help page does not explain '$message'"
  done
  local before after
  before=$(sed -n 's|^<pre>\({[0-9]*}{[0-9]*}[^<]*\)</pre>$|\1|p' "$page" | sed -n 1p)
  after=$(sed -n 's|^<pre>\({[0-9]*}{[0-9]*}[^<]*\)</pre>$|\1|p' "$page" | sed -n 2p)
  [[ -n $before && -n $after ]] || fail "the help page has no example line before and after"
  local converted
  converted=$(printf '%s\n' "$before" | "$tree/bin/tempiro-cli" --from 29.97 --to 23.976 - - | tr -d '\r')
  [[ $converted == "$after" ]] || fail "the help page says '$before' becomes '$after'; tempiro-cli makes '$converted'"
}

check_debian() {
  local copyright=$tree/share/doc/tempiro/copyright
  head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$copyright is not in the machine-readable format"
  grep -q '^Files: \*$' "$copyright" || fail "$copyright has no Files: * paragraph"
  grep -q '^License: Expat$' "$copyright" || fail "$copyright does not name the licence"
  local gz=$tree/share/doc/tempiro/changelog.gz version
  check_gzip "$gz"
  version=$("$tree/bin/tempiro-cli" --version)
  gzip -dc "$gz" | head -1 | grep -q "^tempiro (${version#tempiro-cli }) " ||
    fail "the changelog's latest entry is not of ${version#tempiro-cli }"
}

case $check in
  files) check_files "$3" "$4" "$5" ;;
  desktop) check_desktop ;;
  icons) check_icons ;;
  manpage) check_manpage ;;
  guiman) check_guiman ;;
  help) check_help ;;
  debian) check_debian ;;
  *) fail "unknown check $check" ;;
esac
