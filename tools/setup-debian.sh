#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, as root. Idempotent: asks apt
# only when a package is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git ca-certificates ccache
  libicu-dev libbrotli-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  # Linux shell
  libwebkit2gtk-4.1-dev glib-networking
  # running without a display, screenshots, end-to-end tests
  xvfb xauth x11-utils xdotool imagemagick openssl iproute2 util-linux python3 procps weston
  # the desktop's openers a browser hands a link to: xdg-open, and gio (GNOME, Firefox)
  xdg-utils libglib2.0-bin
  # GNOME's compositor, headless, and a GTK window that launches as a desktop launcher does
  mutter dbus-daemon python3-gi gir1.2-gtk-3.0
  # page tests
  chromium
  # fuzzing
  clang libclang-rt-14-dev
  # Windows cross build and its tests
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  # wine64 alone has no wine, wineboot or winepath: those come with the wine package
  wine wine64
  # the locale sources the Windows dialog tests compile their languages from (localedef)
  locales
  # packages: the Debian package's checks, the Windows installer
  lintian desktop-file-utils nsis dpkg-dev file appstream
  # the hardening check reads the shipped ELF and PE files
  python3-pyelftools python3-pefile
  # benchmarks
  hyperfine time
)
# Node.js may come from elsewhere already (with its own npm); only add Debian's when absent.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
