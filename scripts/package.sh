#!/bin/sh
# Builds the release preset and the Debian package of the suite:
# build/package/tavrix_<version>_<arch>.deb. Install it with
#   sudo apt install ./build/package/tavrix_*.deb
set -eu
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release
cpack --config build/CPackConfig.cmake -B build/package
ls build/package/*.deb
