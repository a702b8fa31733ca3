#pragma once

#include <filesystem>
#include <optional>

#include "error/result.hpp"
#include "runtime/task.hpp"

// Handing one core executable to the service: its installer, elevated in
// core-only mode, copies the file and records its digest, so that the
// service runs that executable and no other.
namespace service {

// "core has no filename" for a path without a file name; else the
// installer's error. Blocks the worker it runs on while the installer runs.
runtime::Task<Status> install_core_into_service(std::filesystem::path core);

// Tests run the installer of the build tree; none: the one in the client's
// resources folder.
void set_service_installer(std::optional<std::filesystem::path> installer);

}  // namespace service
