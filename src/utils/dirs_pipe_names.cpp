/*
 * Builds the controller pipe names from the SID of the user running the process, so each user gets
 * separate pipes.
 */
#include <fmt/format.h>

#include "service-ipc/owner_identity.hpp"
#include "utils/dirs.hpp"
#include "utils/owner_identity.hpp"

namespace dirs {

Result<std::filesystem::path> sidecar_pipe_name() {
  // The path is discarded; only a failure to resolve the home matters here.
  QN_CHECK(app_home_dir());
  QN_TRY(auto identity, owner_identity::process_user_sid());
  return std::filesystem::path(fmt::format("\\\\.\\pipe\\kestrin-mihomo-sidecar-release-{}", identity.pipe_id()));
}

Result<std::filesystem::path> service_core_pipe_name() {
  QN_TRY(auto identity, owner_identity::process_user_sid());
  return std::filesystem::path(tarnwell_service_ipc::core_pipe_name(identity));
}

}  // namespace dirs
