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
Status start_service();
#ifdef _WIN32
// Starts it with start parameters. The manager gives a service an
// environment of its own, so NAME=VALUE parameters are how test support
// settings reach it: the service sets them in its environment before it runs.
Status start_service(const std::vector<std::string>& parameters);
#endif
Status stop_service();
Status unregister_service();

}  // namespace service_standin
