#!/usr/bin/env bash
# Builds the Debian package kelvane_VERSION_amd64.deb into build-package/
# and runs lintian on it when lintian is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/tools/packages.sh"
kv_need_packages build
build="$root/build-package"  # the preset "package" of CMakePresets.json
cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc 2>/dev/null || echo 2)"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/package/kelvane_*_amd64.deb)
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb"
fi
echo "$deb"
