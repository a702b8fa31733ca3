#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"

// Page messages too large to hand over inside a script: the webview would
// keep the script's source, its string and the parsed value at once. Such a
// message waits here under a one-time random key; the page's shim is told
// the key and fetches the message from the application's scheme, which
// hands it out once.
//   std::string key = replies.keep(std::move(message)).value();
//   // scheme request "/__quenor/reply/<key>":
//   std::optional<std::string> text = replies.take(key);
namespace app::gtk {

inline constexpr std::string_view kReplyPathPrefix = "/__quenor/reply/";

class PageReplies {
 public:
  // Messages from this size on go through the scheme.
  static constexpr std::size_t kFetchedFrom = 64 * 1024;
  // A message its page never fetched (the page went away or reloaded) is
  // dropped after this long.
  static constexpr std::chrono::seconds kKeptFor{120};

  // The key `text` waits under; fails when no random key can be drawn.
  Result<std::string> keep(std::string text);
  // The message kept under `key`, handed out once.
  std::optional<std::string> take(std::string_view key);
  std::size_t waiting() const;

 private:
  struct Kept {
    std::string text;
    std::chrono::steady_clock::time_point since;
  };
  void drop_stale(std::chrono::steady_clock::time_point now);

  mutable std::mutex lock_;  // guards kept_
  std::map<std::string, Kept, std::less<>> kept_;
};

}  // namespace app::gtk
