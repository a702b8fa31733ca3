#include "core/manager/lifecycle/core_log_path.hpp"

#include "core/runstate/running_mode.hpp"
#include "utils/dirs.hpp"

namespace dirs {

Result<std::filesystem::path> current_core_log_path() {
  if (runstate::running_mode() == runstate::RunningMode::Service) {
    QN_TRY(std::filesystem::path dir, service_log_dir());
    return dir / "service_latest.log";
  }
  QN_TRY(std::filesystem::path dir, sidecar_log_dir());
  return dir / "sidecar_latest.log";
}

}  // namespace dirs
