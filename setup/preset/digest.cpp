/*
 * Hashes bytes in memory, or a file in pieces, through one OpenSSL context per digest and compares
 * the hexadecimal text with an expected one. The path overload opens the file and hands it to the
 * overload that reads it.
 */
#include "setup/preset/digest.hpp"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include <fmt/format.h>

namespace preset {
namespace {

struct DigestContext {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  DigestContext() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
  void update(std::span<const std::uint8_t> bytes) { EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()); }
  // Finalizes the context, so it can run once and no update may follow.
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), out.data(), &size);
    std::string text;
    // Two digits per byte keep leading zeros: 0x0a gives "0a", and the 32 bytes of SHA-256 give 64
    // characters.
    for (unsigned int i = 0; i < size; ++i) text += fmt::format("{:02x}", out[i]);
    return text;
  }
};

}  // namespace

std::string Digest(std::span<const std::uint8_t> bytes) {
  DigestContext digest;
  digest.update(bytes);
  return digest.hex();
}

Status CheckFile(const std::filesystem::path& path, std::string_view expected) {
  QN_TRY(platform::File file, platform::File::open_read(path));
  return CheckFile(file, path, expected);
}

Status CheckFile(platform::File& file, const std::filesystem::path& path, std::string_view expected) {
  DigestContext digest;
  std::array<std::uint8_t, 1 << 16> buffer{};
  while (true) {
    QN_TRY(std::size_t n, file.read(buffer));
    if (n == 0) break;
    // A read may fill only part of the buffer, so just its n bytes are hashed.
    digest.update(std::span(buffer.data(), n));
  }
  if (digest.hex() == expected) return {};
  return Error(fmt::format("{} 与本包指定版本不符，操作已停止。", path.filename().string()));
}

}  // namespace preset
