#include "startup/autostart.hpp"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "platform/known_folders.hpp"
#include "platform/startup_folder.hpp"
#include "platform/system_error.hpp"
#include "runtime/runtime_handle.hpp"

namespace autostart {
namespace fs = std::filesystem;
using logging::LogCategory;

namespace {

constexpr std::string_view kLogModule = "app_lib::core::autostart";
constexpr std::array<std::string_view, 2> kLegacyShortcuts{"Quenorix.lnk", "Quenor.lnk"};

bool access_denied(const Error& error) {
  if (const auto* h = error.find<platform::task_scheduler::HResult>(); h && h->code == 0x80070005u) return true;
  return platform::system_error_code(error) == platform::kErrorAccessDenied;
}

Status remove_legacy_shortcuts() {
  QN_TRY(fs::path folder, startup_dir());
  for (auto name : kLegacyShortcuts) {
    std::error_code ec;
    fs::remove(folder / name, ec);
    if (ec)
      return Error::from_os(ec.value(), fmt::format("failed to remove {}: {}", (folder / name).string(), ec.message()));
  }
  return {};
}

void clean_up_legacy_shortcuts() {
  Status cleaned = remove_legacy_shortcuts();
  if (cleaned.ok()) return;
  constexpr std::string_view kLogModule = "app_lib::utils::schtasks";
  QN_LOG_WARN(LogCategory::Setup, "Failed to clean up legacy startup shortcuts: {:#}", cleaned.error());
}

}  // namespace

Result<fs::path> startup_dir() {
  auto base = platform::startup_folder();
  if (!base.ok()) return std::move(base).error().context("failed to read APPDATA env var");
  std::error_code ec;
  if (!fs::is_directory(*base, ec)) return Error(fmt::format("startup folder does not exist: {}", base->string()));
  return base;
}

runtime::Task<Status> update_auto_launch(bool enable, bool is_admin) {
  return update_auto_launch(enable, is_admin, [] { return platform::current_exe_path(); });
}

runtime::Task<Status> update_auto_launch(bool enable, bool is_admin, schtasks::ExecutablePath executable) {
  QN_LOG_INFO(LogCategory::System, "Setting auto-launch enabled state to: {}", enable);
  auto job = [enable, is_admin, executable = std::move(executable)] {
    return schtasks::set_auto_launch(enable, is_admin, executable);
  };
  Status applied = co_await runtime::spawn_blocking(std::move(job));
  if (!applied.ok()) {
    if (!is_admin && access_denied(applied.error())) {
      co_return std::move(applied).error().context(
          "run Quenor as administrator to manage its scheduled auto-launch tasks");
    }
    co_return applied;
  }
  clean_up_legacy_shortcuts();
  co_return Status{};
}

}  // namespace autostart
