#!/usr/bin/env bash
# Sets up, builds, and runs every test through ctest.
#   scripts/test.sh [PRESET]      (release, or debug-asan for the sanitizers)
set -euo pipefail
cd "$(dirname "$0")/.."
PRESET="${1:-release}"
scripts/setup.sh "$PRESET"
# Window tests run without a display.
export QT_QPA_PLATFORM=offscreen
ctest --preset "$PRESET"
# Then the Windows build and its tests under Wine, and the tools for arm64
# and their tests under qemu.
if [ "$PRESET" = release ]; then
    scripts/test-windows.sh
    scripts/test-arm64.sh
fi
