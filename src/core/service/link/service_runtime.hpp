#pragma once

#include <filesystem>
#include <string_view>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "service-ipc/request_bodies.hpp"

namespace dirs {

// The file named stem + suffix beside the running client executable.
Result<std::filesystem::path> path_beside_exe(std::string_view stem, std::string_view suffix);

}  // namespace dirs

namespace service {

// Everything the service's core needs of a runtime file: the configuration
// rewritten for the service's runtime folder, the local files it names, the
// remote providers and the core program beside the client.
runtime::Task<Result<tarnwell_service_ipc::RuntimeBundle>> build_service_runtime(std::filesystem::path config_file);

}  // namespace service
