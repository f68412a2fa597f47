#!/bin/bash
# The CI action's first step: installs lintrove-cli.
#
#   LINTROVE_PACKAGE         a lintrove-cli .deb: a path, or the https:// address
#                            of a release asset; empty: the package built from
#                            the action's own tree
#   LINTROVE_PACKAGE_SHA256  the SHA-256 of the package at an address (required
#                            then: nothing downloaded is installed unchecked)
#   LINTROVE_PACKAGE_DIR     where packages are built and kept between runs
#   LINTROVE_SOURCE          the action's tree
#   LINTROVE_BUILD_DIR       a configured build of that tree to package from
#                            (optional; else one is made in LINTROVE_PACKAGE_DIR)
#   LINTROVE_INSTALL_ROOT    unpack into this folder instead of installing for
#                            the whole system, after apt-get's simulation has
#                            shown that the package's dependencies can be met
#
# Prints the path of the installed lintrove-cli to $GITHUB_OUTPUT as
# "program", and adds its folder to $GITHUB_PATH.
set -euo pipefail

die() { echo "lintrove action: $*" >&2; exit 2; }

sudo_() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

pkgdir=${LINTROVE_PACKAGE_DIR:?LINTROVE_PACKAGE_DIR is not set}
mkdir -p "$pkgdir"
package=${LINTROVE_PACKAGE:-}

# The package of the tree: made once, then taken from the kept folder.
build_package() {
  local source=${LINTROVE_SOURCE:?LINTROVE_SOURCE is not set}
  local build=${LINTROVE_BUILD_DIR:-}
  if [ -z "$build" ] || [ ! -f "$build/CPackConfig.cmake" ]; then
    build=$pkgdir/build
    local need=()
    for p in build-essential cmake ninja-build pkg-config dpkg-dev file libcurl4-openssl-dev libsodium-dev libx11-dev; do
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || need+=("$p")
    done
    if [ ${#need[@]} -gt 0 ]; then
      sudo_ apt-get update -q
      sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
    fi
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLINTROVE_GUI=OFF -DLINTROVE_TESTS=OFF -DLINTROVE_BENCH=OFF >/dev/null
    cmake --build "$build" --target lintrove-cli
  fi
  rm -rf "$pkgdir/out"
  cpack --config "$build/CPackConfig.cmake" -B "$pkgdir/out" >/dev/null
  find "$pkgdir/out" -maxdepth 1 -name 'lintrove-cli_*.deb' -exec mv {} "$pkgdir/" \;
  rm -rf "$pkgdir/out"
  # Only the package is kept between runs, not the build it came from.
  [ "$build" != "$pkgdir/build" ] || rm -rf "$build"
}

case "$package" in
  "")
    deb=$(find "$pkgdir" -maxdepth 1 -name 'lintrove-cli_*.deb' | sort | tail -n 1)
    if [ -z "$deb" ]; then
      build_package
      deb=$(find "$pkgdir" -maxdepth 1 -name 'lintrove-cli_*.deb' | sort | tail -n 1)
    fi
    [ -n "$deb" ] || die "no lintrove-cli package was built"
    ;;
  https://*)
    [ -n "${LINTROVE_PACKAGE_SHA256:-}" ] || die "package-sha256 is needed to install a package from $package"
    deb=$pkgdir/lintrove-cli-download.deb
    curl -fsSL --proto '=https' --retry 3 -o "$deb" "$package"
    echo "${LINTROVE_PACKAGE_SHA256}  $deb" | sha256sum --check --status ||
      { rm -f "$deb"; die "the package at $package does not have the SHA-256 given"; }
    ;;
  *://*)
    die "a package address must be https://: $package"
    ;;
  *)
    deb=$(realpath -e -- "$package") || die "no package at $package"
    ;;
esac

[ "$(dpkg-deb -f "$deb" Package)" = lintrove-cli ] || die "$deb is not the lintrove-cli package"

root=${LINTROVE_INSTALL_ROOT:-}
if [ -n "$root" ]; then
  apt-get -s -q install "$deb" >/dev/null || die "the dependencies of $deb cannot be met"
  mkdir -p "$root"
  dpkg-deb -x "$deb" "$root"
  program=$root/usr/bin/lintrove-cli
else
  sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb"
  program=/usr/bin/lintrove-cli
fi
"$program" --version
[ -z "${GITHUB_OUTPUT:-}" ] || echo "program=$program" >> "$GITHUB_OUTPUT"
[ -z "${GITHUB_PATH:-}" ] || dirname "$program" >> "$GITHUB_PATH"
