#!/usr/bin/env bash
# Installs the Debian packages (as root, or with sudo) and the npm packages
# (from their lockfiles) of the groups named on the command line. Packages
# already present are left alone.
#
#   scripts/install-deps.sh [GROUP...]
#
#   build    compile the libraries and the programs, and run them
#   test     the unit and end-to-end tests, valgrind, the sanitizers, the fuzzers
#   web      the drawing page's tests in chromium (npm ci in web/test)
#   wasm     the WebAssembly package and its tests (npm ci in js)
#   python   the Python module and its tests
#   package  the manual pages, the Debian packages and lintian
#   all      every group above; also what no group names means
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A group_packages=(
  [build]="cmake g++ make pkg-config libcli11-dev nlohmann-json3-dev libboost-dev libsqlitecpp-dev gzip"
  [test]="libgtest-dev libcpp-httplib-dev libbenchmark-dev librsvg2-bin groff man-db valgrind clang libclang-rt-14-dev wrk"
  [web]="chromium nodejs npm"
  [wasm]="emscripten chromium nodejs npm"
  # Built offline against Debian's pybind11 and numpy.
  [python]="python3-dev python3-venv python3-setuptools python3-wheel python3-numpy python3-pybind11
            pybind11-dev python3-pytest python3-dask python3-distributed"
  [package]="groff man-db lintian dpkg-dev file gzip"
)
all_groups=(build test web wasm python package)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(all)
selected=()
for g in "${groups[@]}"; do
  if [ "$g" = all ]; then
    selected+=("${all_groups[@]}")
  elif [ -n "${group_packages[$g]+set}" ]; then
    selected+=("$g")
  else
    echo "install-deps: unknown group '$g'; the groups are: ${all_groups[*]} all" >&2
    exit 2
  fi
done
# Every other group builds the libraries first.
selected=(build "${selected[@]}")

wants() { printf '%s\n' "${selected[@]}" | grep -qx "$1"; }

packages=()
for g in $(printf '%s\n' "${selected[@]}" | sort -u); do
  packages+=(${group_packages[$g]})
done
missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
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

# npm ci once per folder: not again while node_modules was installed from
# the same lockfile (the copy kept beside it says which).
npm_ci() {
  cmp -s "$1/package-lock.json" "$1/node_modules/.installed-lock.json" 2>/dev/null && return
  (cd "$1" && npm ci --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.installed-lock.json)
}
# puppeteer-core downloads no browser; the tests drive /usr/bin/chromium.
if wants web; then npm_ci web/test; fi
# The WebAssembly package's test tools, exactly as its lockfile pins them.
if wants wasm; then npm_ci js; fi
