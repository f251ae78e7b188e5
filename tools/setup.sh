#!/usr/bin/env bash
# Installs what building and testing the modules needs on Debian 12, skipping what is
# already there. Runs without a terminal: apt is non-interactive.
set -euo pipefail

say() { printf '[setup] %s\n' "$*"; }
fail() { printf '[setup] FAILED: %s\n' "$*" >&2; exit 1; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "not root and no sudo to install packages"
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

packages=(
  cmake make pkg-config ca-certificates dpkg-dev xz-utils
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-tools
  wine wine32:i386 xvfb
  libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386 libglu1-mesa:i386
  googletest libstb-dev python3
)

missing=()
need_i386=0
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
    case "$p" in *:i386) need_i386=1 ;; esac
  fi
done

log=$(mktemp /tmp/halvex-setup.XXXXXX.log)
apt_updated=0
apt_update() {
  [ "$apt_updated" = 1 ] && return 0
  say "apt-get update"
  $SUDO apt-get update >>"$log" 2>&1 || { tail -n 20 "$log" >&2; fail "apt-get update (log: $log)"; }
  apt_updated=1
}

if [ "$need_i386" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  say "adding the i386 architecture"
  $SUDO dpkg --add-architecture i386 || fail "dpkg --add-architecture i386"
fi

# Bullet's source package and its deb-src entry are tools/bullet.sh's, when it must fetch.

if [ "${#missing[@]}" -gt 0 ]; then
  apt_update
  say "installing: ${missing[*]}"
  $SUDO apt-get install -y --no-install-recommends -o Dpkg::Use-Pty=0 "${missing[@]}" \
    >>"$log" 2>&1 || { tail -n 30 "$log" >&2; fail "apt-get install (log: $log)"; }
fi
rm -f "$log"
