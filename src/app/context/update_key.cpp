/*
 * Turns the configured update key into its comment, key id and key bytes, undoing two layers of
 * Base64: one around the whole file and one around its second line. Each malformed layer ends in
 * its own error.
 */
#include "app/context/update_key.hpp"

#include <algorithm>

#include "utils/base64.hpp"

namespace app_context {
namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment: ";
// "Ed" names the Ed25519 signature algorithm of minisign.
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;

Result<MinisignPublicKey> parse_key_file(std::string_view file) {
  // Two newlines in total with one at the very end leave exactly two lines, each terminated.
  std::size_t first_end = file.find('\n');
  if (first_end == std::string_view::npos || file.empty() || file.back() != '\n' ||
      std::count(file.begin(), file.end(), '\n') != 2)
    return Error("the update key is not a two-line minisign public-key file");
  std::string_view comment = file.substr(0, first_end);
  if (!comment.starts_with(kCommentPrefix)) return Error("the update key has no untrusted-comment line");
  // The 2 stands for both newlines. With a 30-character comment and a 56-character key line the
  // file has 88 characters, and 88 - 30 - 2 = 56.
  std::string_view key_line = file.substr(first_end + 1, file.size() - first_end - 2);
  auto key_bytes = base64::decode(key_line);
  if (!key_bytes) return std::move(key_bytes).error().context("the update key line is not Base64");
  if (key_bytes->size() != kKeyLineBytes || (*key_bytes)[0] != 'E' || (*key_bytes)[1] != 'd')
    return Error("the update key line is not an Ed25519 minisign key");
  MinisignPublicKey key;
  key.untrusted_comment = std::string(comment.substr(kCommentPrefix.size()));
  // Layout: algorithm in bytes 0-1, key id in 2-9, key in 10-41.
  std::copy_n(key_bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(key_bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

}  // namespace

Result<MinisignPublicKey> decode_update_key(std::string_view pubkey) {
  auto file = base64::decode(pubkey);
  if (!file) return std::move(file).error().context("the update key is not Base64");
  return parse_key_file(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

}  // namespace app_context
