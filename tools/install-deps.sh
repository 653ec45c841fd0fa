#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12. Safe to run again.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev libx11-dev libssl-dev nlohmann-json3-dev
  libgtest-dev googletest
  # every source file as Debian's clang-format makes it (tools/check-format.sh)
  clang-format
  # WebKit aborts at start without a Mesa EGL driver (only a Recommends)
  libgl1-mesa-dri
  # headless end-to-end runs
  xvfb xauth openbox x11-utils xdotool imagemagick dbus-x11 dbus fonts-dejavu-core
  # a network of the test's own that comes and goes: the stand-in relayed into its namespace
  socat iproute2
  # the Wayland scenarios: a headless compositor, its screenshots and keys; the https stand-in's throwaway certificate
  sway grim openssl libxkbcommon0
  # the menu and dialog tests read texts over the accessibility bus; gio/gdbus for harness checks
  at-spi2-core libglib2.0-bin
  # the end-to-end runner and its libraries: AT-SPI through GObject introspection, X through python-xlib, screenshots through Pillow
  python3-pytest python3-pytest-xdist python3-pytest-subtests python3-gi gir1.2-atspi-2.0 python3-xlib python3-pil
  python3 ca-certificates
  # the Czech locale the window is tested in (decimal comma, Czech collation)
  locales
  # the working-day scenarios: a printed PDF's text (pdftotext), the other end of the clipboard on X11 and Wayland
  poppler-utils xclip wl-clipboard
  # Windows cross build, its tests under Wine, icon rendering and resource checks
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 icoutils python3-pefile librsvg2-bin
  # the Windows installer and its signing; openssl makes the tests' throwaway certificate
  nsis osslsigncode openssl
  # the Debian package: cpack with shlibdeps, its checks, a start through gtk-launch
  dpkg-dev fakeroot file lintian desktop-file-utils appstream libgtk-3-bin
  # the fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The package brings the locales' sources; the end-to-end tests run in Czech.
if ! locale -a 2>/dev/null | grep -qix 'cs_CZ\.utf-\?8'; then
  $sudo localedef -i cs_CZ -c -f UTF-8 -A /usr/share/locale/locale.alias cs_CZ.UTF-8
fi
