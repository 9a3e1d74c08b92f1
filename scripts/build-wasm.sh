#!/usr/bin/env bash
# Builds the decoder for WebAssembly with Debian's emscripten, from the same
# sources as the native libraries, and assembles what ships:
#   js/dist/vantrel-core.js, js/dist/vantrel-core.wasm  the package's compiled part
#   OUT/site/                                              the drawing page with no server
# OUT defaults to build-wasm/. Nothing is downloaded.
#   scripts/build-wasm.sh [OUT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build-wasm}" && cd "${1:-$root/build-wasm}" && pwd)
jobs=${JOBS:-6}
# Debian's node does not search Debian's module folder, which the compiler needs.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
command -v em++ > /dev/null || { echo "build-wasm: em++ not found; run scripts/install-deps.sh" >&2; exit 1; }

version=$(sed -n 's/^project(vantrel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
mkdir -p "$out/include/vantrel" "$out/obj"
sed "s/@PROJECT_VERSION@/$version/" "$root/cmake/version.h.in" > "$out/include/vantrel/version.h.new"
cmp -s "$out/include/vantrel/version.h.new" "$out/include/vantrel/version.h" 2> /dev/null ||
  mv "$out/include/vantrel/version.h.new" "$out/include/vantrel/version.h"
rm -f "$out/include/vantrel/version.h.new"

# The same flags as the native build where they matter: no fused or
# reordered floating point. Exceptions are on; the bindings catch them all.
# The compatibility header fills in the C++20 pieces emscripten's libc++ lacks.
# nlohmann-json is header-only: its folder alone is linked in, not the rest of
# /usr/include, whose C library headers are not emscripten's.
ln -sfn /usr/include/nlohmann "$out/include/nlohmann"
cxxflags=(-std=c++20 -O2 -ffp-contract=off -fexceptions -Wall -Wextra -Wpedantic
          -include "$root/js/src/libcxx_compat.h" -I "$root/include" -I "$out/include")
export CXXFLAGS_WASM="${cxxflags[*]}"

# The libraries' sources (tests left out) and the bindings; each compiled
# again only when it or a header changed since its object was made.
sources=()
for layer in steps io engine toolkit; do
  while IFS= read -r f; do
    [[ $f == *_test.cc ]] || sources+=("$f")
  done < <(find "$root/src/$layer" -name '*.cc' | sort)
done
sources+=("$root/js/src/bindings.cc" "$root/js/src/character_bindings.cc")

stale=()
for f in "${sources[@]}"; do
  rel=${f#"$root/"}
  obj="$out/obj/${rel//\//_}.o"
  if [[ ! -e $obj || $f -nt $obj ]] ||
     [[ -n $(find "$root/include" "$root/src" "$out/include/vantrel" -name '*.h' -newer "$obj" -print -quit) ]]; then
    stale+=("$f")
  fi
done
compile() {
  local rel=${1#"$2/"}
  # shellcheck disable=SC2086
  em++ $CXXFLAGS_WASM -I "$2/src/engine" -c "$1" -o "$3/obj/${rel//\//_}.o"
}
export -f compile
if (( ${#stale[@]} > 0 )); then
  echo "build-wasm: compiling ${#stale[@]} of ${#sources[@]} sources"
  printf '%s\n' "${stale[@]}" | xargs -P "$jobs" -I{} bash -c 'compile "$@"' _ {} "$root" "$out"
fi

mkdir -p "$root/js/dist"
objects=()
for f in "${sources[@]}"; do rel=${f#"$root/"}; objects+=("$out/obj/${rel//\//_}.o"); done
em++ -O2 -fexceptions --bind "${objects[@]}" -o "$root/js/dist/vantrel-core.js" \
  -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createVantrelCore -sENVIRONMENT=web,node \
  -sALLOW_MEMORY_GROWTH=1 -sNODEJS_CATCH_EXIT=0 -sNODEJS_CATCH_REJECTION=0 \
  -sEXPORTED_FUNCTIONS=_malloc,_free --pre-js "$root/js/src/node-shim.js"

# The drawing page with no server: the service's page, this backend, the
# package and the example dictionary, in one folder.
site="$out/site"
rm -rf "$site"
mkdir -p "$site/vantrel/dist"
cp "$root"/web/page/* "$site/"
rm -f "$site/backend-http.js"  # the service's backend; this folder has its own
cp "$root/js/static/backend.js" "$root/js/static/example.html" "$site/"
cp "$root/web/page/favicon.svg" "$site/favicon.ico"  # asked for by browsers whatever the page names
cp "$root/js/index.js" "$root/js/index.d.ts" "$root/js/package.json" "$site/vantrel/"
cp "$root/js/dist/vantrel-core.js" "$root/js/dist/vantrel-core.wasm" "$site/vantrel/dist/"
cp "$root/examples/pen_dict.txt" "$site/pen_dict.txt"
wasm_bytes=$(stat -c %s "$root/js/dist/vantrel-core.wasm")
gzip_bytes=$(gzip -9 -c "$root/js/dist/vantrel-core.wasm" | wc -c)
echo "build-wasm: js/dist/vantrel-core.wasm $wasm_bytes bytes, $gzip_bytes gzipped; page in $site"
