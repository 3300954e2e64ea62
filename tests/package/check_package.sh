#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a configured and built tree and checks it: its files,
# its dependencies, that the programs it holds start against the system's libraries,
# and what the desktop, AppStream and lintian say of it.
#   check_package.sh BUILD-DIR VERSION APP-ID
set -euo pipefail

build=$1
version=$2
app_id=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
need() { # tool, package
  command -v "$1" >/dev/null || fail "$1 is missing: scripts/install-deps installs $2"
}
need cpack cmake
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need fakeroot fakeroot
need lintian lintian
need appstreamcli appstream
need desktop-file-validate desktop-file-utils
need strings binutils

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && fakeroot cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack did not build the package"; }
deb="$work/out/varnelle_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"

# Every file the package installs, and nothing else.
expected="/usr/bin/varnelle
/usr/bin/varnelle-cli
/usr/share/applications/varnelle.desktop
/usr/share/doc/varnelle/changelog.gz
/usr/share/doc/varnelle/copyright
/usr/share/icons/hicolor/128x128/apps/varnelle.png
/usr/share/icons/hicolor/16x16/apps/varnelle.png
/usr/share/icons/hicolor/256x256/apps/varnelle.png
/usr/share/icons/hicolor/32x32/apps/varnelle.png
/usr/share/icons/hicolor/48x48/apps/varnelle.png
/usr/share/icons/hicolor/64x64/apps/varnelle.png
/usr/share/icons/hicolor/scalable/apps/varnelle.svg
/usr/share/lintian/overrides/varnelle
/usr/share/man/man1/varnelle-cli.1.gz
/usr/share/man/man1/varnelle.1.gz
/usr/share/metainfo/${app_id}.metainfo.xml
/usr/share/mime/packages/varnelle-xbe.xml
/usr/share/varnelle/"
listing=$(dpkg-deb --contents "$deb")
actual=$(echo "$listing" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }
                               $6 == "./usr/share/varnelle/" { print "/usr/share/varnelle/" }' | sort)
[ "$actual" = "$(echo "$expected" | sort)" ] ||
  fail "the package's files differ from the list:
$(diff <(echo "$expected" | sort) <(echo "$actual") || true)"
# Owned by root, as dpkg installs them.
echo "$listing" | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' ||
  fail "files not owned by root/root"

# The dependencies are the libraries the programs link, found by dpkg-shlibdeps, and
# libsecret, which the keyring library loads when it runs.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libqt6core6 libqt6widgets6 libqt6network6 libsodium23 libpoco \
               libqt6keychain1 libsecret-1-0; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the package's version is not $version"

# The programs start from the unpacked package against the system's libraries.
root="$work/root"
dpkg-deb --extract "$deb" "$root"
[ "$("$root/usr/bin/varnelle-cli" --version)" = "varnelle-cli $version" ] ||
  fail "varnelle-cli --version did not say varnelle-cli $version"
[ "$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/varnelle" --version)" = "varnelle $version" ] ||
  fail "varnelle --version did not say varnelle $version"
zcat "$root/usr/share/man/man1/varnelle-cli.1.gz" | grep -q 'console\\-list' ||
  fail "the man page of varnelle-cli does not show its commands"

# The licence is one: GPL-3.0-or-later in the copyright file and the AppStream data.
grep -qx 'License: GPL-3+' "$root/usr/share/doc/varnelle/copyright" ||
  fail "the copyright file does not give the GPL-3+ licence"
grep -qF '<project_license>GPL-3.0-or-later</project_license>' \
  "$root/usr/share/metainfo/${app_id}.metainfo.xml" ||
  fail "the metainfo names another licence than GPL-3.0-or-later"

# The developers' address is one: the package's maintainer, the copyright file, the
# AppStream contact and the About box's mail link.
contact=$(dpkg-deb --field "$deb" Maintainer | sed -n 's/.*<\(.*\)>.*/\1/p')
[ -n "$contact" ] || fail "the package names no maintainer address"
grep -qF "Upstream-Contact: The Varnelle developers <$contact>" "$root/usr/share/doc/varnelle/copyright" ||
  fail "the copyright file names another contact than $contact"
grep -qF "<update_contact>$contact</update_contact>" "$root/usr/share/metainfo/${app_id}.metainfo.xml" ||
  fail "the metainfo names another contact than $contact"
# (The program holds its texts as UTF-16.)
strings -e l "$root/usr/bin/varnelle" | grep -F "$contact" >/dev/null ||
  fail "the About box does not offer $contact"

# What the desktop and the software centres read.
desktop-file-validate "$root/usr/share/applications/varnelle.desktop" ||
  fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/${app_id}.metainfo.xml" ||
  fail "appstreamcli rejects the metainfo"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/${app_id}.metainfo.xml" ||
  fail "the metainfo has no release $version"

# lintian: no errors, no warnings (those that are wrong here are overridden with a reason).
lintian --fail-on error,warning --suppress-tags-from-file /dev/null "$deb" ||
  fail "lintian reports errors or warnings"
echo "package $(basename "$deb") checked"
