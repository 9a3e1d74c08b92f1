// The drawing page's files, compiled into the program (web_assets_data.cc
// is generated from web/page/ at build time).
#ifndef VANTREL_SERVICE_WEB_ASSETS_H
#define VANTREL_SERVICE_WEB_ASSETS_H

#include <span>
#include <string_view>

namespace vantrel::service {

struct web_asset {
  std::string_view path;          // "/", "/page.js", ...
  std::string_view content_type;  // "text/html; charset=utf-8", ...
  std::string_view body;
};

std::span<const web_asset> web_assets();

// The asset served at `path`, or null.
const web_asset* find_web_asset(std::string_view path);

}  // namespace vantrel::service

#endif  // VANTREL_SERVICE_WEB_ASSETS_H
