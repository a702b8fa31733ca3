#pragma once

#include "error/result.hpp"
#include "service-ipc/owner_identity.hpp"

namespace owner_identity {

// The user of the current process token, as a Windows-kind identity holding
// the SID text.
Result<tarnwell_service_ipc::OwnerIdentity> process_user_sid();

}  // namespace owner_identity
