#include "utils/owner_identity.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <system_error>

#include "platform/file.hpp"
#include "platform/identity.hpp"
#include "platform/random.hpp"
#include "platform/user_file.hpp"
#include "utils/hex.hpp"
#include "utils/private_publish.hpp"

namespace owner_identity {
namespace {

constexpr std::string_view kTokenFile = ".tarnwell-service-owner-token";
constexpr std::size_t kTokenSize = 32;
using Token = std::array<std::uint8_t, kTokenSize>;

Result<Token> generate_token() {
  Token token{};
  if (Status s = platform::fill_random(token); !s.ok()) {
    return std::move(s).error().context("failed to generate owner token");
  }
  return token;
}

// A token of the wrong size is reported on every use and never replaced:
// making a new one would silently lock out whoever holds the old one.
Result<Token> read_token(const std::filesystem::path& path, std::string_view sid) {
  constexpr const char* kNotOrdinary = "owner token is not an ordinary 32-byte file";
  QN_TRY(
      platform::UserFile file,
      platform::UserFile::open(path, platform::Disposition::OpenExisting, false).context("failed to open owner token"));
  QN_TRY(platform::FileFacts facts, file.facts().context("failed to inspect owner token metadata"));
  if (facts.directory || facts.link || !facts.disk_file || facts.size != kTokenSize) return Error(kNotOrdinary);
  if (facts.owner_sid != sid)
    return Error("owner token belongs to a different Windows user").context("failed to open owner token");
  QN_CHECK(file.restrict_to_owner());
  QN_TRY(std::string bytes, file.read_all().context("failed to read owner token"));
  if (bytes.size() != kTokenSize) return Error(kNotOrdinary);
  Token token{};
  std::copy(bytes.begin(), bytes.end(), token.begin());
  return token;
}

// The token is published whole, so a creator that dies halfway never leaves
// a short token, which would lock the user out of the service for good.
// Nothing when another creator was first.
Result<std::optional<Token>> publish_token(const std::filesystem::path& path) {
  QN_TRY(Token token, generate_token());
  auto write_token = [&token](platform::File& file) -> Status {
    if (Status s = file.write_all(token); !s.ok()) return std::move(s).error().context("failed to write owner token");
    if (Status s = file.sync(); !s.ok()) return std::move(s).error().context("failed to flush owner token");
    return {};
  };
  QN_TRY(bool created, help::publish_private_file(path, write_token, "failed to create owner token"));
  if (!created) return std::optional<Token>();
  return std::optional<Token>(token);
}

}  // namespace

Result<tarnwell_service_ipc::OwnerIdentity> process_user_sid() {
  QN_TRY(std::string sid, platform::process_user_sid());
  return tarnwell_service_ipc::OwnerIdentity::windows(std::move(sid));
}

Result<std::string> load_or_create_owner_token(const std::filesystem::path& root, std::string_view sid) {
  const std::filesystem::path path = root / kTokenFile;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    QN_TRY(std::optional<Token> created, publish_token(path));
    if (created) return help::to_hex(*created);
  }
  // An existing token, or one another creator published first.
  QN_TRY(Token token, read_token(path, sid));
  return help::to_hex(token);
}

}  // namespace owner_identity
