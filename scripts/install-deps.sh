#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (as root, or with
# sudo). Packages already present are left alone.
set -euo pipefail
packages=(cmake g++ make libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev librsvg2-bin
          valgrind clang libclang-rt-14-dev
          pkg-config groff man-db lintian dpkg-dev file gzip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
