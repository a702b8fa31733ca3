#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "service-ipc/owner_identity.hpp"

namespace owner_identity {

// The user of the current process token, as a Windows-kind identity holding
// the SID text.
Result<tarnwell_service_ipc::OwnerIdentity> process_user_sid();

// The token that proves to the service that a request comes from the user
// owning this data home: 32 random bytes kept in
// ".tarnwell-service-owner-token" in `root`, created as a private file of
// the user on first use. An existing file must belong to the user `sid`.
// Returns the bytes in lower-case hex.
Result<std::string> load_or_create_owner_token(const std::filesystem::path& root, std::string_view sid);

}  // namespace owner_identity
