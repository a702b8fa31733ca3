#pragma once

#include <filesystem>

#include "error/result.hpp"
#include "runtime/task.hpp"

// The start of the core under the service for this client.
namespace service {

struct Capabilities {
  bool staging = false;
  bool provider_sync = false;
  bool runtime_file = false;
};

// One start request; a refusal carries manager::ServiceStartError. A
// success leaves the owner session with the service's capabilities in its
// slot and arms the monitor.
runtime::Task<Status> start_with_existing_service(std::filesystem::path config_file);
// What the service can do, from "/version"; all false when it cannot say.
runtime::Task<Capabilities> probe_service_capabilities();
// Re-reads the installation status as a service operation, then starts the
// core when the service is ready.
runtime::Task<Status> start_after_readiness_refresh(std::filesystem::path config_file);

}  // namespace service
