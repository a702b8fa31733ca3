/*
 * Opens log files for the user by handing the desktop a snapshot rather than the log itself. A
 * core running outside the service has its own log file, which is snapshotted directly. Under the
 * service the text is fetched over IPC and written to a file first, and that file then takes the
 * same snapshot path.
 */
#include "core/tray/core_log.hpp"

#include <fstream>

#include "brookwend/text.hpp"
#include "core/manager/lifecycle/core_log_path.hpp"
#include "core/runstate/running_mode.hpp"
#include "core/service/link/owner_displaced.hpp"
#include "core/service/wire_helpers.hpp"
#include "platform/desktop_shell.hpp"
#include "runtime/runtime_handle.hpp"
#include "service-ipc/endpoints.hpp"
#include "utils/app_home_canonical.hpp"
#include "utils/dirs.hpp"
#include "utils/log_snapshot.hpp"

namespace service {

runtime::Task<Result<std::string>> fetch_core_log_snapshot() {
  constexpr std::uint16_t kOwnerDisplaced = 1002;
  QN_CO_TRY(auto credentials, dirs::app_home_dir_canonical());
  // Read before the await, so the displacement handler gets the value from before the request, not
  // one that changed while the reply was pending.
  const std::uint64_t generation = owner_loss_generation();
  auto reply = co_await tarnwell_service_ipc::client::clash_log_snapshot(std::move(credentials), std::nullopt);
  if (!reply.ok()) co_return std::move(reply).error().context("无法连接到Tarnwell Service");
  if (reply->code == 0) {
    if (!reply->data) co_return Error("服务未返回核心日志快照");
    Result<std::vector<std::uint8_t>> bytes = decode_hex_chunk(*reply->data);
    if (!bytes.ok()) co_return std::move(bytes).error().context("服务返回了无效的核心日志快照");
    co_return brookwend::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  // The handler runs first, but nothing is retried: the caller still gets the service's message as
  // an error.
  if (reply->code == kOwnerDisplaced) co_await on_owner_displaced(generation);
  co_return Error(reply->message);
}

}  // namespace service

namespace help {

runtime::Task<Status> open_log_snapshot(std::filesystem::path log_path) {
  auto open = [log_path = std::move(log_path)]() -> Status {
    QN_TRY(std::filesystem::path snapshot, create_log_snapshot(log_path));
    return platform::shell_open(snapshot.string());
  };
  co_return co_await runtime::RuntimeHandle::current().spawn_blocking(std::move(open));
}

runtime::Task<Status> open_app_log() {
  QN_CO_TRY(std::filesystem::path folder, dirs::app_logs_dir());
  co_return co_await open_log_snapshot(folder / "latest.log");
}

runtime::Task<Status> open_core_log() {
  if (runstate::running_mode() != runstate::RunningMode::Service) {
    QN_CO_TRY(auto path, dirs::current_core_log_path());
    co_return co_await open_log_snapshot(std::move(path));
  }
  QN_CO_TRY(auto folder, dirs::service_log_dir());
  std::filesystem::path file = folder / "service_latest.log";
  Result<std::string> text = co_await service::fetch_core_log_snapshot();
  if (!text.ok()) co_return std::move(text).error();
  // The path is copied because the snapshot below still needs it; the text is moved, having no
  // later use.
  auto write = [file, content = std::move(*text)]() -> Status {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing before the test brings buffered write errors to light; a failed open is caught by
    // the same test.
    out.flush();
    if (!out) return Error("failed to write " + file.string());
    return Status{};
  };
  Status written = co_await runtime::RuntimeHandle::current().spawn_blocking(std::move(write));
  if (!written.ok()) co_return written;
  co_return co_await open_log_snapshot(std::move(file));
}

}  // namespace help
