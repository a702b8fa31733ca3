#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "service-ipc/service_enums.hpp"
#include "service-ipc/service_layout.hpp"

// The cores the installer approved: their digests in approved-cores.json and
// their files in the cores folder, named with the platform's suffix.
namespace service_standin {

// "kestrin-mihomo.exe" -> "kestrin-mihomo" here.
std::string core_file_name(std::string_view protocol_name);
// A core's path -> its protocol name ("kestrin-mihomo.exe").
std::string protocol_name_of(const std::filesystem::path& path);

std::filesystem::path installed_core_path(const tarnwell_service_ipc::ServiceLayout& layout, std::string_view name);

Status approve_core(const tarnwell_service_ipc::ServiceLayout& layout, std::string_view name, std::string_view sha256);

// Ready only when the core is approved, installed, and its file has the
// approved digest.
tarnwell_service_ipc::CoreAvailability inspect_core(const tarnwell_service_ipc::ServiceLayout& layout,
                                                    std::string_view name);

}  // namespace service_standin
