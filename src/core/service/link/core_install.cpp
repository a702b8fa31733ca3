#include "core/service/link/core_install.hpp"

#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "config/kestrin/kestrin.hpp"
#include "core/validate/sidecar_program.hpp"
#include "i18n/i18n.hpp"
#include "logging/log.hpp"
#include "platform/elevation.hpp"
#include "runtime/runtime_handle.hpp"
#include "service-ipc/management.hpp"
#include "utils/dirs.hpp"

namespace service {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::service";
namespace management = tarnwell_service_ipc::management;

#ifdef _WIN32
constexpr std::string_view kInstaller = "tarnwell-service-install.exe";
constexpr std::string_view kUninstaller = "tarnwell-service-uninstall.exe";
constexpr std::string_view kProgramSuffix = "";
#else
constexpr std::string_view kInstaller = "tarnwell-service-install";
constexpr std::string_view kUninstaller = "tarnwell-service-uninstall";
constexpr std::string_view kProgramSuffix = ".exe";
#endif

struct ProgramsSlot {
  std::mutex lock;
  std::optional<std::filesystem::path> dir;
  static ProgramsSlot& global() {
    static ProgramsSlot slot;
    return slot;
  }
};

// The folder of the service program, where its installer and uninstaller lie.
Result<std::filesystem::path> programs_dir() {
  ProgramsSlot& slot = ProgramsSlot::global();
  {
    std::lock_guard guard(slot.lock);
    if (slot.dir) return *slot.dir;
  }
  QN_TRY(auto service, dirs::service_path());
  return service.parent_path();
}

Status run_service_installer(const std::vector<management::RequestedCore>& cores, bool core_only) {
  QN_TRY(auto dir, programs_dir());
  return management::run_installer(dir / kInstaller, cores, core_only, std::nullopt,
                                   std::string(i18n::translate("service.adminInstallPrompt")));
}

}  // namespace

std::vector<std::pair<std::string, std::filesystem::path>> installer_cores() {
  std::vector<std::pair<std::string, std::filesystem::path>> cores;
  for (std::string_view name : {IKestrin::kDefaultClashCore, IKestrin::kAlphaClashCore}) {
    // The protocol knows a core by its Windows program name.
    std::string protocol_name = std::string(name) + ".exe";
    auto path = validate::sidecar_program_path(name);
    cores.emplace_back(std::move(protocol_name), path.ok() ? *path : std::filesystem::path(protocol_name));
  }
  return cores;
}

Status install_service() {
  std::vector<management::RequestedCore> cores;
  for (auto& [name, path] : installer_cores()) cores.push_back({std::move(name), std::move(path)});
  return run_service_installer(cores, false);
}

Status reinstall_service() {
  QN_LOG_INFO(LogCategory::Service, "reinstall service");
  return install_service();
}

Status force_reinstall_service() {
  QN_LOG_INFO(LogCategory::Service, "用户请求强制重装服务");
  Status installed = install_service();
  if (!installed.ok()) QN_LOG_ERROR(LogCategory::Service, "强制重装服务失败: {}", installed.error().message());
  return installed;
}

Status uninstall_service() {
  QN_LOG_INFO(LogCategory::Service, "uninstall service");
  QN_TRY(auto dir, programs_dir());
  std::filesystem::path uninstaller = dir / kUninstaller;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::status(uninstaller, ec))) {
    return Error(fmt::format("uninstaller not found: {}", uninstaller.string()));
  }
  QN_TRY(std::uint32_t code, platform::run_elevated(uninstaller, {}));
  if (code != 0)
    return Error(fmt::format("failed to uninstall service with status {}", static_cast<std::int32_t>(code)));
  return {};
}

runtime::Task<Status> install_core_into_service(std::filesystem::path core) {
  if (!core.has_filename()) co_return Error("core has no filename");
  std::string name = core.filename().string() + std::string(kProgramSuffix);
  std::vector<management::RequestedCore> cores{{std::move(name), std::move(core)}};
  auto run = [cores = std::move(cores)] { return run_service_installer(cores, true); };
  runtime::Task<Status> installing = runtime::spawn_blocking(std::move(run));
  co_return co_await std::move(installing);
}

void set_service_programs_dir(std::optional<std::filesystem::path> dir) {
  ProgramsSlot& slot = ProgramsSlot::global();
  std::lock_guard guard(slot.lock);
  slot.dir = std::move(dir);
}

}  // namespace service
