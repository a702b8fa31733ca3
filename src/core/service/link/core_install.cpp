#include "core/service/link/core_install.hpp"

#include <mutex>
#include <string>

#include "runtime/runtime_handle.hpp"
#include "service-ipc/management.hpp"
#include "utils/dirs.hpp"

namespace service {
namespace {

#ifdef _WIN32
constexpr std::string_view kInstaller = "tarnwell-service-install.exe";
constexpr std::string_view kProgramSuffix = "";
#else
constexpr std::string_view kInstaller = "tarnwell-service-install";
constexpr std::string_view kProgramSuffix = ".exe";
#endif

struct InstallerSlot {
  std::mutex lock;
  std::optional<std::filesystem::path> installer;
  static InstallerSlot& global() {
    static InstallerSlot slot;
    return slot;
  }
};

Result<std::filesystem::path> installer_path() {
  InstallerSlot& slot = InstallerSlot::global();
  {
    std::lock_guard guard(slot.lock);
    if (slot.installer) return *slot.installer;
  }
  QN_TRY(auto resources, dirs::app_resources_dir());
  return resources / kInstaller;
}

}  // namespace

runtime::Task<Status> install_core_into_service(std::filesystem::path core) {
  if (!core.has_filename()) co_return Error("core has no filename");
  QN_CO_TRY(std::filesystem::path installer, installer_path());
  // The service knows a core by its Windows program name.
  std::string name = core.filename().string() + std::string(kProgramSuffix);
  std::vector<tarnwell_service_ipc::management::RequestedCore> cores{{std::move(name), std::move(core)}};
  auto run = [installer = std::move(installer), cores = std::move(cores)] {
    return tarnwell_service_ipc::management::run_installer(
        installer, cores, true, std::nullopt, std::string(tarnwell_service_ipc::management::kDefaultPrompt));
  };
  runtime::Task<Status> installing = runtime::spawn_blocking(std::move(run));
  co_return co_await std::move(installing);
}

void set_service_installer(std::optional<std::filesystem::path> installer) {
  InstallerSlot& slot = InstallerSlot::global();
  std::lock_guard guard(slot.lock);
  slot.installer = std::move(installer);
}

}  // namespace service
