# cmake -DPAGE_DIR=web/page -DOUTPUT=web_assets_data.cc -P embed_web_page.cmake
#
# Writes the drawing page's files into a C++ source as string literals, one
# \xNN escape per byte, with the path each is served at and its type.
# Path|file|type; every file is UTF-8 text.
set(assets
  "/|index.html|text/html"
  "/page.js|page.js|text/javascript"
  "/teach.js|teach.js|text/javascript"
  "/page.css|page.css|text/css"
  "/backend.js|backend-http.js|text/javascript"
  "/page-common.js|page-common.js|text/javascript"
  "/characters|characters.html|text/html"
  "/characters.js|characters.js|text/javascript"
  "/characters.css|characters.css|text/css"
  "/favicon.svg|favicon.svg|image/svg+xml"
  # Asked for by browsers whatever the page names: the same picture.
  "/favicon.ico|favicon.svg|image/svg+xml")

set(literals "")
set(table "")
set(n 0)
foreach(asset IN LISTS assets)
  string(REPLACE "|" ";" fields "${asset}")
  list(GET fields 0 path)
  list(GET fields 1 file)
  list(GET fields 2 type)
  file(READ "${PAGE_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  # Lines of 64 bytes, so that compilers and editors stay comfortable.
  string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f]){64})" "\\1\"\n    \"" escaped "${escaped}")
  string(APPEND literals "constexpr char kFile${n}[] =\n    \"${escaped}\";\n")
  string(APPEND table "    {\"${path}\", \"${type}; charset=utf-8\", {kFile${n}, ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp"
"// Generated from web/page/ by cmake/embed_web_page.cmake; do not edit.
#include \"web_assets.h\"

namespace vantrel::service {
namespace {

${literals}
constexpr web_asset kAssets[] = {
${table}};

}  // namespace

std::span<const web_asset> web_assets() { return kAssets; }

}  // namespace vantrel::service
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
