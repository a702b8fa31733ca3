/*
 * Holds large page messages in a map until each is fetched by its random key. There is no timer:
 * keep clears out expired messages before it adds one, so an unfetched message stays until the
 * next keep after its time is up.
 */
#include "app/gtk/page_replies.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "platform/random.hpp"

namespace app::gtk {
namespace {

// 128 random bits: a page cannot guess another message's key.
Result<std::string> random_key() {
  std::array<std::uint8_t, 16> bytes{};
  QN_CHECK(platform::fill_random(bytes));
  std::string key;
  // Two digits per byte with a leading zero: 0x0a becomes "0a", and 16 bytes give 32 characters.
  for (std::uint8_t byte : bytes) key += fmt::format("{:02x}", byte);
  return key;
}

}  // namespace

Result<std::string> PageReplies::keep(std::string text) {
  QN_TRY(std::string key, random_key());
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard guard(lock_);
  drop_stale(now);
  kept_.insert_or_assign(key, Kept{std::move(text), now});
  return key;
}

std::optional<std::string> PageReplies::take(std::string_view key) {
  std::lock_guard guard(lock_);
  auto found = kept_.find(key);
  if (found == kept_.end()) return std::nullopt;
  // Lookup and removal happen under one lock, so two requests with the same key cannot both get
  // the text.
  std::string text = std::move(found->second.text);
  kept_.erase(found);
  return text;
}

std::size_t PageReplies::waiting() const {
  std::lock_guard guard(lock_);
  return kept_.size();
}

void PageReplies::drop_stale(std::chrono::steady_clock::time_point now) {
  std::erase_if(kept_, [&](const auto& entry) { return now - entry.second.since > kKeptFor; });
}

}  // namespace app::gtk
