#pragma once

#include <filesystem>

#include "error/result.hpp"

// What the installer and uninstaller ask of the service manager: register
// the service (as LocalSystem), start it, stop it, remove it. The service
// table is the platform's stand-in; starting runs the program detached, as
// the manager would, and waits until its pipe answers.
namespace service_standin {

Status register_service(const std::filesystem::path& binary);
Status start_service();
Status stop_service();
Status unregister_service();

}  // namespace service_standin
