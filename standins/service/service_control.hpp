#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "error/result.hpp"

// What the installer and uninstaller ask of the service manager: register
// the service (as LocalSystem), start it, stop it, remove it. Starting waits
// until its pipe answers. On Windows that is the Service Control Manager; on
// Linux the service table is the platform's stand-in and starting runs the
// program detached, as the manager would.
namespace service_standin {

// The service program's file name, beside the installer and once installed.
#ifdef _WIN32
inline constexpr const char* kServiceProgram = "tarnwell-service.exe";
#else
inline constexpr const char* kServiceProgram = "tarnwell-service";
#endif

Status register_service(const std::filesystem::path& binary);
// On Windows the manager gives a service an environment of its own, so the
// caller's test settings (QUENOR_SERVICE_FAULTS, QUENOR_SERVICE_REQUEST_LOG,
// QUENOR_PLATFORM_ROOT) go as NAME=VALUE start parameters, which the service
// sets in its environment before it runs.
Status start_service();
Status stop_service();
Status unregister_service();

}  // namespace service_standin
