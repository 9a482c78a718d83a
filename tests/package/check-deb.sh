#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a temporary root
# and checks what a user gets: exactly the files that belong to the tool, Qt 6
# runtime packages and the SQLite driver Qt loads at run time among the
# dependencies, a valid desktop entry that starts an installed program with an
# installed icon, readable man pages, installed programs that run, and no
# error or warning from lintian, Debian's own package check. Every fault is
# reported, not just the first.
#   check-deb.sh BUILD_DIR VERSION
set -euo pipefail

build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
shopt -s nullglob
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    cat "$work/cpack.log"
    echo "FAIL: expected one .deb, got ${#debs[@]}"
    exit 1
fi
deb=${debs[0]}
root=$work/root
dpkg-deb -x "$deb" "$root"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

package=$(dpkg-deb -f "$deb" Package)
[ "$package" = krn-pp ] || fail "package name is '$package'"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"
[ "$(basename "$deb")" = "krn-pp_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "file name $(basename "$deb") is not Debian's"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6sql6-sqlite libqt6sql6-psql \
    libxlsxwriter4; do
    [[ ", $depends," =~ ,\ $library[\ ,] ]] || fail "Depends lacks $library: $depends"
done

expected=(
    lib/systemd/system/krn-pp-station@.service
    usr/bin/krn-pp
    usr/bin/krn-sim
    usr/bin/krn_pp
    usr/bin/krn_station
    usr/lib/krn-pp/modules/libkrn_pp_protokoll.so
    usr/share/applications/krn_pp.desktop
    usr/share/applications/krn_station.desktop
    usr/share/doc/krn-pp/changelog.gz
    usr/share/doc/krn-pp/copyright
    usr/share/icons/hicolor/scalable/apps/krn_pp.svg
    usr/share/man/man1/krn-pp.1.gz
    usr/share/man/man1/krn-sim.1.gz
    usr/share/man/man1/krn_pp.1.gz
    usr/share/man/man1/krn_station.1.gz
)
installed=$(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort)
for file in "${expected[@]}"; do
    grep -qxF "$file" <<<"$installed" || fail "$file is not installed"
done
for file in $installed; do
    [[ " ${expected[*]} " == *" $file "* ]] || fail "$file does not belong in the package"
done

for binary in "$root"/usr/bin/{krn-pp,krn-sim,krn_pp,krn_station} "$root"/usr/lib/krn-pp/modules/libkrn_pp_protokoll.so; do
    program=${binary#"$root"/}
    [ -f "$binary" ] || continue
    [[ $program == *.so ]] || [ -x "$binary" ] || fail "$program is not executable"
    libraries=$(ldd "$binary")
    [[ $libraries != *"not found"* ]] || fail "$program misses libraries: $libraries"
done

# The window tool starts without what only "Protokoll" or a server needs;
# the module brings the chart and workbook libraries when the window opens.
if [ -f "$root/usr/bin/krn_pp" ]; then
    needed=$(readelf -d "$root/usr/bin/krn_pp" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for library in libpq libQt6Charts libQt6OpenGL libxlsxwriter; do
        if grep -q "^$library\." <<<"$needed"; then fail "krn_pp loads $library at start"; fi
    done
fi

for desktop in "$root"/usr/share/applications/{krn_pp,krn_station}.desktop; do
    [ -f "$desktop" ] || continue
    desktop-file-validate "$desktop" || fail "$(basename "$desktop") is not valid"
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [ -x "$root/usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not an installed program"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
        fail "Icon=$icon is not an installed icon"
done
# The station has a menu entry of its own, not the window tool's.
grep -qx 'Name=KRN-11-Station' "$root/usr/share/applications/krn_station.desktop" 2>/dev/null ||
    fail "the station's desktop entry is not named KRN-11-Station"

icon_file=$root/usr/share/icons/hicolor/scalable/apps/krn_pp.svg
if [ -f "$icon_file" ]; then
    grep -q '<svg[^>]*xmlns="http://www.w3.org/2000/svg"' "$icon_file" || fail "icon is not SVG"
fi

man_page=$root/usr/share/man/man1/krn-pp.1.gz
if [ -f "$man_page" ]; then
    if page=$(zcat "$man_page"); then
        for section in NAME ÜBERSICHT BESCHREIBUNG BEFEHLE OPTIONEN EXIT-STATUS UMGEBUNG BEISPIELE; do
            grep -qx "\.SH $section" <<<"$page" || fail "man page lacks $section"
        done
        grep -qx "\.TH KRN-PP 1 .*\"KRN_PP $version\".*" <<<"$page" ||
            fail "man page does not name version $version"
    else
        fail "man page is not gzipped"
    fi
fi

if [ -x "$root/usr/bin/krn-pp" ]; then
    if help=$("$root/usr/bin/krn-pp" --help 2>"$work/help.err"); then
        for command in identify read write list service; do
            grep -qw "$command" <<<"$help" || fail "krn-pp --help does not name $command"
        done
    else
        fail "krn-pp --help ended with $?: $(cat "$work/help.err")"
    fi
fi
if [ -x "$root/usr/bin/krn-sim" ]; then
    "$root/usr/bin/krn-sim" --help >/dev/null 2>&1 || fail "krn-sim --help does not run"
fi

for page in krn_pp krn_station krn-sim; do
    manual=$root/usr/share/man/man1/$page.1.gz
    [ -f "$manual" ] || continue
    zcat "$manual" | grep -q "^\.TH .*\"KRN_PP $version\"" || fail "$page's man page does not name version $version"
done

unit=$root/lib/systemd/system/krn-pp-station@.service
if [ -f "$unit" ]; then
    grep -qx 'ExecStart=/usr/bin/krn-pp station /etc/krn-pp/%i.ini' "$unit" ||
        fail "the station unit does not run krn-pp station"
    # Verified against this machine's units, with the program as unpacked.
    sed "s|/usr/bin/krn-pp|$root/usr/bin/krn-pp|" "$unit" >"$work/krn-pp-station@linie3.service"
    systemd-analyze verify --man=no "$work/krn-pp-station@linie3.service" >"$work/unit.log" 2>&1 ||
        { cat "$work/unit.log"; fail "the station unit does not verify"; }
fi

# Root gets a word of advice from lintian on every run; it is no finding.
if ! lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
    grep -v 'running with root privileges' "$work/lintian.log"
    fail "lintian reports errors or warnings"
fi

if [ $failures -ne 0 ]; then
    echo "$failures fault(s) in $(basename "$deb")"
    exit 1
fi
echo "$(basename "$deb"): $(wc -l <<<"$installed") files, Depends: $depends"
