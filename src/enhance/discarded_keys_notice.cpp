/*
 * Tells the front end when the list of discarded keys changes. record stores the joined names
 * before the event goes out, and the event carries no text, so the names are fetched through
 * take_pending, which empties the store.
 */
#include "enhance/discarded_keys_notice.hpp"

#include <utility>

#include "core/notify/handle.hpp"

namespace enhance {

DiscardedKeysNotice& DiscardedKeysNotice::global() {
  static DiscardedKeysNotice notice;
  return notice;
}

bool DiscardedKeysNotice::record(const std::vector<TriStr>& keys) {
  std::lock_guard guard(lock_);
  // The comparison includes order: the same keys in another order count as a change.
  if (keys == last_) return false;
  if (!keys.empty()) {
    std::string text;
    for (const TriStr& key : keys) {
      if (!text.empty()) text += ", ";
      text += key.view();
    }
    pending_ = std::move(text);
  }
  // An empty list is remembered too, so keys that vanish and come back are reported again. It
  // leaves a pending text in place.
  last_ = keys;
  return !keys.empty();
}

std::optional<std::string> DiscardedKeysNotice::take_pending() {
  std::lock_guard guard(lock_);
  return std::exchange(pending_, std::nullopt);
}

void publish_discarded_keys(const std::vector<TriStr>& keys) {
  if (!DiscardedKeysNotice::global().record(keys)) return;
  handle::Handle::global().emit_event(handle::NoticeMessage{std::string(kDiscardedKeysStatus), ""});
}

}  // namespace enhance
