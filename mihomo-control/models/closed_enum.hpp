#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace mihomo {

// An enumeration with a fixed set of members: an unlisted spelling fails the
// read. Traits supply `enum Kind`, `kName`, `kWritten` (the spelling written
// per Kind), `kAccepted` (every spelling read, in the order a failure lists
// them, with its Kind) and `kTaggedObject` (whether {"spelling": null} is read
// as well as the bare string).
template <class Traits>
class ClosedEnum : public Traits {
 public:
  using Kind = typename Traits::Kind;

  ClosedEnum() = default;
  ClosedEnum(Kind kind) : kind_(kind) {}  // NOLINT: members convert implicitly

  static std::optional<ClosedEnum> from_text(std::string_view text) {
    for (const auto& accepted : Traits::kAccepted) {
      if (accepted.spelling == text) return ClosedEnum(accepted.kind);
    }
    return std::nullopt;
  }

  Kind kind() const { return kind_; }
  std::string_view as_str() const { return Traits::kWritten[kind_]; }

  static constexpr const auto& member_names() { return Traits::kWritten; }
  // Every spelling read, in the order an unknown-variant failure lists them.
  static constexpr auto kAcceptedTexts = [] {
    std::array<std::string_view, Traits::kAccepted.size()> texts{};
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = Traits::kAccepted[i].spelling;
    return texts;
  }();

  friend bool operator==(const ClosedEnum& a, const ClosedEnum& b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_ = Kind{};
};

template <class Kind>
struct Spelling {
  std::string_view spelling;
  Kind kind;
};

}  // namespace mihomo
