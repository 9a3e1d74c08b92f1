#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (as root, or with
# sudo). Packages already present are left alone.
set -euo pipefail
packages=(cmake g++ make libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev librsvg2-bin
          valgrind clang libclang-rt-14-dev
          emscripten nodejs chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Some builds of node bring npm along, and Debian's npm package conflicts with them.
command -v npm > /dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The JavaScript package's test tools, exactly as its lockfile pins them.
(cd "$(dirname "$0")/../js" && npm ci --no-audit --no-fund --loglevel=error)
