#!/usr/bin/env bash
# Builds Bullet (single precision, Release, static) from Debian's source package with the
# cross compiler, once: the result is cached under <build>/_deps/bullet.
# Usage: tools/bullet.sh <build-dir>
set -euo pipefail
say() { printf '[bullet] %s\n' "$*"; }
fail() { printf '[bullet] FAILED: %s\n' "$*" >&2; exit 1; }

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:?build folder}" && cd "$1" && pwd)
deps="$build/_deps/bullet"
prefix="$deps/install"
stamp="$prefix/.built"
libs=(LinearMath BulletCollision BulletDynamics ConvexDecomposition GIMPACTUtils)

if [ -f "$stamp" ]; then
  say "cached in $prefix"
  exit 0
fi

mkdir -p "$deps"
rm -rf "$deps/build"
src=$(find "$deps" -maxdepth 1 -type d -name 'bullet-3.*' | head -n 1)
if [ -z "$src" ]; then
  say "fetching Debian's source package"
  (cd "$deps" && apt-get source --download-only bullet >"$deps/fetch.log" 2>&1) \
    || { tail -n 20 "$deps/fetch.log" >&2; fail "apt-get source bullet (is there a deb-src entry?)"; }
  (cd "$deps" && dpkg-source --no-check -x bullet_*.dsc >>"$deps/fetch.log" 2>&1) \
    || { tail -n 20 "$deps/fetch.log" >&2; fail "unpacking the source package"; }
  src=$(find "$deps" -maxdepth 1 -type d -name 'bullet-3.*' | head -n 1)
fi
[ -n "$src" ] || fail "no unpacked bullet-3.* folder in $deps"
case "$src" in *bullet-3.24*) ;; *) say "warning: expected 3.24, found $(basename "$src")" ;; esac

say "configuring $(basename "$src") (Release, single precision)"
cmake -S "$top/tools/bullet" -B "$deps/build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBULLET_SRC="$src" -DCMAKE_INSTALL_PREFIX="$prefix" \
  >"$deps/configure.log" 2>&1 || { tail -n 30 "$deps/configure.log" >&2; fail "configuring Bullet"; }

say "building ${libs[*]} (a few minutes, once)"
cmake --build "$deps/build" -j "$(nproc)" >"$deps/build.log" 2>&1 \
  || { tail -n 30 "$deps/build.log" >&2; fail "building Bullet"; }
cmake --install "$deps/build" >"$deps/install.log" 2>&1 \
  || { tail -n 30 "$deps/install.log" >&2; fail "installing Bullet into $prefix"; }
for l in "${libs[@]}"; do
  [ -f "$prefix/lib/lib$l.a" ] || fail "lib$l.a was not built"
done
touch "$stamp"
say "installed into $prefix"
