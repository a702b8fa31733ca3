/*
 * Finds the service's root folder under ProgramData and derives the layout's paths from it. Only
 * the root is cached, behind a mutex, and the paths are built afresh on each call.
 */
#include "service-ipc/service_layout.hpp"

#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/program_data.hpp"
#include "service-ipc/ipc_command.hpp"

namespace tarnwell_service_ipc {
namespace {

struct RootCell {
  std::mutex lock;
  std::optional<std::filesystem::path> root;
};

RootCell& cell() {
  static RootCell instance;
  return instance;
}

Result<std::filesystem::path> resolve_root() {
  auto program_data = platform::program_data_folder();
  // A relative folder is refused as well as a failed lookup, since paths built on it would change
  // with the current directory.
  if (!program_data.ok() || !program_data->is_absolute()) {
    std::string cause = program_data.ok() ? "SHGetKnownFolderPath(FOLDERID_ProgramData) returned a non-absolute path"
                                          : program_data.error().message();
    return Error(fmt::format("failed to resolve ProgramData: {}; no trusted installed service directory: {}", cause,
                             "installed directory recovery requires the service or installer"));
  }
  return *program_data / "tarnwell-service";
}

}  // namespace

Result<ServiceLayout> program_data_dir() {
  std::optional<std::filesystem::path> root;
  {
    std::lock_guard guard(cell().lock);
    root = cell().root;
  }
  if (!root) {
    QN_TRY(auto resolved, resolve_root());
    std::lock_guard guard(cell().lock);
    // Resolving runs outside the lock, so two first callers may both get here. The first to store
    // wins, and both go on with the stored root. A failure has returned before this, leaving the
    // cell empty.
    if (!cell().root) cell().root = std::move(resolved);
    root = cell().root;
  }
  ServiceLayout layout;
  layout.root = *root;
  layout.runtime = *root / "runtime";
  layout.desired_state = *root / "desired-state.json";
  layout.service_pipe = std::filesystem::path(std::string(kServicePipe));
  layout.owner_lock = layout.runtime / "tarnwell-service.owner.lock";
  layout.pid_file = layout.runtime / "tarnwell-service.pid";
  layout.core_record = layout.runtime / "tarnwell-service.core.json";
  return layout;
}

}  // namespace tarnwell_service_ipc
