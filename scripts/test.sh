#!/usr/bin/env bash
# Sets up, builds, and runs every test through ctest.
#   scripts/test.sh [PRESET]      (release, or debug-asan for the sanitizers)
set -euo pipefail
cd "$(dirname "$0")/.."
PRESET="${1:-release}"
scripts/setup.sh "$PRESET"
ctest --preset "$PRESET"
