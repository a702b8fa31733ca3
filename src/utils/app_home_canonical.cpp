#include "utils/app_home_canonical.hpp"

#include <system_error>

#include <fmt/format.h>

#include "utils/dirs.hpp"
#include "utils/owner_identity.hpp"

namespace dirs {

Result<tarnwell_service_ipc::OwnerCredentials> app_home_dir_canonical() {
  QN_TRY(auto home, app_home_dir());
  std::error_code ec;
  auto canonical = std::filesystem::canonical(home, ec);
  if (ec) {
    return Error::from_os(ec.value(), ec.message())
        .context(fmt::format("failed to canonicalize application data root {}", home.string()));
  }
  QN_TRY(auto text, path_to_str(canonical));
  QN_TRY(auto identity, owner_identity::process_user_sid());
  const std::string sid = std::get<tarnwell_service_ipc::WindowsOwner>(identity.value).sid;
  QN_TRY(auto token, owner_identity::load_or_create_owner_token(home, sid));
  return tarnwell_service_ipc::OwnerCredentials{std::move(identity), std::move(text), std::move(token)};
}

}  // namespace dirs
