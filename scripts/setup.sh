#!/usr/bin/env bash
# Installs what the suite needs on Debian 12, then configures and builds it.
#   scripts/setup.sh [PRESET]          (default preset: release)
#   scripts/setup.sh --packages-only   (installs, builds nothing)
set -euo pipefail
cd "$(dirname "$0")/.."
PACKAGES_ONLY=0
if [ "${1:-}" = "--packages-only" ]; then
  PACKAGES_ONLY=1
  shift
fi
PRESET="${1:-release}"

PACKAGES=(
  g++ cmake ninja-build pkg-config
  # Optional compiler cache for rebuilds in several work trees (not needed
  # to build: used only when configured with CMAKE_CXX_COMPILER_LAUNCHER).
  ccache
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  time
  # Quirndesk's windows: Qt 6 Widgets and PrintSupport, the fonts the forms
  # are laid out for, and an X server without a screen for the screenshots.
  qt6-base-dev libgl-dev
  fonts-dejavu-core fonts-dejavu-extra
  xvfb xauth
  # The chart saved as SVG (Qt's SVG module); for the tests, an independent
  # reader of the Windows metafiles we write (wmf2svg of the libwmf tools)
  # and `file`, which must recognise the bitmaps.
  qt6-svg-dev libwmf-bin file
  # Trying the windows as a user would: a real window manager on the X
  # server, clicks and keys from a script, and pictures of the whole screen.
  openbox xdotool x11-apps
  # A German locale, so the tests see a decimal comma and a German date.
  locales
  # systemd-analyze, which checks the shipped unit file of Quirnwatch.
  systemd
  # Quirnwatch's publishing: the MQTT client library, a broker for the tests
  # and promtool, which checks the metrics page.
  libmosquitto-dev mosquitto prometheus
  # Quirnwatch's uploads to radiation maps: HTTP(S) requests.
  libcurl4-openssl-dev
  # bench/quirnwatch_syncs.sh counts Quirnwatch's syncs and writes.
  strace
  # The Debian package: its checker and the desktop-entry checker.
  lintian desktop-file-utils dpkg-dev
  # The Windows build: the MinGW-w64 cross compiler and Wine to run its tests.
  g++-mingw-w64-x86-64-posix wine64
)

# The tools for arm64 (cmake --preset arm64, scripts/test-arm64.sh): Debian's
# cross compiler, the target's libraries from its multiarch archive, and
# qemu-aarch64 to run the arm64 tests on this machine (with the C++ runtime
# of the target, as an arm64 machine has it).
ARM64_PACKAGES=(
  g++-aarch64-linux-gnu qemu-user
  libstdc++6:arm64 libsqlite3-dev:arm64 libmosquitto-dev:arm64 libcurl4-openssl-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The packages of the list that are not installed yet.
missing_of() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      printf '%s\n' "$p"
    fi
  done
}

apt_install() {
  echo "setup: installing $*"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "$@"
}

mapfile -t missing < <(missing_of "${PACKAGES[@]}")
if ((${#missing[@]})); then
  apt_install "${missing[@]}"
fi

# arm64 is an addition: where it cannot be had (no arm64 archive, no
# rights to add an architecture), the native build goes on without it.
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64 || echo "setup: cannot add the arm64 architecture"
fi
if dpkg --print-foreign-architectures | grep -qx arm64; then
  mapfile -t missing < <(missing_of "${ARM64_PACKAGES[@]}")
  if ((${#missing[@]})); then
    if ! apt_install "${missing[@]}"; then
      echo "setup: the arm64 packages could not be installed; scripts/test-arm64.sh will not work"
      # Without any arm64 package the architecture goes again, so that a
      # mirror without arm64 does not fail the next update.
      $SUDO dpkg --remove-architecture arm64 2>/dev/null || true
    fi
  fi
fi

if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: no de_DE.UTF-8 locale; its tests will be skipped"
fi

if [ "$PACKAGES_ONLY" -eq 1 ]; then
  exit 0
fi

cmake --preset "$PRESET" >/dev/null
cmake --build --preset "$PRESET"
