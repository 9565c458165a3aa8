#!/usr/bin/env bash
# Builds the tools for arm64 (cmake --preset arm64: Debian's cross compiler,
# no Qt) and runs them on this machine under qemu's user emulation:
#   1. the core's, quirn's and Quirnwatch's test programs;
#   2. make_listings and `quirn evaluate` on the shipped listings and on
#      listings of random memories, every output (files, standard output,
#      standard error, exit status) compared byte for byte with this
#      machine's native build (build/, or build-tools/ when there is none);
#   3. the tavrix-tools package for arm64: its Depends (arm64 libraries, no
#      Qt) and its files, the unpacked quirn run under emulation.
# Every emulated run is bounded by a timeout.
#   scripts/test-arm64.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build-arm64
# No binfmt handler is needed (containers seldom have one): each program is
# started through qemu-aarch64. The dynamic loader and the libraries are
# Debian's arm64 packages in the multiarch folders (/lib/ld-linux-aarch64.so.1,
# /usr/lib/aarch64-linux-gnu), as on an arm64 machine.
QEMU=(qemu-aarch64)
# Both builds read the same zone.
export TZ=UTC

for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
    if ! command -v "$tool" >/dev/null; then
        echo "test-arm64: $tool is missing; scripts/setup.sh --packages-only installs it" >&2
        exit 1
    fi
done

started=$(date +%s)
# The test programs run here: every one of the tools' floors but those of the
# real-time tests (label slow: quirnsim, Quirnwatch and quirn as processes
# for minutes of real time, the day-long soak), which the native run has.
# Besides their minutes, they need what the emulation cannot give: the
# shipped quirn starting the arm64 quirnwatch itself (`quirn service start`
# fails there with "Exec format error"), and quirnsim started as a process
# of this machine.
# Those of the list that this tree has are built and run.
candidates=(platform_tests service_manager_tests program_options_tests serial_tests sim_tests device_tests
            evaluation_tests fuzz_evaluation_replay history_tests cli_tests watch_tests publish_tests upload_tests)
cmake --preset arm64 >/dev/null
targets=$(cmake --build --preset arm64 --target help)
TEST_PROGRAMS=()
for t in "${candidates[@]}"; do
    if grep -qx "$t: phony" <<<"$targets"; then TEST_PROGRAMS+=("$t"); fi
done
# The programs, the test programs run here, and the package's other files.
cmake --build --preset arm64 --target quirn quirnwatch quirnsim make_listings test_service tavrix_package_files \
    "${TEST_PROGRAMS[@]}"
built=$(date +%s)

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# --- 1. test programs --------------------------------------------------
# qemu emulates one process: a program it runs cannot start another arm64
# program itself (without a binfmt handler the kernel refuses it). So the
# tests start the built programs, and the supervisor its test service,
# through qemu as well (tests/support/run_program.h); this machine's own
# programs (promtool, systemd-analyze, the shell) start as they are.
TAVRIX_TEST_EMULATOR=$(command -v qemu-aarch64)
export TAVRIX_TEST_EMULATOR
# Nothing here writes the user's history.
XDG_DATA_HOME=$BUILD/test-data-home
export XDG_DATA_HOME
# Left out under emulation, each for a reason of the emulation, not of the
# code:
# - ldd cannot list an arm64 program's libraries on this machine
#   (QuirnProgram.LoadsNoQtLibrary; the package's Depends below say the same).
declare -A filters=(
    [cli_tests]="-QuirnProgram.LoadsNoQtLibrary"
)
cd "$BUILD/tests"
for t in "${TEST_PROGRAMS[@]}"; do
    filter=${filters[$t]:-*}
    args=(--gtest_brief=1 "--gtest_filter=$filter")
    # The fuzz corpus replay takes the corpus folder, not gtest's options.
    [ "$t" = fuzz_evaluation_replay ] && args=("$ROOT/tests/evaluation/fuzz/corpus")
    if TAVRIX_REGISTRY="$BUILD/tests/registry-$t.sqlite3" timeout 900 "${QEMU[@]}" "./$t" "${args[@]}" >"$t.log" 2>&1; then
        count=$(grep -o '[0-9]* tests\? from' "$t.log" | head -1 | cut -d' ' -f1 || true)
        echo "ok      $t${count:+ ($count tests)}${filters[$t]:+, without ${filters[$t]#-}}"
    else
        fail "$t under qemu-aarch64"; tail -40 "$t.log"
    fi
done
cd "$ROOT"
tested=$(date +%s)

# --- 2. make_listings and quirn evaluate, arm64 against this machine ---
if [ -f "$ROOT/build/build.ninja" ]; then
    NATIVE=$ROOT/build
else
    NATIVE=$ROOT/build-tools
    [ -f "$NATIVE/build.ninja" ] || cmake -S "$ROOT" -B "$NATIVE" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTAVRIX_DESKTOP=OFF -DTAVRIX_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$NATIVE" --target quirn make_listings >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
native() { "$NATIVE/bin/$1" "${@:2}"; }
emulated() { timeout 300 "${QEMU[@]}" "$BUILD/bin/$1" "${@:2}"; }

# The listings first: the listing builder on both machines.
SEED=20250
RANDOM_LISTINGS=24
for side in native emulated; do
    mkdir -p "$work/listings-$side"
    $side make_listings "$work/listings-$side" >/dev/null
    $side make_listings --random "$SEED" "$RANDOM_LISTINGS" "$work/listings-$side" >/dev/null
done
if diff -r "$work/listings-native" "$work/listings-emulated" >/dev/null; then
    echo "ok      make_listings: $(ls "$work/listings-native" | wc -l) listings byte-identical"
else
    fail "make_listings writes other listings under emulation"
    diff -r "$work/listings-native" "$work/listings-emulated" | head -20 || true
fi
# The shipped listings are make_listings' own.
for listing in "$ROOT"/sim/listings/*.DAT; do
    cmp -s "$listing" "$work/listings-native/$(basename "$listing")" || fail "sim/listings/$(basename "$listing") is not make_listings' output"
done

# Each listing evaluated in a folder of its own, plainly and with the traces,
# in the C locale and, where it is installed, in German (decimal comma,
# German dates).
locales=(C)
if locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then locales+=(de_DE.UTF-8); fi
evaluated=0
for listing in "$work/listings-native"/*.DAT; do
    name=$(basename "$listing")
    for loc in "${locales[@]}"; do
        for mode in plain debug; do
            # The history is tested by its own test programs; here it would
            # only be the user's, written twice.
            opts=(--no-history)
            [ "$mode" = debug ] && opts+=(--debug)
            for side in native emulated; do
                dir="$work/evaluate-$side/$loc/$mode/$name"
                mkdir -p "$dir/folder"
                cp "$listing" "$dir/folder/"
                status=0
                (cd "$dir/folder" && LC_ALL=$loc $side quirn evaluate "${opts[@]}" "$name" >"$dir/stdout" 2>"$dir/stderr") \
                    || status=$?
                echo "$status" >"$dir/status"
                # The calculation log names the time of the run in its head.
                sed -i 's/^\(Processed data - logfile from \).* for /\1(the time of the run) for /' "$dir/stdout"
            done
            a="$work/evaluate-native/$loc/$mode/$name"
            b="$work/evaluate-emulated/$loc/$mode/$name"
            if ! diff -r "$a" "$b" >/dev/null; then
                fail "quirn evaluate ${opts[*]} $name in $loc differs between amd64 and arm64"
                diff -r "$a" "$b" | head -20 || true
            elif [ "$(ls "$a/folder" | wc -l)" -le 1 ]; then
                fail "quirn evaluate ${opts[*]} $name in $loc wrote no files (status $(cat "$a/status"))"
            fi
            evaluated=$((evaluated + 1))
        done
    done
done
if [ "$failures" -eq 0 ]; then
    echo "ok      quirn evaluate: $evaluated runs (listings x locales ${locales[*]} x plain and --debug)," \
         "every file, output and status byte-identical"
fi
compared=$(date +%s)

# --- 3. the tavrix-tools package for arm64 -----------------------------
# The arm64 build's packaging makes tavrix-tools alone (no desktop programs);
# dpkg-shlibdeps finds its libraries' arm64 packages in the multiarch folders.
rm -rf "$BUILD/package"
deb=""
if cpack --config "$BUILD/CPackConfig.cmake" -B "$BUILD/package" >"$work/cpack.log" 2>&1; then
    deb=$(ls "$BUILD"/package/tavrix-tools_*_arm64.deb 2>/dev/null | head -1 || true)
else
    cat "$work/cpack.log"
fi
if [ -z "$deb" ]; then
    fail "no tavrix-tools arm64 package: $(ls "$BUILD/package" 2>/dev/null)"
else
    before=$failures
    depends=$(dpkg-deb -f "$deb" Depends)
    [ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "$deb: Architecture $(dpkg-deb -f "$deb" Architecture)"
    case "$depends" in
        *[Qq]t*) fail "$deb depends on Qt: $depends" ;;
    esac
    for lib in libc6 libsqlite3-0 libmosquitto1; do
        case "$depends" in
            *"$lib "*|*"$lib,"*|*"$lib") ;;
            *) fail "$deb: no $lib among Depends: $depends" ;;
        esac
    done
    [ "$(ls "$BUILD"/package/*.deb | wc -l)" -eq 1 ] || fail "more than tavrix-tools: $(ls "$BUILD"/package/*.deb)"
    dpkg -x "$deb" "$work/root"
    for program in quirn quirnwatch quirnsim; do
        file -b "$work/root/usr/bin/$program" | grep -q 'ARM aarch64' \
            || fail "$deb: usr/bin/$program is not an arm64 program: $(file -b "$work/root/usr/bin/$program")"
        version=$(timeout 60 "${QEMU[@]}" "$work/root/usr/bin/$program" --version 2>&1 || true)
        case "$version" in
            "$program (Tavrix suite) "*) ;;
            *) fail "the packaged $program --version under emulation: $version" ;;
        esac
    done
    [ -f "$work/root/usr/share/tavrix/listings/day_hourly.DAT" ] || fail "$deb: no example listings"
    [ -n "$(find "$work/root" -name quirnwatch.service)" ] || fail "$deb: no Quirnwatch unit"
    [ -n "$(find "$work/root" -name 60-tavrix.rules)" ] || fail "$deb: no udev rule"
    desktop=$(find "$work/root" -name 'quirn-chart' -o -name 'quirndesk*' -o -name '*.desktop' | head -3)
    [ -z "$desktop" ] || fail "$deb holds desktop files: $desktop"
    # lintian warns when run as root; that line is no finding.
    if command -v lintian >/dev/null; then
        lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 \
            || { fail "lintian on $deb"; cat "$work/lintian.log"; }
    fi
    # The packaged quirn evaluates a packaged listing as the native build does.
    mkdir -p "$work/packaged"
    cp "$work/root/usr/share/tavrix/listings/day_hourly.DAT" "$work/packaged/"
    (cd "$work/packaged" && LC_ALL=C timeout 120 "${QEMU[@]}" "$work/root/usr/bin/quirn" evaluate --no-history day_hourly.DAT >/dev/null 2>&1) \
        || fail "the packaged quirn could not evaluate day_hourly.DAT"
    diff -r "$work/packaged" "$work/evaluate-native/C/plain/day_hourly.DAT/folder" >/dev/null \
        || fail "the packaged quirn's evaluation differs from the native build's"
    if [ "$failures" -eq "$before" ]; then
        echo "ok      $(basename "$deb"): lintian clean, arm64 programs, no desktop files; Depends $depends"
    fi
fi
packaged=$(date +%s)

echo "arm64: build $((built - started)) s, tests $((tested - built)) s," \
     "evaluate comparison $((compared - tested)) s, package $((packaged - compared)) s"
if [ "$failures" -ne 0 ]; then
    echo "$failures arm64 check(s) failed"
    exit 1
fi
