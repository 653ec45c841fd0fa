#!/usr/bin/env bash
# The Debian package, end to end: a Release build with Debian's own compiler
# flags, `cpack -G DEB`, lintian (errors fail), the launcher entry and the
# AppStream metainfo validated; then, as root (or with password-less sudo),
# install it with apt, start it from its launcher entry under Xvfb against the
# stand-in of the service, purge it and check that nothing of it is left.
#   tests/package/test_package.sh [build dir]     (default: build-package)
# Exits 77 (skipped) when it may not install packages.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath -m "${1:-$src/build-package}")"
app_id=cz.divuz.Brikolt
skip=77

step() { printf '\n== [%3ds] %s\n' "$SECONDS" "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

step "Release build with dpkg-buildflags in $build"
# CMake reads no CPPFLAGS; fold them in as debhelper does.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBRIKOLT_WERROR=ON >/dev/null
nice -n 10 cmake --build "$build" -j "$(nproc)" >/dev/null

step "cpack -G DEB"
rm -f "$build"/brikolt_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/brikolt_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one brikolt_*.deb in $build"
deb="${debs[0]}"
dpkg-deb --field "$deb"

step "lintian"
lintian_status=0
lintian --fail-on error --display-info --info "$deb" >"$build/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$build/lintian.log" || true
[ $lintian_status -eq 0 ] || fail "lintian reports errors (exit $lintian_status)"

step "package contents"
contents="$build/package-contents"
rm -rf "$contents" && dpkg-deb -x "$deb" "$contents"
[ -n "$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')" ] && fail "files not owned by root:root"
file "$contents/usr/bin/brikolt" | grep -q ', stripped' || fail "the program is not stripped"
for size in 16 24 32 48 64 128 256 512; do
  [ -f "$contents/usr/share/icons/hicolor/${size}x${size}/apps/brikolt.png" ] || fail "no ${size}px icon"
done
[ -f "$contents/usr/share/icons/hicolor/scalable/apps/brikolt.svg" ] || fail "no scalable icon"
[ -f "$contents/usr/share/doc/brikolt/copyright" ] || fail "no copyright file"
desktop-file-validate "$contents/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$contents/usr/share/metainfo/$app_id.metainfo.xml"

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then
    sudo="sudo -n"
  else
    echo "SKIPPED: installing needs root or password-less sudo; built and checked $deb only"
    exit $skip
  fi
fi
if dpkg-query -W -f='${db:Status-Abbrev}' brikolt 2>/dev/null | grep -q '^[a-z]i'; then
  echo "SKIPPED: brikolt is installed on this machine already; the check would remove it (apt-get purge brikolt first)"
  exit $skip
fi

# Paths the package brings, without the directories other packages share.
mapfile -t files < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}')
for path in "${files[@]}"; do
  [ ! -e "$path" ] || fail "$path exists before the package is installed"
done

# sudo resets the environment, so the front end is set behind it.
apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)
purge() { "${apt[@]}" purge brikolt >/dev/null 2>&1 || true; }
trap purge EXIT

step "apt-get install $deb"
"${apt[@]}" install --no-install-recommends "$deb" >/dev/null
for path in "${files[@]}"; do
  [ -e "$path" ] || fail "$path is missing after the installation"
done

step "start from the launcher entry"
version="$(dpkg-deb -f "$deb" Version)"
/usr/bin/python3 "$src/tests/package/launch_installed.py" "$app_id" \
  "/usr/share/applications/$app_id.desktop" "${version#0~}"

step "apt-get purge brikolt"
trap - EXIT
"${apt[@]}" purge brikolt >/dev/null
for path in "${files[@]}" /usr/share/doc/brikolt; do
  [ ! -e "$path" ] || fail "$path is left after the purge"
done
status="$(dpkg-query -W -f='${db:Status-Abbrev}' brikolt 2>/dev/null || true)"
[ -z "$status" ] || [ "${status:0:2}" = "un" ] || fail "dpkg still knows brikolt: '$status'"
compgen -G "/var/lib/dpkg/info/brikolt.*" >/dev/null && fail "dpkg info files of brikolt are left"

echo "package test passed in ${SECONDS}s"
