/*
 * Finds an embedded asset by exact path, scanning the list from the start.
 */
#include "web_assets.h"

namespace vantrel::service {

const web_asset* find_web_asset(std::string_view path) {
  for (const web_asset& asset : web_assets())
    if (asset.path == path) return &asset;
  return nullptr;
}

}  // namespace vantrel::service
