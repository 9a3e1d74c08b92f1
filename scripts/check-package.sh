#!/usr/bin/env bash
# Checks what vantrel ships: the manual pages render without warnings, and
# the Debian packages (made by cpack from a release build with Debian's
# hardening flags, in build-deb/) hold what they should, pass lintian without
# errors or warnings, resolve their dependencies, and run; and a build with
# shared libraries (build-shared/) passes every test, so that the libraries
# export all that the public headers declare.
#
#   scripts/check-package.sh [--install]
#
# With --install the package is also
# installed with apt-get, run from /usr/bin and removed again (for a
# throw-away machine such as CI; it uses sudo when not root). The install into a fresh
# prefix and the consumer builds are a CTest test of every normal build
# (installed_package_consumer).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-deb
install=0
[ "${1:-}" = --install ] && install=1
jobs=${JOBS:-$(nproc)}

echo "== manual pages"
for page in man/*.1; do
  warnings=$( { groff -ww -z -man "$page"; LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >/dev/null; } 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page: $warnings"
    exit 1
  fi
done

echo "== release build and cpack -G DEB in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DVANTREL_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" \
  -DCMAKE_SHARED_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
programs=$(ls "$build"/vantrel_*.deb)
development=$(ls "$build"/libvantrel-dev_*.deb)

echo "== dpkg-deb --info and --contents"
# expect_files DEB PATH...: every PATH (a grep -E pattern) is in DEB.
expect_files() {
  local deb=$1 contents path
  shift
  contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for path in "$@"; do
    grep -qE "^\./$path\$" <<<"$contents" || { echo "$deb lacks $path"; exit 1; }
  done
}
for deb in "$programs" "$development"; do
  dpkg-deb --field "$deb" Package Version Architecture Depends Installed-Size
  dpkg-deb --contents "$deb" | awk '{print "  " $1, $6}'
done
expect_files "$programs" usr/bin/vantrel usr/bin/vantrel-tool usr/bin/make-labelled-strokes \
  usr/share/man/man1/vantrel.1.gz usr/share/man/man1/vantrel-tool.1.gz \
  usr/share/man/man1/make-labelled-strokes.1.gz usr/share/bash-completion/completions/vantrel-tool \
  usr/share/doc/vantrel/copyright usr/share/doc/vantrel/changelog.gz usr/share/doc/vantrel/README.md \
  usr/share/doc/vantrel/examples/dict.txt usr/share/doc/vantrel/examples/strokes.jsonl \
  usr/share/doc/vantrel/examples/labelled.jsonl usr/share/doc/vantrel/examples/fit_strokes.jsonl
expect_files "$development" usr/include/vantrel/decoder.h usr/include/vantrel/version.h \
  usr/include/vantrel/toolkit/stroke.h 'usr/lib/(.*/)?libvantrel_engine\.a' \
  'usr/lib/(.*/)?cmake/vantrel/vantrelConfig\.cmake' 'usr/lib/(.*/)?pkgconfig/vantrel\.pc' \
  usr/share/doc/libvantrel-dev/copyright
dpkg-deb --field "$programs" Depends | grep -q "libstdc++6" || { echo "no libstdc++6 in Depends"; exit 1; }

echo "== lintian"
lintian --fail-on error,warning "$programs" "$development"

echo "== the programs from the package"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$programs" "$unpacked"
examples=$unpacked/usr/share/doc/vantrel/examples
expect_run() {  # expect_run EXPECTED COMMAND...
  local expected=$1 got
  shift
  got=$("$@")
  [ "$got" = "$expected" ] || { echo "$* printed '$got', expected '$expected'"; exit 1; }
}
expect_run "^RU\$, w/ prob=0.944522"$'\n'"^RRUU\$" "$unpacked/usr/bin/vantrel" "$examples/dict.txt" "$examples/data.txt"
version=$(dpkg-deb --field "$programs" Version)
expect_run "vantrel $version" "$unpacked/usr/bin/vantrel" --version
"$unpacked/usr/bin/vantrel-tool" decode "$examples/pen_dict.txt" "$examples/pen_ru.txt" --top 1 >/dev/null
# The examples of vantrel-tool --help run on the installed files.
"$unpacked/usr/bin/vantrel-tool" batch "$examples/pen_dict.txt" "$examples/strokes.jsonl" -j 2 >/dev/null
"$unpacked/usr/bin/vantrel-tool" eval "$examples/pen_dict.txt" "$examples/labelled.jsonl" >/dev/null
apt-get install --simulate "./$programs" >/dev/null

if [ "$install" = 1 ]; then
  echo "== apt-get install ./$(basename "$programs")"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -qq "./$programs" >/dev/null
  expect_run "vantrel $version" vantrel --version
  expect_run "^RU\$, w/ prob=0.944522"$'\n'"^RRUU\$" vantrel /usr/share/doc/vantrel/examples/dict.txt /usr/share/doc/vantrel/examples/data.txt
  man -w vantrel-tool >/dev/null
  $sudo apt-get remove -y -qq vantrel >/dev/null
fi
echo "== shared libraries: build and tests in build-shared"
cmake -S . -B build-shared -DBUILD_SHARED_LIBS=ON >/dev/null
cmake --build build-shared -j "$jobs" >/dev/null
ctest --test-dir build-shared -j "$jobs" --output-on-failure > build-shared/ctest.log ||
  { cat build-shared/ctest.log; exit 1; }
grep "tests passed" build-shared/ctest.log

echo "== package checks pass"
