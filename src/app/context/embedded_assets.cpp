/*
 * Looks up a packed file by binary search, which relies on the entries being sorted by key.
 */
#include "app/context/embedded_assets.hpp"

#include <algorithm>

namespace app_context {

std::optional<std::span<const std::uint8_t>> find_asset(const EmbeddedAssets& assets, std::string_view key) {
  auto found = std::lower_bound(assets.entries.begin(), assets.entries.end(), key,
                                [](const AssetEntry& entry, std::string_view wanted) { return entry.key < wanted; });
  // lower_bound gives the first key not less than the wanted one, so equality still has to be
  // checked.
  if (found == assets.entries.end() || found->key != key) return std::nullopt;
  return found->body;
}

}  // namespace app_context
