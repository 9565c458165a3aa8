#!/bin/sh
# The Debian package, made from this build and unpacked into a temp folder
# (never installed on the machine): its programs run from there, its
# desktop entries, user unit, udev rule and man pages are checked, and
# lintian finds no error in it.
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -eu
build=$1
source=$2
version=$3

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrix-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; }

# 1. The package, from the installed files of this build.
cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$tmp"/out/tavrix_*.deb)
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "Depends does not name the Qt libraries: $(dpkg-deb -f "$deb" Depends)"
root=$tmp/root
dpkg -x "$deb" "$root"

# 2. The programs, from the unpacked tree.
for program in quirn quirndesk quirnpanel quirnsetup quirnsim quirnwatch; do
    [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program missing"
    [ "$("$root/usr/bin/$program" --version | head -n 1)" = "$program (Tavrix suite) $version" ] || fail "$program --version"
    "$root/usr/bin/$program" --help | grep -q "^Usage: $program" || fail "$program --help"
done
mkdir "$tmp/work"
cp "$root/usr/share/tavrix/listings/day_hourly.DAT" "$tmp/work/"
(cd "$tmp/work" && TAVRIX_REGISTRY="$tmp/registry.sqlite3" "$root/usr/bin/quirn" evaluate day_hourly.DAT >"$tmp/evaluate.log" 2>&1) \
    || { cat "$tmp/evaluate.log" >&2; fail "quirn evaluate on the shipped listing"; }
[ -s "$tmp/work/Quirn.txt" ] || fail "quirn evaluate wrote no report"
# quirn chart: quirn runs the drawing program from its libexec folder.
chart=$root/usr/libexec/tavrix/quirn-chart
[ -x "$chart" ] || fail "/usr/libexec/tavrix/quirn-chart missing"
[ "$("$root/usr/bin/quirn" chart --version | head -n 1)" = "quirn-chart (Tavrix suite) $version" ] \
    || fail "quirn chart does not run /usr/libexec/tavrix/quirn-chart"
(cd "$tmp/work" && "$root/usr/bin/quirn" chart --2d day_hourly.DAT chart.png >"$tmp/chart.log" 2>&1) \
    || { cat "$tmp/chart.log" >&2; fail "quirn chart on the shipped listing"; }
[ -s "$tmp/work/chart.png" ] || fail "quirn chart wrote no picture"

# 3. Desktop entries (the package's, and those of programs built elsewhere) and icons.
desktop-file-validate "$root"/usr/share/applications/*.desktop "$source"/packaging/desktop/*.desktop \
    || fail "desktop-file-validate"
grep -q '^Exec=quirndesk --desktop$' "$root/usr/share/applications/quirndesk.desktop" || fail "Quirndesk's entry"
for app in quirndesk quirnpanel quirnsetup; do
    [ -s "$root/usr/share/applications/$app.desktop" ] || fail "$app has no desktop entry"
    for size in 16 24 32 48 64 128 256; do
        [ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png" ] || fail "$app icon $size"
    done
    [ -s "$root/usr/share/icons/hicolor/scalable/apps/$app.svg" ] || fail "$app scalable icon"
done

# 4. The user unit. systemd-analyze checks that the program exists, so it
# verifies a copy that names the unpacked program; the user manager it
# simulates wants a runtime folder of its own.
unit=$root/usr/lib/systemd/user/quirnwatch.service
[ -f "$unit" ] || fail "user unit missing"
grep -q '^ExecStart=/usr/bin/quirnwatch --service$' "$unit" || fail "ExecStart of the unit"
if command -v systemd-analyze >/dev/null 2>&1; then
    mkdir -m 700 "$tmp/runtime" "$tmp/unit"
    sed "s#^ExecStart=/usr/bin/#ExecStart=$root/usr/bin/#" "$unit" >"$tmp/unit/quirnwatch.service"
    if XDG_RUNTIME_DIR="$tmp/runtime" systemd-analyze --man=no verify --user "$tmp/unit/quirnwatch.service" \
            >"$tmp/verify.log" 2>&1; then
        if grep -Ei 'ignoring|unknown|failed|invalid' "$tmp/verify.log" >&2; then fail "systemd-analyze verify"; fi
    elif grep -q 'Failed to initialize manager\|Failed to lookup RuntimeDirectory' "$tmp/verify.log"; then
        skip "systemd-analyze verify: no user manager can be simulated here: $(head -n 1 "$tmp/verify.log")"
    else
        cat "$tmp/verify.log" >&2
        fail "systemd-analyze verify"
    fi
else
    skip "systemd-analyze verify: systemd-analyze is not installed"
fi

# 5. The udev rule: udevadm verify where it exists (systemd 254 on), else
# the project's own reading of the rule syntax.
rules=$root/usr/lib/udev/rules.d/60-tavrix.rules
[ -f "$rules" ] || fail "udev rule missing"
if command -v udevadm >/dev/null 2>&1 && udevadm verify --help >/dev/null 2>&1; then
    udevadm verify --no-style "$rules" || fail "udevadm verify"
else
    python3 "$source/tests/packaging/check_udev_rules.py" "$rules" || fail "udev rule syntax"
fi
grep -q 'TAG+="uaccess"' "$rules" || fail "the rule gives no access to the logged-in user"
grep -q 'new_id}="0403 d678"' "$rules" || fail "the rule does not give the driver the cable's id"
grep -q 'SYMLINK+="tavrix-\$attr{serial}"' "$rules" || fail "the rule makes no link by serial"

# 6. Man pages.
for page in quirn quirndesk quirnpanel quirnsetup quirnsim quirnwatch; do
    gzip -dc "$root/usr/share/man/man1/$page.1.gz" | grep -q '^\.SH NAME' || fail "man page of $page"
done

# 7. lintian: no errors and no warnings (it warns as root; that line is
# not a finding).
if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log" >&2; fail "lintian"; }
else
    skip "lintian is not installed"
fi
echo "package test passed: $(basename "$deb")"
