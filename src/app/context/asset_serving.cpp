/*
 * Turns a request path into an asset key, looks for it among the embedded assets with fallbacks,
 * and returns the decompressed body with its content type. Since the entry document is the last
 * fallback, an unknown path still receives a page as long as that document is packed.
 */
#include "app/context/asset_serving.hpp"

#include <array>

#include <brotli/decode.h>

#include "logging/log.hpp"
#include "text/percent.hpp"

namespace app_context {
namespace {

constexpr std::string_view kLogModule = "app_lib::utils::assets";
constexpr std::string_view kEntryDocument = "/index.html";

}  // namespace

std::string asset_key(std::string_view request_path) {
  // One slash is removed, and before decoding, so an encoded "%2F" at the end survives. "/"
  // becomes empty and then maps to the entry document.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string key = text::percent_decode(request_path);
  return key.empty() ? std::string(kEntryDocument) : key;
}

std::string_view content_type_of(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".ico", "image/vnd.microsoft.icon"},
      {".ttf", "font/ttf"},
  }};
  // The comparison is case-sensitive, and an extension outside the table falls to the generic
  // binary type.
  for (const auto& [extension, type] : kTypes)
    if (key.ends_with(extension)) return type;
  return "application/octet-stream";
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> body) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!decoder) return Error("failed to start the Brotli decoder");
  std::string out;
  std::size_t available_in = body.size();
  const std::uint8_t* next_in = body.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // With no output room offered, the decoder keeps its output in its own buffer.
    // BrotliDecoderTakeOutput then lends that buffer, which is valid only until the next decoder
    // call, so it is appended at once.
    std::size_t available_out = 0;
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, nullptr, nullptr);
    std::size_t size = 0;
    const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder, &size);
    out.append(reinterpret_cast<const char*>(chunk), size);
  }
  BrotliDecoderDestroyInstance(decoder);
  // A truncated body stops the loop asking for more input, and bytes after the end of the stream
  // leave available_in above 0; both are refused.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
    return Error("the asset body is not a whole Brotli stream");
  return out;
}

Result<ServedAsset> serve_asset(const EmbeddedAssets& assets, std::string_view request_path) {
  std::string key = asset_key(request_path);
  // For "/settings" the order is "/settings", "/settings.html", "/settings/index.html",
  // "/index.html". The type and reported key come from the candidate that matched, not from the
  // request.
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", std::string(kEntryDocument)};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto body = find_asset(assets, candidates[i]);
    if (!body) {
      if (i + 1 < candidates.size())
        QN_LOG_DEBUG(logging::LogCategory::Frontend, "asset {} not found; trying {}", candidates[i], candidates[i + 1]);
      continue;
    }
    auto decoded = brotli_decompress(*body);
    // A damaged body ends the search; the remaining candidates stand in only for absent assets.
    if (!decoded) return std::move(decoded).error().context("failed to serve " + candidates[i]);
    return ServedAsset{candidates[i], content_type_of(candidates[i]), std::move(*decoded)};
  }
  return Error("asset not found: " + key);
}

}  // namespace app_context
