#!/bin/sh
# Builds the release preset and the suite's two Debian packages:
# build/package/tavrix-tools_<version>_<arch>.deb (quirn, Quirnwatch, no
# desktop libraries) and build/package/tavrix_<version>_<arch>.deb (the
# desktop programs). Install both, or tavrix-tools alone on a headless machine:
#   sudo apt install ./build/package/tavrix-tools_*.deb ./build/package/tavrix_*.deb
set -eu
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release
cpack --config build/CPackConfig.cmake -B build/package
ls build/package/*.deb
