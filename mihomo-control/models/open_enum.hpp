#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace mihomo {

// An enumeration of the core that a newer core may extend: a spelling this
// client does not know is kept in `Unknown` and written back unchanged, so new
// proxy, rule or connection kinds still reach the front end.
//
// Traits supply `enum Kind { ..., Unknown }`, `kName` and `kSpellings`
// (indexed by Kind, one per member before `Unknown`), and `kNames` where the
// front end's member names differ from the spellings.
template <class Traits>
class OpenEnum : public Traits {
 public:
  using Kind = typename Traits::Kind;

  OpenEnum() = default;
  OpenEnum(Kind kind) : kind_(kind) {}  // NOLINT: members convert implicitly

  // Exact, case-sensitive match; anything else becomes Unknown holding it.
  static OpenEnum from_text(std::string_view text) {
    for (std::size_t i = 0; i < Traits::kSpellings.size(); ++i) {
      if (Traits::kSpellings[i] == text) return OpenEnum(static_cast<Kind>(i));
    }
    OpenEnum other(Traits::Unknown);
    other.unknown_ = std::string(text);
    return other;
  }
  static OpenEnum unknown(std::string text) {
    OpenEnum other(Traits::Unknown);
    other.unknown_ = std::move(text);
    return other;
  }

  Kind kind() const { return kind_; }
  bool is_unknown() const { return kind_ == Traits::Unknown; }

  // The member's spelling, or the text an Unknown carries.
  std::string_view as_str() const {
    return is_unknown() ? std::string_view(unknown_) : Traits::kSpellings[kind_];
  }

  // The names the front end's declaration lists; the spellings where the
  // traits give no names of their own.
  static constexpr const auto& member_names() {
    if constexpr (requires { Traits::kNames; }) {
      return Traits::kNames;
    } else {
      return Traits::kSpellings;
    }
  }

  friend bool operator==(const OpenEnum& a, const OpenEnum& b) {
    return a.kind_ == b.kind_ && a.unknown_ == b.unknown_;
  }

 private:
  Kind kind_ = Kind{};
  std::string unknown_;
};

}  // namespace mihomo
