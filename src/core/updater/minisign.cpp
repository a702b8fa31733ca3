/*
 * Verifies a minisign signature over a package that comes in pieces or as a whole. begin decodes
 * key and signature, compares their key ids and starts a hash if the signature is a prehashed one;
 * update feeds that hash; finish checks the package signature and then the one over the trusted
 * comment. Call begin, then update with the pieces in order, then finish once.
 */
#include "core/updater/minisign.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

#include "app/context/update_key.hpp"
#include "utils/base64.hpp"

namespace updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Two bytes of algorithm, eight of key id and 64 of signature: 74 in all.
constexpr std::size_t kSignatureLine = 2 + 8 + crypto_sign_BYTES;

struct SignatureFile {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// The views point into text, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
// newline adds no empty line. The '\r' has to go because it belongs neither to the Base64 nor to
// the signed comment.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Base64 is undone twice: first around the whole file, then on its second and fourth lines. Lines
// after the fourth are ignored.
Result<SignatureFile> parse_signature(std::string_view encoded) {
  QN_TRY(std::vector<std::uint8_t> file, base64::decode(encoded).context("the signature is not Base64"));
  const std::vector<std::string_view> lines =
      lines_of(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return Error("the signature is not a minisign signature file");
  }
  QN_TRY(std::vector<std::uint8_t> line, base64::decode(lines[1]).context("the signature line is not Base64"));
  // The length is tested first, so the indexing is within bounds. "Ed" signs the package itself,
  // "ED" its BLAKE2b-512 hash.
  if (line.size() != kSignatureLine || line[0] != 'E' || (line[1] != 'd' && line[1] != 'D')) {
    return Error("the signature is not an Ed25519 minisign signature");
  }
  QN_TRY(std::vector<std::uint8_t> global, base64::decode(lines[3]).context("the global signature is not Base64"));
  if (global.size() != crypto_sign_BYTES) return Error("the global signature has the wrong length");
  SignatureFile out;
  out.prehashed = line[1] == 'D';
  // Bytes 2 to 9 are the key id and bytes 10 to 73 the signature.
  std::copy_n(line.begin() + 2, out.key_id.size(), out.key_id.begin());
  std::copy_n(line.begin() + 10, out.signature.size(), out.signature.begin());
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy(global.begin(), global.end(), out.global_signature.begin());
  return out;
}

}  // namespace

// The prehash is BLAKE2b-512, the same as libsodium's generic hash with its
// longest output; OpenSSL's runs about half as fast again on a package.
struct MinisignCheck::State {
  app_context::MinisignPublicKey key;
  SignatureFile signature;
  // Stays null for a signature that is not prehashed; update and finish test for that before they
  // touch it.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash{nullptr, EVP_MD_CTX_free};
};

MinisignCheck::MinisignCheck(std::unique_ptr<State> state) : state_(std::move(state)) {}
// State is complete from here on, as destroying the unique_ptr requires. A moved-from check holds
// no state and may only be assigned to or destroyed.
MinisignCheck::MinisignCheck(MinisignCheck&&) noexcept = default;
MinisignCheck& MinisignCheck::operator=(MinisignCheck&&) noexcept = default;
MinisignCheck::~MinisignCheck() = default;

Result<MinisignCheck> MinisignCheck::begin(std::string_view pubkey, std::string_view signature) {
  // A repeated call returns 1, not an error, so each check can make it.
  if (sodium_init() < 0) return Error("failed to initialise the signature library");
  auto state = std::make_unique<State>();
  QN_TRY(state->key, app_context::decode_update_key(pubkey));
  QN_TRY(state->signature, parse_signature(signature));
  // Gives a clear message for a wrong key; the proof itself is left to finish.
  if (state->signature.key_id != state->key.key_id) return Error("the signature was made with another key");
  if (state->signature.prehashed) {
    state->hash.reset(EVP_MD_CTX_new());
    if (!state->hash || EVP_DigestInit_ex(state->hash.get(), EVP_blake2b512(), nullptr) != 1) {
      return Error("failed to initialise the package hash");
    }
  }
  return MinisignCheck(std::move(state));
}

bool MinisignCheck::prehashed() const { return state_->signature.prehashed; }

// Does nothing for a signature over the package itself, which finish checks in one go.
void MinisignCheck::update(std::string_view piece) {
  if (!prehashed()) return;
  EVP_DigestUpdate(state_->hash.get(), piece.data(), piece.size());
}

// With a prehashed signature whole is ignored and the result rests on the pieces given to update.
// Otherwise whole must be the entire package.
Status MinisignCheck::finish(std::string_view whole) {
  const SignatureFile& sig = state_->signature;
  const auto* message = reinterpret_cast<const unsigned char*>(whole.data());
  std::size_t length = whole.size();
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  if (sig.prehashed) {
    unsigned int written = 0;
    // Finalising ends the hash, so finish cannot be repeated on it. The digest must fill all 64
    // bytes, since all of them are verified.
    if (EVP_DigestFinal_ex(state_->hash.get(), digest.data(), &written) != 1 || written != digest.size()) {
      return Error("failed to hash the package");
    }
    message = digest.data();
    length = digest.size();
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message, length, state_->key.key.data()) != 0) {
    return Error("the signature does not match the package");
  }
  // The global signature covers the 64 signature bytes followed by the comment's text without its
  // "trusted comment: " prefix, which ties the comment to this very signature.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), state_->key.key.data()) != 0) {
    return Error("the trusted comment of the signature does not verify");
  }
  return Status{};
}

Status verify_minisign(std::string_view pubkey, std::string_view signature, std::string_view bytes) {
  QN_TRY(MinisignCheck check, MinisignCheck::begin(pubkey, signature));
  // The bytes go to both calls, so either kind of signature finds its input.
  check.update(bytes);
  return check.finish(bytes);
}

}  // namespace updater
