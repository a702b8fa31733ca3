#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "json/codec.hpp"
#include "json/failure.hpp"
#include "mihomo-control/models/closed_enum.hpp"
#include "mihomo-control/models/open_enum.hpp"

// JSON forms of the core's enumerations: each member as its spelling.
namespace json {

// Only a JSON string is read; a spelling this client does not know is kept.
template <class Traits>
struct Codec<mihomo::OpenEnum<Traits>> {
  using Enum = mihomo::OpenEnum<Traits>;

  template <class Src>
  static void read(Src& src, Enum& out) {
    if (src.peek() != Token::String) invalid_type(src, "a string");
    out = Enum::from_text(src.read_string());
  }
  static void write(Writer& w, const Enum& v) { w.string(v.as_str()); }
};

// A JSON string naming a member; for enumerations that allow it also an
// object whose one key is the spelling and whose value is null.
template <class Traits>
struct Codec<mihomo::ClosedEnum<Traits>> {
  using Enum = mihomo::ClosedEnum<Traits>;

  template <class Src>
  static void read(Src& src, Enum& out) {
    const Token token = src.peek();
    if (token == Token::String) {
      const std::string_view text = src.read_string();
      if (auto member = Enum::from_text(text)) {
        out = *member;
        return;
      }
      src.fail(unknown_variant(text));
    }
    if (Traits::kTaggedObject && token == Token::Object) return read_tagged(src, out);
    invalid_type(src, expected());
  }
  static void write(Writer& w, const Enum& v) { w.string(v.as_str()); }

 private:
  static std::string expected() { return fmt::format("enum {}", Traits::kName); }

  static std::string unknown_variant(std::string_view text) {
    return unknown_variant_message(text, Enum::kAcceptedTexts.data(), Enum::kAcceptedTexts.size());
  }

  template <class Src>
  static void read_tagged(Src& src, Enum& out) {
    src.begin_object();
    std::string_view key;
    if (!src.next_key(key)) src.fail("invalid length 0, expected map with a single key");
    auto member = Enum::from_text(key);
    if (!member) src.fail_at_key(unknown_variant(key));
    out = *member;
    if (src.peek() != Token::Null) invalid_type(src, "unit variant");
    src.read_null();
    if (src.next_key(key)) src.fail("invalid length 2, expected map with a single key");
  }
};

}  // namespace json
