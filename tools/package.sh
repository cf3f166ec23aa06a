#!/usr/bin/env bash
# Makes what players download, into dist/: the Debian package (the Linux build, packed by CPack's
# DEB generator) and the per-user Windows installer (the MinGW build, packed by NSIS).
#
#   bash tools/package.sh     ->  dist/kestrova-poker_<version>_amd64.deb
#                                 dist/KestrovaPoker-<version>-setup.exe
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KESTROVA_JOBS:-2}
mkdir -p dist

echo "=== Debian package ==="
cmake --preset linux
cmake --build --preset linux -j "$jobs"
rm -rf build/linux/cpack
cpack --config build/linux/CPackConfig.cmake -B build/linux/cpack
cp build/linux/cpack/kestrova-poker_*.deb dist/

echo "=== Windows installer ==="
cmake --preset windows-cross
cmake --build --preset windows-cross -j "$jobs" --target kestrova_windows_installer
cp build/windows-cross/packaging/windows/KestrovaPoker-*-setup.exe dist/

ls -l dist/
