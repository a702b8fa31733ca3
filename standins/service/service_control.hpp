#pragma once

#include <filesystem>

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
Status start_service();
Status stop_service();
Status unregister_service();

}  // namespace service_standin
