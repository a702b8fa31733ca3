#include <fmt/format.h>

#include "config/config.hpp"
#include "brookwend/span.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "config/profiles/selection_restore.hpp"
#include "core/manager/lifecycle/sidecar_helpers.hpp"
#include "core/runstate/run_state.hpp"
#include "core/validate/core_name.hpp"
#include "core/validate/sidecar_program.hpp"
#include "enhance/runtime_generation.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/runtime_handle.hpp"
#include "service-ipc/core_execution.hpp"
#include "runtime/timeout.hpp"
#include "utils/dirs.hpp"
#include "yaml/writer.hpp"

namespace manager {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::manager::state";

// The runtime file for this start: unchanged for an elevated client, with
// TUN off otherwise (TUN needs the rights the sidecar does not have). A
// configuration that has it off already is the text rendered (and checked)
// before, which the file usually holds still; otherwise the switch is made
// on a copy of the tree, emitted once.
runtime::Task<Result<std::filesystem::path>> write_sidecar_runtime_file() {
  Draft<IRuntime> layer = co_await Config::runtime();
  if (runstate::RunState::global().view().is_admin) co_return co_await runtime_gen::generate_file();
  std::shared_ptr<const IRuntime> record = layer.latest();
  if (!record->config) record = layer.committed();
  if (!record->config || state::sidecar_tun_off(*record->config)) {
    QN_CO_TRY(auto text, runtime_gen::render_runtime_text(layer));
    co_return co_await runtime_gen::write_runtime_text(std::move(text));
  }
  yaml::Mapping config = *record->config;
  state::disable_sidecar_tun(config);
  QN_CO_TRY(std::string text, yaml::emit(config));
  co_return co_await runtime_gen::write_runtime_file(std::move(text));
}

}  // namespace

struct CoreLifecycleManager::Launched {
  platform::ChildProcess child;
  platform::JobObject job;
  std::uint64_t generation = 0;
  std::shared_ptr<runtime::Notify> announced;
};

runtime::Task<Result<CoreLifecycleManager::Launched>> CoreLifecycleManager::launch_sidecar() {
  QN_CO_CHECK(co_await wait_sidecar_exit());
  auto handoff = co_await options_.service->check_sidecar_handoff();
  if (!handoff.ok()) co_return state::core_already_running_error(std::move(handoff).error());
  set_not_running();

  QN_CO_TRY(auto pipe_path, dirs::sidecar_pipe_name());
  QN_CO_TRY(auto pipe_name, dirs::path_to_str(pipe_path));
  QN_CO_CHECK(options_.mihomo->update_socket_path(pipe_name));
  QN_CO_TRY(auto runtime_file, co_await write_sidecar_runtime_file());
  std::string core_name = co_await validate::current_core_name();
  QN_CO_TRY(auto home, dirs::app_home_dir());

  auto program = validate::sidecar_program_path(core_name);
  if (!program.ok()) {
    co_return Error(fmt::format("failed to build sidecar command for core {}: {:#}", core_name, program.error()));
  }
  QN_CO_TRY(auto home_text, dirs::path_to_str(home));
  QN_CO_TRY(auto file_text, dirs::path_to_str(runtime_file));
  platform::ProcessCommand command;
  command.program = *program;
  QN_CO_TRY(command.args, state::sidecar_arguments(home_text, file_text, pipe_name));
  QN_CO_TRY(auto sddl, state::sidecar_pipe_sddl());
  command.env.emplace_back("LISTEN_NAMEDPIPE_SDDL", std::move(sddl));

  // The lock's own checks (services that know only the legacy file, running
  // cores) run while it is held, so nobody starts a core between them and
  // this spawn.
  auto acquire = runtime::spawn_blocking([] { return tarnwell_service_ipc::execution::acquire_core_execution(); });
  auto execution = co_await std::move(acquire);
  if (!execution.ok()) co_return state::core_already_running_error(std::move(execution).error());

  auto executor = co_await boost::asio::this_coro::executor;
  auto spawned = platform::spawn_process(executor, command);
  if (!spawned.ok()) {
    co_return Error(fmt::format("failed to start sidecar core {} with config {} and data directory {}: {:#}", core_name,
                                file_text, home_text, spawned.error()));
  }
  platform::ChildProcess child = spawned->process;

  auto [signal, receiver] = runtime::oneshot::channel<bool>();
  auto watch = manager::release_on_exit(std::move(execution).value(), child, std::move(receiver));
  {
    std::lock_guard guard(slot_lock_);
    exit_watch_ = watch;
  }

  auto job = state::create_sidecar_job(child);
  if (!job.ok()) {
    Error failure = std::move(job).error();
    if (auto killed = child.kill(); !killed.ok()) {
      failure =
          Error(fmt::format("failed to configure Job Object for sidecar PID {}: {:#}; failed to terminate child: {:#}",
                            child.id(), failure, killed.error()));
    }
    QN_LOG_ERROR(LogCategory::Core, "Failed to start sidecar: {:#}", failure);
    co_return failure;
  }

  std::uint64_t generation = mark_core_ready();
  auto announced = std::make_shared<runtime::Notify>();
  runtime::spawn(
      watch_sidecar_exit(weak_from_this(), std::move(signal), generation, std::move(spawned->events), announced));
  co_return Launched{std::move(child), std::move(job).value(), generation, std::move(announced)};
}

runtime::Task<Status> CoreLifecycleManager::start_core_by_sidecar() {
  brookwend::Span span("start_core_by_sidecar", kLogModule, logging::Level::Info);
  QN_CO_TRY(auto launched, co_await launch_sidecar());
  auto ready = co_await wait_sidecar_ready(launched.child, launched.announced);
  if (!ready.ok()) {
    Error failure = std::move(ready).error();
    co_await options_.system_proxy->stop_guard();
    set_not_running();
    if (auto killed = launched.child.kill(); !killed.ok()) {
      failure = Error(fmt::format("{:#}; failed to terminate unready sidecar PID {}: {:#}", failure,
                                  launched.child.id(), killed.error()));
    }
    { auto closing = std::move(launched.job); }
    co_return failure;
  }
  std::optional<SidecarRecord> replaced;
  {
    std::lock_guard guard(slot_lock_);
    replaced = std::exchange(sidecar_, SidecarRecord{launched.child, launched.generation, std::move(launched.job)});
  }
  replaced.reset();
  set_running_mode(RunningMode::Sidecar);
  co_await profiles::await_selection_restore(options_.timings.selection_restore_limit);
  co_return Status{};
}

runtime::Task<Status> CoreLifecycleManager::wait_sidecar_exit() {
  std::shared_ptr<SidecarExitWatch> watch;
  {
    std::lock_guard guard(slot_lock_);
    watch = exit_watch_;
  }
  if (!watch) co_return Status{};
  auto waited = co_await runtime::timeout(options_.timings.sidecar_exit_limit, watch->wait());
  if (!waited.ok()) co_return Error("Sidecar has not exited; core handoff is blocked");
  std::lock_guard guard(slot_lock_);
  if (exit_watch_ == watch) exit_watch_.reset();
  co_return Status{};
}

}  // namespace manager
