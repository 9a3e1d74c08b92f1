#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (as root, or with
# sudo), then the browser tests' npm packages from their lockfile. Packages
# already present are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(cmake g++ make libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev librsvg2-bin
          valgrind clang libclang-rt-14-dev pkg-config libcpp-httplib-dev libsqlitecpp-dev chromium nodejs npm
          emscripten groff man-db lintian dpkg-dev file gzip)
# The Python module (built offline against Debian's pybind11 and numpy) and its tests.
packages+=(python3-dev python3-venv python3-setuptools python3-wheel python3-numpy python3-pybind11
           pybind11-dev python3-pytest python3-dask python3-distributed)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node and npm from elsewhere on PATH serve as well as Debian's.
command -v node >/dev/null && command -v npm >/dev/null &&
  missing=($(printf '%s\n' "${missing[@]}" | grep -vx -e nodejs -e npm || true))
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# puppeteer-core downloads no browser; the tests drive /usr/bin/chromium.
(cd web/test && npm ci --no-audit --no-fund --loglevel=error)

# The WebAssembly package's test tools, exactly as its lockfile pins them.
(cd js && npm ci --no-audit --no-fund --loglevel=error)
