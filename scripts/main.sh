#!/usr/bin/env bash
# Sets up, builds, and runs the suite's main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release
echo
echo "Programs built in build/bin:"
for f in build/bin/*; do
  [ -x "$f" ] && echo "  $(basename "$f")"
done
