#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace feat::proxy_view {

// The last answer of one kind (its fingerprint), by the fingerprint of all it
// was made from: a poll that finds the same inputs needs neither the view
// nor its build.
class RememberedAnswer {
 public:
  std::optional<std::string> find(std::uint64_t key) {
    std::lock_guard guard(lock_);
    if (!key_ || *key_ != key) return std::nullopt;
    return text_;
  }
  // The last answer whatever it was made from; none before the first.
  std::optional<std::string> holds() {
    std::lock_guard guard(lock_);
    if (!key_) return std::nullopt;
    return text_;
  }
  void remember(std::uint64_t key, std::string text) {
    std::lock_guard guard(lock_);
    key_ = key;
    text_ = std::move(text);
  }

 private:
  std::mutex lock_;
  std::optional<std::uint64_t> key_;
  std::string text_;
};

}  // namespace feat::proxy_view
