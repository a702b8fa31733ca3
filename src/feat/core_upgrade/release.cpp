/*
 * Works out where a core release is published and reads the small text files beside it. The
 * addresses all start from release_address, which a process-wide slot can override, so the version
 * file, archive and digest move together. fetch_latest_version yields a version and the route that
 * reached it; core_asset_url turns the version into the archive's address, and
 * fetch_published_digest reads the digest next to that. sha256_hex gives a computed digest in the
 * same lower-case form.
 */
#include "feat/core_upgrade/release.hpp"

#include <openssl/sha.h>

#include <array>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "feat/core_upgrade/core_files.hpp"
#include "logging/log.hpp"
#include "platform/core_package.hpp"
#include "text/ascii.hpp"
#include "utils/network/fetch.hpp"
#include "utils/network/tls_fallback.hpp"

namespace core_upgrade {
namespace {

constexpr std::string_view kLogModule = "app_lib::feat::core_upgrade";
using logging::LogCategory;
using network::ProxyRoute;

constexpr std::string_view kReleaseAddress = "https://github.com/MetaCubeX/mihomo/releases";
constexpr std::uint64_t kVersionTimeoutSeconds = 20;
constexpr std::uint64_t kDigestLimit = 4096;
constexpr std::uint64_t kDigestTimeoutSeconds = 60;

// An empty `address` means kReleaseAddress. Both accessors take the lock, and the reader returns a
// copy, so no reference outlives it.
struct AddressSlot {
  std::mutex lock;
  std::optional<std::string> address;
  static AddressSlot& global() {
    static AddressSlot slot;
    return slot;
  }
};

// Release versions get a directory of their own below this base, added by core_asset_url, while
// alpha builds share the one fixed directory.
std::string download_base(Channel channel) {
  std::string base = release_address() + "/download";
  if (channel == Channel::Alpha) base += "/Prerelease-Alpha";
  return base;
}

std::string_view trimmed(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

Channel channel_of(std::string_view core_name) {
  // The match is on the end of the name and on case: "mihomo-alpha" is Alpha, "mihomo-alpha2" and
  // "mihomo-Alpha" are Release.
  return core_name.ends_with("-alpha") ? Channel::Alpha : Channel::Release;
}

void set_release_address(std::optional<std::string> address) {
  AddressSlot& slot = AddressSlot::global();
  std::lock_guard guard(slot.lock);
  slot.address = std::move(address);
}

std::string release_address() {
  AddressSlot& slot = AddressSlot::global();
  std::lock_guard guard(slot.lock);
  return slot.address.value_or(std::string(kReleaseAddress));
}

std::string version_file_url(Channel channel) {
  if (channel == Channel::Alpha) return download_base(channel) + "/version.txt";
  // Here "latest" comes before "download", unlike in the address of a given version, so
  // download_base can't be used.
  return release_address() + "/latest/download/version.txt";
}

std::string core_asset_url(Channel channel, std::string_view version) {
  const platform::CoreAsset asset = platform::core_asset();
  // The version appears in the file name on both channels. For "v1.19.2" the release address ends
  // in "/download/v1.19.2/<stem>-v1.19.2.<extension>"; an alpha address has no version directory.
  const std::string file = fmt::format("{}-{}.{}", asset.stem, version, asset.extension);
  if (channel == Channel::Alpha) return fmt::format("{}/{}", download_base(channel), file);
  return fmt::format("{}/{}/{}", download_base(channel), version, file);
}

runtime::Task<Result<LatestVersion>> fetch_latest_version(Channel channel) {
  const std::string url = version_file_url(channel);
  // Holds the failure of the latest route. Each failing pass overwrites it, so earlier causes
  // survive only in the log.
  std::optional<Error> kept;
  for (ProxyRoute route : {ProxyRoute::Localhost, ProxyRoute::System, ProxyRoute::None}) {
    network::FetchOptions options;
    options.timeout_seconds = kVersionTimeoutSeconds;
    options.route = route;
    // Set again for every route, because the options are rebuilt on each pass.
    options.https_only = true;
    auto fetched = co_await network::fetch_with_tls_fallback(url, options);
    if (!fetched.ok()) {
      QN_LOG_DEBUG(LogCategory::Core, "core upgrade: version probe via {} failed: {:#}", network::route_name(route),
                   fetched.error());
      kept = std::move(fetched).error().context(fmt::format("{} could not reach {}", network::route_name(route), url));
      // A route that fails, answers outside 200 to 299 or returns unusable text only moves the
      // loop on to the next one.
      continue;
    }
    if (fetched->status < 200 || fetched->status >= 300) {
      const std::string status = network::status_text(fetched->status);
      QN_LOG_DEBUG(LogCategory::Core, "core upgrade: version probe via {}: status {}", network::route_name(route),
                   status);
      kept = Error(fmt::format("{} returned status {}", url, status));
      continue;
    }
    // The view points into `fetched`, which lives for this pass only, so the result gets its own
    // string. Trimming matters because the file may end in a line break: "v1.19.2\n" would fail
    // is_usable_version.
    const std::string_view text = trimmed(fetched->text);
    if (is_usable_version(text)) co_return LatestVersion{route, std::string(text)};
    QN_LOG_WARN(LogCategory::Core, "core upgrade: {} returned an unusable version: \"{}\"", url, text);
    kept = Error(fmt::format("{} returned an unusable version", url));
  }
  if (kept) co_return std::move(*kept);
  co_return Error(fmt::format("failed to read the latest core version from {}", url));
}

// `url` is taken by value so that the coroutine owns it across its suspension.
runtime::Task<Result<std::optional<std::string>>> fetch_published_digest(std::string url, ProxyRoute route) {
  network::FetchOptions options;
  options.timeout_seconds = kDigestTimeoutSeconds;
  options.route = route;
  options.https_only = true;
  const std::string digest_url = url + ".sha256";
  auto fetched = co_await network::fetch_with_tls_fallback(digest_url, options);
  if (!fetched.ok()) co_return std::move(fetched).error().context(fmt::format("failed to download {}", digest_url));
  // Tested before the general status check: an unpublished digest is a success with an empty
  // value, which the caller can tell apart from a failed download.
  if (fetched->status == 404) co_return std::optional<std::string>{};
  if (fetched->status < 200 || fetched->status >= 300 || fetched->text.size() > kDigestLimit) {
    co_return Error(fmt::format("{} returned status {}", digest_url, network::status_text(fetched->status)));
  }
  std::istringstream words(fetched->text);
  std::string digest;
  // Reading one word drops the file name that usually follows the digest; an empty file leaves the
  // word empty and fails the length check.
  words >> digest;
  // A SHA-256 has 32 bytes, so its hex form has 64 characters.
  if (digest.size() != 2 * SHA256_DIGEST_LENGTH) co_return Error(fmt::format("{} holds no SHA-256", digest_url));
  // Lowered so that it can be compared directly with what sha256_hex returns.
  co_return std::optional<std::string>(text::lower_ascii(digest));
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  std::string hex;
  // Two digits per byte keep the leading zero: 10 is written "0a", and the text is always 64
  // characters long.
  for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace core_upgrade
