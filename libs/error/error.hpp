#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include <fmt/format.h>

// An error value: a chain of messages, outermost first, plus typed payloads
// that callers look up by type anywhere in the chain (a busy layer, a lock
// conflict, a transient failure...). Shown either as the outermost message
// alone or as the whole chain joined by ": ".
class Error {
 public:
  explicit Error(std::string message);

  // An operating-system failure; the code (errno here, a Win32 code on
  // Windows) is kept for callers that branch on it. from_os reads the code
  // as errno; a code of another table comes with the system's own text.
  static Error from_os(int code, std::string message);
  static Error from_os_text(int code, std::string_view system_text, std::string message);
  static Error from_exception(const std::exception& e, std::string_view what);

  // Adds an outer message: the new message becomes the one shown first.
  Error& context(std::string outer) &;
  Error&& context(std::string outer) &&;

  template <class T>
  Error&& with(T payload) && {
    attach(std::type_index(typeid(T)), std::make_shared<const T>(std::move(payload)));
    return std::move(*this);
  }
  template <class T>
  Error& with(T payload) & {
    attach(std::type_index(typeid(T)), std::make_shared<const T>(std::move(payload)));
    return *this;
  }

  // The most recently attached payload of type T, or null.
  template <class T>
  const T* find() const {
    return static_cast<const T*>(lookup(std::type_index(typeid(T))));
  }
  template <class T>
  bool is() const {
    return find<T>() != nullptr;
  }

  const std::string& message() const { return messages_.front(); }
  const std::string& root_message() const { return messages_.back(); }
  const std::vector<std::string>& messages() const { return messages_; }
  std::string chain() const;
  std::optional<int> os_code() const { return os_code_; }

 private:
  void attach(std::type_index type, std::shared_ptr<const void> payload);
  const void* lookup(std::type_index type) const;

  std::vector<std::string> messages_;
  std::vector<std::pair<std::type_index, std::shared_ptr<const void>>> payloads_;
  std::optional<int> os_code_;
};

// "{}" shows the outermost message, "{:#}" the whole chain.
template <>
struct fmt::formatter<Error> {
  bool alternate = false;
  constexpr auto parse(format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      alternate = true;
      ++it;
    }
    return it;
  }
  template <class FormatContext>
  auto format(const Error& e, FormatContext& ctx) const {
    return alternate ? fmt::format_to(ctx.out(), "{}", e.chain()) : fmt::format_to(ctx.out(), "{}", e.message());
  }
};
