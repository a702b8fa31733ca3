#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace mihomo {

// A random version-4 UUID naming one core stream; shown as 36 lower-case
// hexadecimal digits and hyphens (8-4-4-4-12).
struct StreamId {
  std::array<std::uint8_t, 16> bytes{};

  // From the operating system's cryptographic random source.
  static Result<StreamId> generate();
  // The hyphenated form (hex digits of either case) or the 32-digit simple form.
  static Result<StreamId> parse(std::string_view text);
  std::string to_text() const;

  friend bool operator==(const StreamId&, const StreamId&) = default;
};

struct StreamIdHash {
  std::size_t operator()(const StreamId& id) const;
};

}  // namespace mihomo
