/*
 * Builds and reads the error value. Each factory starts from a single message, context() puts
 * newer ones in front, and chain() joins them front to back. Payloads grow at the back instead, so
 * lookup() walks them in reverse.
 */
#include "error/error.hpp"

#include <cstring>

Error::Error(std::string message) { messages_.push_back(std::move(message)); }

Error Error::from_os(int code, std::string message) {
  // The text strerror returns may be overwritten by a later call; from_os_text formats it into an
  // owned string first.
  return from_os_text(code, std::strerror(code), std::move(message));
}

Error Error::from_os_text(int code, std::string_view system_text, std::string message) {
  Error e(fmt::format("{} (os error {})", system_text, code));
  e.os_code_ = code;
  return std::move(e).context(std::move(message));
}

Error Error::from_exception(const std::exception& e, std::string_view what) {
  return Error(e.what()).context(std::string(what));
}

Error& Error::context(std::string outer) & {
  messages_.insert(messages_.begin(), std::move(outer));
  return *this;
}

Error&& Error::context(std::string outer) && {
  messages_.insert(messages_.begin(), std::move(outer));
  return std::move(*this);
}

std::string Error::chain() const {
  std::string out;
  for (const auto& m : messages_) {
    if (!out.empty()) out += ": ";
    out += m;
  }
  return out;
}

void Error::attach(std::type_index type, std::shared_ptr<const void> payload) {
  payloads_.emplace_back(type, std::move(payload));
}

const void* Error::lookup(std::type_index type) const {
  for (auto it = payloads_.rbegin(); it != payloads_.rend(); ++it) {
    // The match is on the exact type, which makes the cast in find<T>() valid; a derived payload
    // is not found under its base.
    if (it->first == type) return it->second.get();
  }
  return nullptr;
}
