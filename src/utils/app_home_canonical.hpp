#pragma once

#include "error/result.hpp"
#include "service-ipc/request_bodies.hpp"

namespace dirs {

// The credentials of every authenticated service request: the process
// user's SID, the data home canonicalised, and the owner token kept in the
// home. Taken afresh for every request; on a failure nothing is sent.
Result<tarnwell_service_ipc::OwnerCredentials> app_home_dir_canonical();

}  // namespace dirs
