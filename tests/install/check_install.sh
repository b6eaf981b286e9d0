#!/usr/bin/env bash
# check_install.sh BUILD_DIR SOURCE_DIR: installs the build into a scratch prefix as
# `cmake --install` does and checks what a desktop sees of it: every file in its place, the
# desktop entry, the metainfo and the MIME package valid, the icons at their sizes and the
# scalable one well-formed, the entry tied to the class of the program's windows, and a .zrk file
# typed as a parameter file whose application is Zenrik.
set -euo pipefail
build=$1
source=$2
id=org.zenrik.Zenrik
scratch=$(mktemp -d)
xvfb_pid=
zenrik_pid=
# shellcheck source=../stop_child.sh
source "$(dirname "$0")/../stop_child.sh"
cleanup() {
  if [ -n "$zenrik_pid" ]; then
    kill -9 "$zenrik_pid" 2>/dev/null || true
    wait "$zenrik_pid" 2>/dev/null || true
  fi
  stop "$xvfb_pid"
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "check_install: $*" >&2
  exit 1
}

prefix=$scratch/usr
cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share

expected=(
  bin/zenrik
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/mime/packages/$id.xml
  share/man/man1/zenrik.1.gz
  share/doc/zenrik/copyright
  share/doc/zenrik/changelog.gz
)
for size in 16 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
expected+=("share/icons/hicolor/scalable/apps/$id.svg")
for f in "${expected[@]}"; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/zenrik" ] || fail "bin/zenrik is not executable"

echo "-- validating the desktop entry, the metainfo and the MIME package"
desktop-file-validate "$share/applications/$id.desktop"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"
appstreamcli validate-tree --no-net "$scratch"
xmllint --noout "$share/mime/packages/$id.xml"

echo "-- icons"
for size in 16 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$id.png
  file -b "$png" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" ||
    fail "$png: $(file -b "$png")"
done
svg=$share/icons/hicolor/scalable/apps/$id.svg
xmllint --noout "$svg"
[ "$(xmllint --xpath 'local-name(/*)' "$svg")" = svg ] || fail "$svg is not an SVG picture"

echo "-- the entry names the class of the program's windows"
entry_class=$(sed -n 's/^StartupWMClass=//p' "$share/applications/$id.desktop")
[ -n "$entry_class" ] || fail "the entry has no StartupWMClass"
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xprop >/dev/null; then
  # What the installed program sets on its window, under an X server of its own.
  exec {display_fd}<> <(:)
  # It never resets (-noreset): by default it resets whenever its last client leaves, and the
  # program's own look for a display leaves just as xdotool connects, which then finds none.
  Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  display=
  for _ in $(seq 100); do
    read -r -t 0.1 -u "$display_fd" display || true
    [ -n "$display" ] && break
  done
  [ -n "$display" ] || fail "no X server could be started"
  mkdir -m 700 "$scratch/runtime"
  DISPLAY=:$display XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/config \
    SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb "$prefix/bin/zenrik" >/dev/null 2>&1 &
  zenrik_pid=$!
  window=$(DISPLAY=:$display timeout 20 xdotool search --sync --onlyvisible --name '^Zenrik ver\.' |
    head -n 1) || fail "the main window did not appear"
  [ -n "$window" ] || fail "the main window did not appear"
  # WM_CLASS(STRING) = "zenrik", "Zenrik": the instance, then the class.
  wm_class=$(DISPLAY=:$display xprop -id "$window" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p')
else
  # No X server here: the class is the application name the program gives Qt.
  echo "(no Xvfb, xdotool or xprop: the class is read from the program's source)"
  wm_class=$(sed -n 's/.*setApplicationName(QStringLiteral("\([^"]*\)")).*/\1/p' "$source/src/app/main.cpp")
fi
[ -n "$wm_class" ] || fail "the program's window class could not be read"
[ "$entry_class" = "$wm_class" ] ||
  fail "StartupWMClass is '$entry_class', the window's class is '$wm_class'"

echo "-- the entry starts the installed program with the file"
grep -qx "Exec=zenrik %f" "$share/applications/$id.desktop" || fail "Exec is not 'zenrik %f'"
grep -qx "Icon=$id" "$share/applications/$id.desktop" || fail "Icon is not $id"
grep -qx "MimeType=application/x-zenrik-parameters;" "$share/applications/$id.desktop" ||
  fail "the entry does not name the parameter file type"

echo "-- a .zrk file is a parameter file, and Zenrik opens it"
export XDG_DATA_DIRS=$share:/usr/share
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
update-mime-database "$share/mime"
compiled=$share/mime/application/x-zenrik-parameters.xml
grep -q '<comment>Zenrik parameter file</comment>' "$compiled" || fail "no English comment in $compiled"
grep -q '<comment xml:lang="ja">Zenrik パラメータファイル</comment>' "$compiled" ||
  fail "no Japanese comment in $compiled"
update-desktop-database "$share/applications"
printf '[SOUND]\r\nINTERVAL=25\r\n' >"$scratch/set1.zrk"
type=$(gio info -a standard::content-type "$scratch/set1.zrk" | sed -n 's/^ *standard::content-type: //p')
[ "$type" = application/x-zenrik-parameters ] || fail "set1.zrk is typed '$type'"
# GLib offers an entry only when its Exec program is on the PATH.
export PATH=$prefix/bin:$PATH
default=$(gio mime application/x-zenrik-parameters | sed -n '1s/^Default application for .*: //p')
[ "$default" = "$id.desktop" ] ||
  fail "Zenrik does not open a parameter file: $(gio mime application/x-zenrik-parameters)"
echo "check_install: all good"
