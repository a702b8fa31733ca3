#pragma once

#include <string_view>

#include "error/result.hpp"
#include "platform/service_manager.hpp"

// The writing side of the service table, for the service installer stand-in
// (on Windows the installer talks to the Service Control Manager itself).
namespace platform::linux_impl {

// Adds or replaces the entry of the service.
Status set_service_entry(std::string_view name, const service_manager::ServiceInfo& info);
// Removes the entry; a missing one is no error.
Status remove_service_entry(std::string_view name);

}  // namespace platform::linux_impl
