#include "utils/owner_identity.hpp"

#include "platform/identity.hpp"

namespace owner_identity {

Result<tarnwell_service_ipc::OwnerIdentity> process_user_sid() {
  QN_TRY(std::string sid, platform::process_user_sid());
  return tarnwell_service_ipc::OwnerIdentity::windows(std::move(sid));
}

}  // namespace owner_identity
