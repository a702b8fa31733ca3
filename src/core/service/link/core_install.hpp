#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "runtime/task.hpp"

// The service's own installer and uninstaller, beside the service program in
// the client's resources folder. The installer, elevated, copies the service
// and the approved cores and records their digests, so that the service runs
// those executables and no other; the uninstaller removes the service.
namespace service {

// The cores handed to an install, as (protocol name, path beside the
// client): both of them, whether or not their files exist.
std::vector<std::pair<std::string, std::filesystem::path>> installer_cores();

// The blocking routines of the privileged actions; each ends with the
// installer's or the uninstaller's process.
Status install_service();
Status reinstall_service();
Status force_reinstall_service();
// "uninstaller not found: {}", the elevation's error, or "failed to
// uninstall service with status {}".
Status uninstall_service();

// "core has no filename" for a path without a file name; else the
// installer's error. Blocks the worker it runs on while the installer runs.
runtime::Task<Status> install_core_into_service(std::filesystem::path core);

// Tests run the installer and uninstaller of the build tree; none: the ones
// in the client's resources folder.
void set_service_programs_dir(std::optional<std::filesystem::path> dir);

}  // namespace service
