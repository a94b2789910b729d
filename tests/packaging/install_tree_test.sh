#!/usr/bin/env bash
# Checks one side of an install tree made with cmake --install:
#
#     install_tree_test.sh files   TREE GUI VIDEO LINK  exactly the expected files, programs executable,
#                                                      tempiro-cli finding its video probe
#     install_tree_test.sh desktop TREE       desktop entry and metainfo valid, and what they name installed
#     install_tree_test.sh icons   TREE       every icon a PNG of its folder's size, large ones drawn for it
#     install_tree_test.sh manpage TREE       man page clean, of this version, with every option of --help
#     install_tree_test.sh guiman  TREE       the dialog's man page clean, of this version
#     install_tree_test.sh examples TREE GUI  every man page's examples come out as written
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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# shellcheck source=../support/help_options.sh
source "$(dirname "$0")/../support/help_options.sh"

check_files() {
  local gui=$1 video=$2 link=$3
  local expected=(bin/tempiro-cli share/doc/tempiro-cli/copyright share/doc/tempiro-cli/changelog.gz
                  share/man/man1/tempiro-cli.1.gz share/bash-completion/completions/tempiro-cli)
  if [[ $gui == ON ]]; then
    expected+=(bin/tempiro share/doc/tempiro/copyright share/doc/tempiro/changelog.gz
               "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
               share/man/man1/tempiro.1.gz share/tempiro/help/tempiro.html
               "share/icons/hicolor/scalable/apps/$id.svg")
    for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x$size/apps/$id.png"); done
  fi
  [[ $video == ON ]] && expected+=(libexec/tempiro/tempiro-video-probe)
  [[ $link == static ]] && expected+=(share/lintian/overrides/tempiro-cli)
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
  local messages
  messages=$(xmllint --noout "$svg" 2>&1) || fail "$svg is not well-formed XML: $messages"
  grep -q 'viewBox=' "$svg" || fail "$svg has no viewBox, so it does not scale"
  # The sizes the desktop's icon lookup asks the scalable image for: each
  # rendering must show the drawing, as the PNG drawn at 256 pixels shows it.
  local reference=$tree/share/icons/hicolor/256x256/apps/$id.png
  local rendered=$work/svg.png scaled=$work/reference.png
  for size in 24 96 192; do
    rsvg-convert -w "$size" -h "$size" -o "$rendered" "$svg" || fail "rsvg-convert cannot render $svg at $size pixels"
    [[ $(identify -format '%w %h' "$rendered") == "$size $size" ]] || fail "$svg rendered at $size pixels is not $size x $size"
    # The film frame covers about four fifths of the side; an empty or
    # mostly blank picture does not.
    local covered
    covered=$(convert "$rendered" -alpha extract -threshold 50% -format '%[fx:round(100*mean)]' info:)
    ((covered >= 75 && covered <= 90)) || fail "$svg at $size pixels covers $covered % of its square, not about 82 %"
    convert "$reference" -resize "${size}x$size" "$scaled"
    local difference
    # compare exits 1 for pictures that differ at all; the figure tells how much.
    difference=$( (compare -metric RMSE "$rendered" "$scaled" null: 2>&1 || true) | sed 's/.*(\(.*\))/\1/')
    awk -v d="$difference" 'BEGIN { exit !(d ~ /^[0-9.e-]+$/ && d < 0.08) }' ||
      fail "$svg at $size pixels differs from the 256-pixel icon (RMSE $difference)"
  done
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
  local page=$work/tempiro-cli.1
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
  options=$(help_options "$cli")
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
  grep -q "/usr/share/tempiro/help/tempiro.html" <<<"$text" || fail "the man page of tempiro does not name the help page"
}

# Every line between .EX and .EE must come out of man exactly as written, at
# any terminal width, so that it can be copied: not hyphenated, justified or
# wrapped. Each page names the other one, with its section.
check_examples() {
  local gui=$1 pages=(tempiro-cli) page
  [[ $gui == ON ]] && pages+=(tempiro)
  for page in "${pages[@]}"; do
    local gz=$tree/share/man/man1/$page.1.gz other=tempiro
    [[ $page == tempiro ]] && other=tempiro-cli
    local source examples
    source=$(gzip -dc "$gz" | sed -n '/^\.EX$/,/^\.EE$/{/^\.E[XE]$/d;p}')
    [[ -n $source ]] || fail "$page.1 has no examples in .EX/.EE"
    ! grep -E '\\[^-%&e]' <<<"$source" || fail "$page.1 has an escape in an example that this check does not read"
    examples=$(sed -e 's/\\-/-/g' -e 's/\\%//g' -e 's/\\&//g' -e 's/\\e/\\/g' <<<"$source")
    local width
    for width in 60 80 120; do
      local text
      text=$(LC_ALL=C.UTF-8 MANWIDTH=$width man -l "$gz" 2>&1) || fail "man -l $gz: $text"
      local line
      while IFS= read -r line; do
        grep -qxF -- "$line" < <(sed 's/^ *//' <<<"$text") ||
          fail "$page.1 at $width columns does not show the example line '$line' as it is"
      done <<<"$examples"
      grep -qF "$other(1)" <<<"$(sed -n '/^SEE ALSO$/,/^[A-Z]/p' <<<"$text")" ||
        fail "$page.1 does not name $other(1) under SEE ALSO"
    done
  done
}

# Every message the dialog shows is explained on the help page, and the
# page's example of a converted line is what the program writes.
check_help() {
  local page=$tree/share/tempiro/help/tempiro.html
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

# Each package's folder under share/doc (the files check says which there are).
check_debian() {
  local doc version
  version=$("$tree/bin/tempiro-cli" --version)
  for doc in "$tree"/share/doc/*; do
    local copyright=$doc/copyright
    head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
      fail "$copyright is not in the machine-readable format"
    grep -q '^Files: \*$' "$copyright" || fail "$copyright has no Files: * paragraph"
    grep -q '^License: Expat$' "$copyright" || fail "$copyright does not name the licence"
    local gz=$doc/changelog.gz
    check_gzip "$gz"
    # Both packages are built from the one source, tempiro.
    gzip -dc "$gz" | head -1 | grep -q "^tempiro (${version#tempiro-cli }) " ||
      fail "$gz: the latest entry is not of ${version#tempiro-cli }"
  done
}

case $check in
  files) check_files "$3" "$4" "$5" ;;
  desktop) check_desktop ;;
  icons) check_icons ;;
  manpage) check_manpage ;;
  guiman) check_guiman ;;
  examples) check_examples "$3" ;;
  help) check_help ;;
  debian) check_debian ;;
  *) fail "unknown check $check" ;;
esac
