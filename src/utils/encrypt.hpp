#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error/result.hpp"

// The encrypted settings fields (the WebDAV address, user name and password):
// ciphertext inside the settings file, plain text in memory and in every JSON
// payload. Whether a field is encrypted depends only on the encryption scope.
namespace encrypt {

namespace detail {
// Turns the scope on for the calling thread until it ends, then restores the
// previous state.
class EncryptionScope {
 public:
  EncryptionScope();
  ~EncryptionScope();
  EncryptionScope(const EncryptionScope&) = delete;
  EncryptionScope& operator=(const EncryptionScope&) = delete;

 private:
  bool previous_;
};
}  // namespace detail

// Runs a synchronous decoding or encoding step with the scope on. The step
// must not suspend: the scope belongs to the thread while it runs, so another
// task serialising a record meanwhile, or a task spawned from the step, never
// sees it.
template <class F>
decltype(auto) with_encryption(F&& step) {
  detail::EncryptionScope scope;
  return std::forward<F>(step)();
}

bool is_encryption_active();

// AES-256-GCM under the key of dirs::get_encryption_key with a fresh random
// nonce; the stored text is Base64 of nonce ‖ ciphertext ‖ tag.
Result<std::string> encrypt_data(std::string_view plain);
Result<std::string> decrypt_data(std::string_view stored);

// The field codec of an encrypted field. A field's written form is a text or
// null (nullopt). Outside the scope values pass as they are; inside it a value
// is written as the stored text of its JSON form ("..." or null), and read
// back the same way, an empty text or null reading as absent. Any failure
// fails the whole record.
Result<std::optional<std::string>> serialize_encrypted(const std::optional<std::string>& value);
Result<std::optional<std::string>> deserialize_encrypted(const std::optional<std::string>& stored);

}  // namespace encrypt
