#!/usr/bin/env bash
# Builds Bullet (single precision, Release, static) from Debian's source package with the
# cross compiler, once: the result is cached under <build>/_deps/bullet, keyed by what
# built it (the source version, the toolchain file and compiler, the flags and
# tools/bullet/CMakeLists.txt), so a change to any of them builds it again.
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
toolchain="$top/cmake/mingw-i686.cmake"
wanted="3.24"
configure_args=(-G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release)

# apt-get source needs a deb-src entry and its index; only a fetch asks for them.
ensure_deb_src() {
  local sudo="" log
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  log=$(mktemp /tmp/halvex-bullet-src.XXXXXX.log)
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    say "adding a deb-src entry for bookworm"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      | $sudo tee /etc/apt/sources.list.d/halvex-src.sources >/dev/null
  fi
  if ! apt-cache showsrc bullet 2>/dev/null | grep -q '^Package:'; then
    say "apt-get update"
    $sudo apt-get update >>"$log" 2>&1 || { tail -n 20 "$log" >&2; fail "apt-get update (log: $log)"; }
  fi
  rm -f "$log"
}

mkdir -p "$deps"
src=$(find "$deps" -maxdepth 1 -type d -name 'bullet-*' | head -n 1)
if [ -z "$src" ]; then
  ensure_deb_src
  say "fetching Debian's source package"
  (cd "$deps" && apt-get source --download-only bullet >"$deps/fetch.log" 2>&1) \
    || { tail -n 20 "$deps/fetch.log" >&2; fail "apt-get source bullet (is there a deb-src entry?)"; }
  (cd "$deps" && dpkg-source --no-check -x bullet_*.dsc >>"$deps/fetch.log" 2>&1) \
    || { tail -n 20 "$deps/fetch.log" >&2; fail "unpacking the source package"; }
  src=$(find "$deps" -maxdepth 1 -type d -name 'bullet-*' | head -n 1)
fi
[ -n "$src" ] || fail "no unpacked bullet-* folder in $deps"
version=$(basename "$src")
version=${version#bullet-}
case "$version" in
  "$wanted" | "$wanted"+* | "$wanted".*) ;;
  *) fail "Quorvel needs Bullet $wanted, but $(basename "$src") in $deps is Bullet $version (from this release's source package, or left there: remove it to fetch again)" ;;
esac

key=$( {
  echo "bullet $version"
  cat "$toolchain" "$top/tools/bullet/CMakeLists.txt"
  printf '%s\n' "${configure_args[@]}"
  i686-w64-mingw32-g++-posix --version | head -n 1
} | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
  say "Bullet $version cached in $prefix"
  exit 0
fi
[ -f "$stamp" ] && say "built by something else than now: building again"
rm -rf "$deps/build" "$prefix"

say "configuring Bullet $version (Release, single precision)"
cmake -S "$top/tools/bullet" -B "$deps/build" "${configure_args[@]}" \
  -DBULLET_SRC="$src" -DCMAKE_INSTALL_PREFIX="$prefix" \
  >"$deps/configure.log" 2>&1 || { tail -n 30 "$deps/configure.log" >&2; fail "configuring Bullet"; }

say "building ${libs[*]} (a few minutes, once)"
cmake --build "$deps/build" -j "$(nproc)" >"$deps/build.log" 2>&1 \
  || { tail -n 30 "$deps/build.log" >&2; fail "building Bullet"; }
cmake --install "$deps/build" >"$deps/install.log" 2>&1 \
  || { tail -n 30 "$deps/install.log" >&2; fail "installing Bullet into $prefix"; }
for l in "${libs[@]}"; do
  [ -f "$prefix/lib/lib$l.a" ] || fail "lib$l.a was not built"
done
echo "$key" >"$stamp"
say "installed into $prefix"
