#include "utils/owner_identity.hpp"

#include <array>
#include <cstdint>
#include <system_error>

#include "platform/identity.hpp"
#include "platform/private_fs.hpp"
#include "platform/random.hpp"
#include "platform/system_error.hpp"
#include "utils/hex.hpp"

namespace owner_identity {
namespace {

constexpr std::string_view kTokenFile = ".tarnwell-service-owner-token";
constexpr std::size_t kTokenSize = 32;
using Token = std::array<std::uint8_t, kTokenSize>;

Result<Token> create_token(platform::File& file) {
  Token token{};
  if (Status s = platform::fill_random(token); !s.ok()) {
    return std::move(s).error().context("failed to generate owner token");
  }
  if (Status s = file.write_all(token); !s.ok()) return std::move(s).error().context("failed to write owner token");
  if (Status s = file.sync(); !s.ok()) return std::move(s).error().context("failed to flush owner token");
  return token;
}

Result<Token> read_token(const std::filesystem::path& path, std::string_view sid) {
  Result<platform::File> file = platform::File::open_read(path);
  if (!file.ok()) return std::move(file).error().context("failed to open owner token");
  Result<std::string> owner = file->owner_sid();
  if (!owner.ok()) return std::move(owner).error().context("failed to open owner token");
  if (*owner != sid) return Error("the owner token belongs to another user").context("failed to open owner token");
  Token token{};
  Result<std::size_t> read = file->read(token);
  if (!read.ok()) return std::move(read).error().context("failed to read owner token");
  if (*read != kTokenSize) return Error("the owner token is too short").context("failed to read owner token");
  return token;
}

}  // namespace

Result<tarnwell_service_ipc::OwnerIdentity> process_user_sid() {
  QN_TRY(std::string sid, platform::process_user_sid());
  return tarnwell_service_ipc::OwnerIdentity::windows(std::move(sid));
}

Result<std::string> load_or_create_owner_token(const std::filesystem::path& root, std::string_view sid) {
  const std::filesystem::path path = root / kTokenFile;
  Result<platform::File> created = platform::create_private_file(path);
  if (!created.ok()) {
    // Another process may have created it first: then it is read like any
    // existing token.
    if (platform::system_error_code(created.error()) != platform::kErrorFileExists) {
      return std::move(created).error().context("failed to create owner token");
    }
    QN_TRY(Token token, read_token(path, sid));
    return help::to_hex(token);
  }
  Result<Token> token = create_token(*created);
  if (!token.ok()) {
    // A half-written token would lock the user out of the service for good.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return std::move(token).error();
  }
  return help::to_hex(*token);
}

}  // namespace owner_identity
