#!/usr/bin/env bash
# check_package.sh DEB: what a user of the Debian package gets. lintian finds no error; the
# control fields name the run-time needs; the content list holds the program, the desktop entry,
# the metainfo, the MIME package and every icon, the scalable one too; and unpacked into a
# scratch folder the program prints its version and shows its window under an X server of its own. ZENRIK_PACKAGE_SHOT=FILE
# keeps a screenshot of that window.
set -euo pipefail
deb=$1
id=org.zenrik.Zenrik
scratch=$(mktemp -d)
xvfb_pid=
zenrik_pid=
# shellcheck source=../stop_child.sh
source "$(dirname "$0")/../stop_child.sh"
cleanup() {
  stop "$zenrik_pid"
  stop "$xvfb_pid"
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "check_package: $*" >&2
  exit 1
}

echo "-- lintian"
lintian --fail-on error --info "$deb"

echo "-- control fields"
depends=$(dpkg-deb -f "$deb" Depends)
for need in "timgm6mb-soundfont | sf2-soundfont-gm | sf3-soundfont-gm" fonts-ipafont-gothic \
  fonts-liberation2 qt6-translations-l10n libqt6widgets6 libsdl2-2.0-0 libfluidsynth3 libsndfile1; do
  grep -qF "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -qw qt6-wayland <<<"$recommends" || fail "Recommends lacks qt6-wayland: $recommends"
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "zenrik_${version}_$(dpkg-deb -f "$deb" Architecture).deb" ] ||
  fail "the file name $(basename "$deb") does not follow zenrik_<version>_<arch>.deb"

echo "-- content list"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(
  ./usr/bin/zenrik
  ./usr/share/applications/$id.desktop
  ./usr/share/metainfo/$id.metainfo.xml
  ./usr/share/mime/packages/$id.xml
  ./usr/share/man/man1/zenrik.1.gz
  ./usr/share/doc/zenrik/copyright
  ./usr/share/doc/zenrik/changelog.gz
)
for size in 16 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
expected+=("./usr/share/icons/hicolor/scalable/apps/$id.svg")
for f in "${expected[@]}"; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done

echo "-- the unpacked program"
dpkg -x "$deb" "$scratch/root"
zenrik=$scratch/root/usr/bin/zenrik
printed=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$zenrik" --version)
[ "$printed" = "Zenrik $version" ] || fail "--version printed '$printed', not 'Zenrik $version'"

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
export DISPLAY=:$display
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb "$zenrik" &
zenrik_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zenrik ver\.' | head -n 1) ||
  fail "the main window did not appear"
[ -n "$window" ] || fail "the main window did not appear"
kill -0 "$zenrik_pid" || fail "the program ended"
if [ -n "${ZENRIK_PACKAGE_SHOT:-}" ]; then
  sleep 1
  /usr/bin/import -window root "$ZENRIK_PACKAGE_SHOT"
fi
echo "check_package: all good ($(xdotool getwindowname "$window"))"
