#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/context/embedded_assets.hpp"
#include "error/result.hpp"

namespace app_context {

struct ServedAsset {
  std::string key;
  std::string_view content_type;
  std::string body;
};

// The request path to its key: a trailing slash dropped, percent-decoded,
// and "/index.html" for an empty path.
std::string asset_key(std::string_view request_path);

// The asset for a request: the key, else the key with ".html", the key with
// "/index.html", and finally "/index.html" itself, decompressed whole.
Result<ServedAsset> serve_asset(const EmbeddedAssets& assets, std::string_view request_path);

std::string_view content_type_of(std::string_view key);

// A whole Brotli stream; fails rather than give a partial body.
Result<std::string> brotli_decompress(std::span<const std::uint8_t> body);

}  // namespace app_context
