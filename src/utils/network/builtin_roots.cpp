/*
 * Serves root certificates as shared constant strings, the replacement if one is set, else the
 * compiled set.
 */
#include "utils/network/builtin_roots.hpp"

#include <mutex>
#include <string_view>

namespace network {

// Written by the build from the system's public roots (builtin_roots_pem.cpp.in).
std::string_view compiled_roots_pem();

namespace {

std::mutex replacement_lock;
std::shared_ptr<const std::string> replacement;

}  // namespace

// The caller shares ownership, so text already handed out stays valid when replace_builtin_roots
// swaps the set.
std::shared_ptr<const std::string> builtin_roots() {
  static const auto compiled = std::make_shared<const std::string>(compiled_roots_pem());
  std::lock_guard guard(replacement_lock);
  return replacement ? replacement : compiled;
}

void replace_builtin_roots(std::string pem) {
  std::lock_guard guard(replacement_lock);
  replacement = pem.empty() ? nullptr : std::make_shared<const std::string>(std::move(pem));
}

}  // namespace network
