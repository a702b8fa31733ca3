#pragma once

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

}  // namespace updater
