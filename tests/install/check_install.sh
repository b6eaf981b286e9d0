#!/usr/bin/env bash
# check_install.sh BUILD_DIR: installs the build into a scratch prefix as `cmake --install` does
# and checks what a desktop sees of it: every file in its place, the desktop entry, the metainfo
# and the MIME package valid, the icons at their sizes, and a .zrk file typed as a parameter file
# whose application is Zenrik.
set -euo pipefail
build=$1
id=org.zenrik.Zenrik
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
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
