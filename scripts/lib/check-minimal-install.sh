#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# CI's check that the package brings all it needs at run time: a fresh
# minimal root of RELEASE (apt and what it needs, no Mesa, no X), the
# package built in BUILD_DIR installed there with --no-install-recommends,
# which must bring Mesa's OpenGL with it, and then the end-to-end tests,
# built in BUILD_DIR, against the installed /usr/bin/proctex. FROM is the
# root BUILD_DIR lives in: / on the host, a release's root otherwise; the
# tests run at the same path in the minimal root, so BUILD_DIR may not lie
# under /tmp, which a root gets fresh. Only what the test programs
# themselves load, and Xvfb, are added for them after the package is in.
#
#   scripts/lib/check-minimal-install.sh RELEASE FROM BUILD_DIR [ARCHITECTURE]
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/release-root.sh"

release=$1
from=$2
build=$3
architecture=${4:-}
case $build in
/tmp/*)
    proctex_say "the build tree may not lie under /tmp here: $build"
    exit 2
    ;;
esac
proctex_install_missing mmdebstrap iproute2
work=$PROCTEX_BUILD_DIR/releases/$release${architecture:+-$architecture}-minimal
root=$work/root
status=0
proctex_make_root "$release" "$root" "$work/mmdebstrap.log" "$architecture" || status=$?
[ "$status" -eq 0 ] || exit "$status"

# The test programs at the path they were built for; the package where apt
# takes it (apt refuses a local package whose path has a space).
packages=("$from$build"/proctex_*_*.deb)
package=${packages[0]##*/}
tests=(end_to_end_test hostile_test)
mkdir -p "$root$build/tests/artifacts" "$root$build/tests/preload" "$root/opt/proctex"
cp "$from$build/$package" "$root/opt/proctex/"
for program in "${tests[@]}"; do
    cp "$from$build/tests/$program" "$root$build/tests/"
done
# The libraries they preload (the heap counter), where they were built.
cp "$from$build"/tests/preload/*.so "$root$build/tests/preload/" 2>/dev/null || true

# mmdebstrap leaves no package lists behind.
proctex_say "$release: installing $package alone in a minimal root, without recommends"
proctex_in_root "$root" online bash -c 'apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$1"' install "/opt/proctex/$package" \
    >"$work/install.log" 2>&1 || { tail -n 30 "$work/install.log" >&2; exit 1; }
not_installed=$(proctex_in_root "$root" offline dpkg-query -W -f='${db:Status-Status} ${Package}\n' \
    libgl1 libglx-mesa0 libgl1-mesa-dri 2>&1 | grep -v '^installed ' || true)
if [ -n "$not_installed" ]; then
    proctex_say "FAIL: the package did not bring the OpenGL that SDL opens: $not_installed"
    exit 1
fi
proctex_say "$release: the package brought libgl1, libglx-mesa0 and libgl1-mesa-dri"

# What the test programs load, found by file name in the root they were
# built in, and the X server they start.
libraries=$(for program in "${tests[@]}"; do
    chroot "$from" ldd "$build/tests/$program"
done | awk '/=> \// { print $1 }' | sort -u)
# dpkg -S names the packages that hold a file as "one, other: path".
mapfile -t for_tests < <(for library in $libraries; do
    chroot "$from" dpkg -S "*/$library" 2>/dev/null | cut -d: -f1
done | sed 's/, */\n/g' | grep . | sort -u)
proctex_in_root "$root" online env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends xvfb "${for_tests[@]}" >>"$work/install.log" 2>&1 ||
    { tail -n 30 "$work/install.log" >&2; exit 1; }

proctex_say "$release: the end-to-end tests against the installed /usr/bin/proctex, offline"
for program in "${tests[@]}"; do
    proctex_in_root "$root" offline env PROCTEX_BINARY=/usr/bin/proctex "$build/tests/$program"
done
proctex_remove_root "$root"
proctex_say "$release: PASS: installed without recommends on a minimal system, proctex opens its window"
