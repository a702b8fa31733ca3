/*
 * Encrypts and decrypts single settings fields with AES-256-GCM through OpenSSL. A field inside
 * the scope becomes JSON text, is sealed and then Base64-encoded; reading runs the same steps
 * backwards. The scope is a per-thread flag that the field codec checks first, and outside it
 * values pass through untouched. The key is fetched again for each operation and wiped afterwards.
 */
#include "utils/encrypt.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "brookwend/text.hpp"
#include "platform/random.hpp"
#include "utils/base64.hpp"
#include "utils/dirs.hpp"

namespace encrypt {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

thread_local bool scope_active = false;

using Bytes = std::vector<std::uint8_t>;

// The key bytes are wiped however the operation ends; the cipher context
// wipes its expanded key when it is freed.
struct Key {
  explicit Key(Bytes b) : bytes(std::move(b)) {}
  // Moving leaves the source vector empty, so its destructor has nothing to wipe and the last
  // owner clears the bytes.
  Key(Key&&) = default;
  // A defaulted move assignment would release the old buffer without wiping it.
  Key& operator=(Key&&) = delete;
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  Bytes bytes;
};

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Takes the oldest queued error and drops the rest, so they cannot colour a later message. A GCM
// tag mismatch queues no error, hence the text for an empty queue.
std::string openssl_reason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "authentication failed";
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

Result<Key> load_key() {
  QN_TRY(auto bytes, dirs::get_encryption_key());
  Key key(std::move(bytes));
  // OpenSSL takes the key as a bare pointer without a length, so a shorter key file would be read
  // past its end.
  if (key.bytes.size() != kKeySize) {
    return Error(fmt::format("Invalid key length: expected {} bytes, got {}", kKeySize, key.bytes.size()));
  }
  return key;
}

Result<CipherContext> cipher_for(const Key& key, const std::uint8_t* nonce, bool encrypting) {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Error(fmt::format("failed to set up the cipher: {}", openssl_reason()));
  // The cipher is chosen first because the nonce length can only be set on a chosen cipher; key
  // and nonce follow once that length is fixed.
  int ok = EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypting) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
           EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce, encrypting) == 1;
  if (!ok) return Error(fmt::format("failed to set up the cipher: {}", openssl_reason()));
  return ctx;
}

Result<Bytes> seal(const Key& key, std::string_view plain) {
  // GCM ciphertext is as long as its plain text: 5 bytes give 12 + 5 + 16 = 33, with the
  // ciphertext at offset 12 and the tag at 17.
  Bytes out(kNonceSize + plain.size() + kTagSize);
  // Repeating a nonce under the same key breaks GCM, so each call draws a new one straight into
  // the front of the output.
  QN_CHECK(platform::fill_random(std::span(out.data(), kNonceSize)));
  QN_TRY(auto ctx, cipher_for(key, out.data(), true));
  int len = 0;
  int tail = 0;
  auto* in = reinterpret_cast<const unsigned char*>(plain.data());
  bool ok = EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &len, in, static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + len, &tail) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + kNonceSize + plain.size()) == 1;
  if (!ok) return Error(fmt::format("Encryption failed: {}", openssl_reason()));
  return out;
}

Result<std::string> open_sealed(const Key& key, const Bytes& sealed) {
  if (sealed.size() < kNonceSize) return Error("Invalid encrypted data");
  // Exactly 28 bytes pass this check and stand for an empty plain text; anything shorter would
  // make the body size below wrap around.
  if (sealed.size() < kNonceSize + kTagSize) return Error("Decryption failed: authentication failed");
  QN_TRY(auto ctx, cipher_for(key, sealed.data(), false));
  std::size_t body = sealed.size() - kNonceSize - kTagSize;
  std::string plain(body, '\0');
  int len = 0;
  int tail = 0;
  auto* tag = const_cast<std::uint8_t*>(sealed.data() + kNonceSize + body);
  // The tag must be set before the final call, which compares it. Until that call succeeds, the
  // decrypted bytes are unverified.
  bool ok = EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                              sealed.data() + kNonceSize, static_cast<int>(body)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) == 1;
  if (!ok) {
    // Decryption has already written into the buffer, so unverified text is wiped before the error
    // returns.
    OPENSSL_cleanse(plain.data(), plain.size());
    return Error(fmt::format("Decryption failed: {}", openssl_reason()));
  }
  if (!brookwend::is_valid_utf8(plain)) return Error("decrypted data is not valid UTF-8");
  return plain;
}

std::string json_text(const std::optional<std::string>& value) {
  // Keeps an absent value distinct from an empty one: absent becomes null, while an empty string
  // becomes a pair of quotes.
  if (!value) return "null";
  return boost::json::serialize(boost::json::string(*value));
}

Result<std::optional<std::string>> from_json_text(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec) return Error(fmt::format("invalid JSON in an encrypted field: {}", ec.message()));
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return Error("invalid type in an encrypted field: expected a string or null");
  return std::optional<std::string>(std::string(value.get_string()));
}

}  // namespace

namespace detail {
// The old state is saved before the flag is set, so when a nested scope ends the outer one stays
// on.
EncryptionScope::EncryptionScope() : previous_(scope_active) { scope_active = true; }
EncryptionScope::~EncryptionScope() { scope_active = previous_; }
}  // namespace detail

bool is_encryption_active() { return scope_active; }

Result<std::string> encrypt_data(std::string_view plain) {
  QN_TRY(auto key, load_key());
  QN_TRY(auto sealed, seal(key, plain));
  return base64::encode(sealed);
}

Result<std::string> decrypt_data(std::string_view stored) {
  QN_TRY(auto key, load_key());
  QN_TRY(auto sealed, base64::decode(stored));
  return open_sealed(key, sealed);
}

Result<std::optional<std::string>> serialize_encrypted(const std::optional<std::string>& value) {
  if (!is_encryption_active()) return value;
  // An absent value is encrypted too, as the text null, so inside the scope the written field is
  // never nullopt.
  QN_TRY(auto stored, encrypt_data(json_text(value)));
  return std::optional<std::string>(std::move(stored));
}

Result<std::optional<std::string>> deserialize_encrypted(const std::optional<std::string>& stored) {
  if (!is_encryption_active()) return stored;
  // Returns before the key is loaded, so reading an absent or empty field neither needs nor
  // creates a key file.
  if (!stored || stored->empty()) return std::optional<std::string>();
  QN_TRY(auto plain, decrypt_data(*stored));
  return from_json_text(plain);
}

}  // namespace encrypt
