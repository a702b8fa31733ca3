#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "error/result.hpp"

// Minisign signatures of update packages.
//
//   QN_CHECK(updater::verify_minisign(pubkey, signature, package));
namespace updater {

// Checks `bytes` against `signature` (Base64 of a minisign signature file)
// with `pubkey` (Base64 of a minisign public-key file): the key id, the
// signature over the bytes (plain "Ed" or prehashed "ED") and the global
// signature over the trusted comment.
Status verify_minisign(std::string_view pubkey, std::string_view signature, std::string_view bytes);

// The same check for a package that arrives in pieces: under a prehashed
// signature each piece is hashed as it comes, so the end needs no second
// pass over the package; a plain one checks the whole package at the end.
//   QN_TRY(updater::MinisignCheck check, updater::MinisignCheck::begin(pubkey, signature));
//   for (auto piece : pieces) check.update(piece);
//   QN_CHECK(check.finish(whole));
class MinisignCheck {
 public:
  // Fails as verify_minisign does on a key or signature it cannot use.
  static Result<MinisignCheck> begin(std::string_view pubkey, std::string_view signature);
  MinisignCheck(MinisignCheck&&) noexcept;
  MinisignCheck& operator=(MinisignCheck&&) noexcept;
  ~MinisignCheck();

  bool prehashed() const;
  // The next piece of the package; only a prehashed check uses it.
  void update(std::string_view piece);
  // `whole` is the complete package, read only by a plain check.
  Status finish(std::string_view whole);

 private:
  struct State;
  explicit MinisignCheck(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace updater
