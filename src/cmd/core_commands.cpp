// restart_core and change_clash_core: the core manager's restart and core
// change with the profile list saved first, the notices, the refresh and the
// failure codes the front end sees.
#include <fmt/format.h>

#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "config/profiles/store.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "core/notify/send_notice.hpp"
#include "ipc/builtin_types.hpp"
#include "logging/log.hpp"

namespace cmd {
namespace {

using logging::LogCategory;
using profile::null_or_failure;
constexpr std::string_view kLogModule = "app_lib::cmd::clash";
constexpr std::string_view kRestartFailed = "CORE_RESTART_FAILED";
constexpr std::string_view kChangeFailed = "CORE_CHANGE_FAILED";
constexpr std::string_view kChangeSuccess = "config_core::change_success";
constexpr std::string_view kChangeError = "config_core::change_error";

// A failed save does not stop the restart.
runtime::Task<void> save_profile_list() {
  Status saved = co_await profiles::save_file_locked();
  if (!saved.ok()) QN_LOG_ERROR(LogCategory::Core, "{}", saved.error().message());
}

runtime::Task<ipc::Answer> restart_core(const ipc::CallArgs&) {
  co_await save_profile_list();
  Status restarted = co_await manager::CoreManager::global().restart_core_entry();
  if (!restarted.ok()) co_return ipc::reject_with(CommandFailure::from_error_coded(restarted.error(), kRestartFailed));
  announce::request_refresh(announce::RefreshKind::ClashConfig);
  co_return ipc::resolve_null();
}

runtime::Task<ipc::Answer> change_clash_core(const ipc::CallArgs& args) {
  Result<std::string> name = args.value<std::string>("clashCore");
  if (!name.ok()) co_return ipc::reject_with(name.error().message());
  QN_LOG_INFO(LogCategory::Config, "changing core to {}", *name);
  Status changed = co_await manager::CoreManager::global().change_core(*name);
  if (!changed.ok()) {
    const std::string text = changed.error().chain();
    QN_LOG_ERROR(LogCategory::Core, "failed to change core: {}", text);
    notify::send_notice(kChangeError, text);
    co_return ipc::reject_with(CommandFailure::from_error_coded(changed.error(), kChangeFailed));
  }
  co_await save_profile_list();
  Status restarted = co_await manager::CoreManager::global().restart_core_entry();
  if (!restarted.ok()) {
    const Error failure = std::move(restarted).error().context("core changed but failed to restart");
    const std::string text = failure.chain();
    notify::send_notice(kChangeError, text);
    QN_LOG_ERROR(LogCategory::Core, "core changed but failed to restart: {}", text);
    co_return ipc::reject_with(CommandFailure::from_error_coded(failure, kChangeFailed));
  }
  notify::send_notice(kChangeSuccess, *name);
  announce::request_refresh(announce::RefreshKind::ClashConfig);
  co_return ipc::resolve_null();
}

}  // namespace

void add_core_commands(BodyMap& bodies) {
  bodies.emplace("restart_core", ipc::CommandBody{ipc::TaskBody(&restart_core), [](declare::TypeRegistry& r) {
                                                    return ipc::SignatureTypes{{}, null_or_failure(r)};
                                                  }});
  bodies.emplace("change_clash_core",
                 ipc::CommandBody{ipc::TaskBody(&change_clash_core), [](declare::TypeRegistry& r) {
                                    return ipc::SignatureTypes{{ipc::text_of(r)}, null_or_failure(r)};
                                  }});
}

}  // namespace cmd
