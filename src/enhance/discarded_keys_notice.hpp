#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tristr/tristr.hpp"

namespace enhance {

inline constexpr std::string_view kDiscardedKeysStatus = "enhance::discarded_keys";

// The client-owned keys the last build discarded, and the text of the last
// change waiting for the front end to take it.
class DiscardedKeysNotice {
 public:
  static DiscardedKeysNotice& global();

  // Records the build's list; returns true when it differs from the last
  // one and is not empty (the front end is then told).
  bool record(const std::vector<TriStr>& keys);
  std::optional<std::string> take_pending();

 private:
  std::mutex lock_;
  std::vector<TriStr> last_;
  std::optional<std::string> pending_;
};

// Records the list and, on a new non-empty one, sends the notice event.
void publish_discarded_keys(const std::vector<TriStr>& keys);

}  // namespace enhance
