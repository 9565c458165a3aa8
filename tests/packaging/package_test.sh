#!/bin/sh
# The two Debian packages, made from this build and unpacked into temp
# folders (never installed on the machine): tavrix-tools alone must run
# without any desktop library, tavrix on top of it; their programs run from
# there, the desktop entries, user unit, udev rule, man pages and tools'
# maintainer script are checked, and lintian finds no error or warning.
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -eu
build=$1
source=$2
version=$3

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrix-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; }

# 1. The packages, from the installed files of this build, and their control
# fields: the Debian version is the suite's with a package revision.
cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack"; }
tools=$(ls "$tmp"/out/tavrix-tools_*.deb)
desk=$(ls "$tmp"/out/tavrix_*.deb)
debversion=$(dpkg-deb -f "$tools" Version)
case $debversion in "$version"-[0-9]*) ;; *) fail "tavrix-tools' version $debversion is not $version-REVISION" ;; esac
[ "$(dpkg-deb -f "$desk" Version)" = "$debversion" ] || fail "the packages' versions differ"
field() { dpkg-deb -f "$1" "$2"; }
if field "$tools" Depends | grep -Eiq 'qt|libx|libgl|xdg-utils'; then
    fail "tavrix-tools depends on desktop libraries: $(field "$tools" Depends)"
fi
field "$tools" Depends | grep -q 'libc6' || fail "tavrix-tools' Depends are not computed: $(field "$tools" Depends)"
field "$desk" Depends | grep -q 'libqt6widgets6' || fail "tavrix's Depends do not name the Qt libraries: $(field "$desk" Depends)"
field "$desk" Depends | grep -Fq "tavrix-tools (= $debversion)" \
    || fail "tavrix does not depend on its tavrix-tools: $(field "$desk" Depends)"
# The single package tavrix of earlier versions held tavrix-tools' files.
for relation in Replaces Breaks; do
    [ "$(field "$tools" $relation)" = "tavrix (<< $debversion)" ] || fail "tavrix-tools' $relation: $(field "$tools" $relation)"
done
# No file in both packages.
dpkg-deb -c "$tools" | awk '$1 !~ /^d/ {print $6}' | sort >"$tmp/tools.files"
dpkg-deb -c "$desk" | awk '$1 !~ /^d/ {print $6}' | sort >"$tmp/desk.files"
[ -z "$(comm -12 "$tmp/tools.files" "$tmp/desk.files")" ] || fail "files in both packages: $(comm -12 "$tmp/tools.files" "$tmp/desk.files")"

# 2. tavrix-tools alone: its programs run, and none loads a Qt library.
troot=$tmp/tools-root
dpkg -x "$tools" "$troot"
for program in quirn quirnsim quirnwatch; do
    [ -x "$troot/usr/bin/$program" ] || fail "tavrix-tools: /usr/bin/$program missing"
    [ "$("$troot/usr/bin/$program" --version | head -n 1)" = "$program (Tavrix suite) $version" ] || fail "$program --version"
    "$troot/usr/bin/$program" --help | grep -q "^Usage: $program" || fail "$program --help"
    if ldd "$troot/usr/bin/$program" | grep -i 'qt'; then fail "$program loads Qt"; fi
done
for program in quirndesk quirnpanel quirnsetup; do
    [ ! -e "$troot/usr/bin/$program" ] || fail "tavrix-tools holds $program"
done
mkdir "$tmp/work"
cp "$troot/usr/share/tavrix/listings/day_hourly.DAT" "$tmp/work/"
(cd "$tmp/work" && TAVRIX_REGISTRY="$tmp/registry.sqlite3" "$troot/usr/bin/quirn" evaluate day_hourly.DAT >"$tmp/evaluate.log" 2>&1) \
    || { cat "$tmp/evaluate.log" >&2; fail "quirn evaluate on the shipped listing"; }
[ -s "$tmp/work/Quirn.txt" ] || fail "quirn evaluate wrote no report"
# Without the desktop package quirn chart says in one line where to get it.
if "$troot/usr/bin/quirn" chart day_hourly.DAT chart.png >"$tmp/nochart.out" 2>"$tmp/nochart.err"; then
    fail "quirn chart without the desktop package succeeded"
fi
[ "$(wc -l <"$tmp/nochart.err")" -eq 1 ] && grep -q 'sudo apt install tavrix$' "$tmp/nochart.err" \
    || fail "quirn chart without the desktop package: $(cat "$tmp/nochart.err")"

# 3. tavrix-tools' maintainer script: a POSIX shell script that never fails
# the installation and ends with the line on the user unit. Here there is
# no udevadm on the PATH (a container's case); then a udevadm that fails,
# which the script calls only where udev runs (/run/udev).
dpkg-deb -e "$tools" "$tmp/control"
postinst=$tmp/control/postinst
[ "$(head -n 1 "$postinst")" = "#!/bin/sh" ] || fail "postinst is no /bin/sh script"
sh -n "$postinst" || fail "postinst syntax"
mkdir "$tmp/nobin" "$tmp/failbin"
unit_line="tavrix-tools: to log an online detector around the clock, run as your user: systemctl --user enable --now quirnwatch.service"
PATH="$tmp/nobin" /bin/sh "$postinst" configure >"$tmp/postinst.out" 2>&1 || { cat "$tmp/postinst.out" >&2; fail "postinst without udev"; }
[ "$(cat "$tmp/postinst.out")" = "$unit_line" ] || fail "postinst without udev said: $(cat "$tmp/postinst.out")"
printf '#!/bin/sh\necho "$*" >>"%s"\nexit 1\n' "$tmp/udevadm.calls" >"$tmp/failbin/udevadm"
chmod +x "$tmp/failbin/udevadm"
PATH="$tmp/failbin:/usr/bin:/bin" /bin/sh "$postinst" configure >"$tmp/postinst.out" 2>&1 \
    || { cat "$tmp/postinst.out" >&2; fail "postinst with a failing udevadm"; }
[ "$(cat "$tmp/postinst.out")" = "$unit_line" ] || fail "postinst with a failing udevadm said: $(cat "$tmp/postinst.out")"
if [ -d /run/udev ]; then
    grep -q '^control --reload-rules$' "$tmp/udevadm.calls" || fail "postinst did not reload the rules"
    grep -q 'trigger --action=add --subsystem-match=usb --property-match=PRODUCT=403/d678/\*' "$tmp/udevadm.calls" \
        || fail "postinst did not trigger the cable"
    grep -q 'trigger --action=change --subsystem-match=tty --property-match=ID_VENDOR_ID=0403' "$tmp/udevadm.calls" \
        || fail "postinst did not trigger the cable's port"
else
    [ ! -e "$tmp/udevadm.calls" ] || fail "postinst called udevadm without udev running: $(cat "$tmp/udevadm.calls")"
fi
PATH="$tmp/nobin" /bin/sh "$postinst" abort-upgrade >"$tmp/postinst.out" 2>&1 || fail "postinst abort-upgrade"
[ ! -s "$tmp/postinst.out" ] || fail "postinst abort-upgrade said: $(cat "$tmp/postinst.out")"

# 4. Both packages together, as installed: the desktop programs and quirn
# chart, which runs the drawing program from tavrix's libexec folder.
root=$tmp/root
dpkg -x "$tools" "$root"
dpkg -x "$desk" "$root"
for program in quirndesk quirnpanel quirnsetup; do
    [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program missing"
    [ "$("$root/usr/bin/$program" --version | head -n 1)" = "$program (Tavrix suite) $version" ] || fail "$program --version"
    "$root/usr/bin/$program" --help | grep -q "^Usage: $program" || fail "$program --help"
done
chart=$root/usr/libexec/tavrix/quirn-chart
[ -x "$chart" ] || fail "/usr/libexec/tavrix/quirn-chart missing"
[ "$("$root/usr/bin/quirn" chart --version | head -n 1)" = "quirn-chart (Tavrix suite) $version" ] \
    || fail "quirn chart does not run /usr/libexec/tavrix/quirn-chart"
(cd "$tmp/work" && "$root/usr/bin/quirn" chart --2d day_hourly.DAT chart.png >"$tmp/chart.log" 2>&1) \
    || { cat "$tmp/chart.log" >&2; fail "quirn chart on the shipped listing"; }
[ -s "$tmp/work/chart.png" ] || fail "quirn chart wrote no picture"

# 5. Desktop entries (the package's, and those of programs built elsewhere) and icons.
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

# 6. The user unit. systemd-analyze checks that the program exists, so it
# verifies a copy that names the unpacked program; the user manager it
# simulates wants a runtime folder of its own.
unit=$troot/usr/lib/systemd/user/quirnwatch.service
[ -f "$unit" ] || fail "user unit missing"
grep -q '^ExecStart=/usr/bin/quirnwatch --service$' "$unit" || fail "ExecStart of the unit"
if command -v systemd-analyze >/dev/null 2>&1; then
    mkdir -m 700 "$tmp/runtime" "$tmp/unit"
    sed "s#^ExecStart=/usr/bin/#ExecStart=$troot/usr/bin/#" "$unit" >"$tmp/unit/quirnwatch.service"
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

# 7. The udev rule: udevadm verify where it exists (systemd 254 on), else
# the project's own reading of the rule syntax.
rules=$troot/usr/lib/udev/rules.d/60-tavrix.rules
[ -f "$rules" ] || fail "udev rule missing"
if command -v udevadm >/dev/null 2>&1 && udevadm verify --help >/dev/null 2>&1; then
    udevadm verify --no-style "$rules" || fail "udevadm verify"
else
    python3 "$source/tests/packaging/check_udev_rules.py" "$rules" || fail "udev rule syntax"
fi
grep -q 'TAG+="uaccess"' "$rules" || fail "the rule gives no access to the logged-in user"
grep -q 'new_id}="0403 d678"' "$rules" || fail "the rule does not give the driver the cable's id"
grep -q 'SYMLINK+="tavrix-\$attr{serial}"' "$rules" || fail "the rule makes no link by serial"

# 8. Man pages, each in the package of its program, and each package's
# copyright and changelog.
for page in quirn quirnsim quirnwatch; do
    gzip -dc "$troot/usr/share/man/man1/$page.1.gz" | grep -q '^\.SH NAME' || fail "man page of $page"
done
for page in quirndesk quirnpanel quirnsetup; do
    gzip -dc "$root/usr/share/man/man1/$page.1.gz" | grep -q '^\.SH NAME' || fail "man page of $page"
    [ ! -e "$troot/usr/share/man/man1/$page.1.gz" ] || fail "tavrix-tools holds the man page of $page"
done
for package in tavrix-tools tavrix; do
    [ -s "$root/usr/share/doc/$package/copyright" ] || fail "$package has no copyright"
    gzip -dc "$root/usr/share/doc/$package/changelog.Debian.gz" | head -n 1 | grep -Fq "($debversion)" \
        || fail "$package's changelog does not begin with $debversion"
done

# 9. lintian: no errors and no warnings (it warns as root; that line is
# not a finding).
if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error,warning "$tools" "$desk" >"$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log" >&2; fail "lintian"; }
else
    skip "lintian is not installed"
fi
echo "package test passed: $(basename "$tools") $(basename "$desk")"
