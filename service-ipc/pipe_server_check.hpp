#pragma once

#include <cstdint>

#include "error/result.hpp"

namespace tarnwell_service_ipc::execution {

inline constexpr std::string_view kServiceName = "tarnwell_service";

// Succeeds only when `server_process_id` is the running process of the
// registered service and the service runs as LocalSystem. The pipe client
// runs it on every new connection before it writes a byte.
Status verify_service_pipe_server(std::uint32_t server_process_id);

// Whether the service manager says the service can no longer serve its pipe:
// not registered, or stopped other than an automatic service that has not
// started yet. A service that starts, runs or cannot be inspected may still
// open it. The pipe client asks before it repeats a failed attempt.
bool service_pipe_ended();

}  // namespace tarnwell_service_ipc::execution
