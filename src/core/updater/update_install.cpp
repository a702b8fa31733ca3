/*
 * Drives one confirmed update from the renewed check to the started installer. install_update
 * claims the process-wide slot, spawns the preparation and sleeps on a token that either the
 * finished preparation or cancel_update_download can wake. It then settles under the state lock
 * whether the cancel or the package won, and moves the package into a blocking job that verifies
 * it, writes it to disk and hands it over. Until that job writes it, the package travels in memory
 * as bytes. The std::mutex covers the slot and the installing flag and is never held across a
 * co_await.
 */
#include "core/updater/update_install.hpp"

#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <fmt/std.h>

#include "core/updater/installer_command.hpp"
#include "core/updater/update_cache.hpp"
#include "core/updater/updater_config.hpp"
#include "logging/log.hpp"
#include "platform/captured_run.hpp"
#include "platform/elevation.hpp"
#include "platform/private_fs.hpp"
#include "runtime/mutex.hpp"
#include "runtime/notify.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/timeout.hpp"

namespace updater {
namespace {

constexpr std::string_view kLogModule = "app_lib::core::updater";
using logging::LogCategory;
namespace fs = std::filesystem;

// The limit is a setting; its text always names the shipped length.
constexpr std::string_view kInstallLimitText = "30s";

// A flag set once; the install task waits on it together with its package.
class CancelToken {
 public:
  void cancel() {
    state_->cancelled.store(true);
    state_->wake.notify_one();
  }
  bool cancelled() const { return state_->cancelled.load(); }
  void wake() const { state_->wake.notify_one(); }
  runtime::Task<void> woken() const { return state_->wake.notified(); }
  bool same_as(const CancelToken& other) const { return state_ == other.state_; }

 private:
  struct State {
    std::atomic<bool> cancelled{false};
    runtime::Notify wake;
  };
  // Copies of a token share this state, which is what lets a cancel through the slot's copy reach
  // the waiting install and what same_as compares.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The updater's process-wide state: the token of the install preparing its
// package, whether one is installing, and the lock of the package cache.
struct UpdaterState {
  std::mutex lock;
  std::optional<CancelToken> active_install;
  bool installing = false;
  // Taken in prepare_package from the cache lookup to the end of the download, so a preparation
  // started after a cancel waits until the earlier one lets go.
  runtime::Mutex cache_lock;

  static UpdaterState& global() {
    static UpdaterState state;
    return state;
  }
};

struct Prepared {
  UpdateRecord record;
  std::string bytes;
};

// None: no match.
using Preparation = Result<std::optional<Prepared>>;

runtime::Task<Preparation> prepare_package(std::string version, EventChannel channel) {
  QN_CO_TRY(std::optional<UpdateRecord> offered, co_await check_update());
  // The comparison is by exact text, so a confirmed "1.4.0" matches neither "1.4.1" nor "v1.4.0";
  // the empty result becomes UpdateChanged.
  if (!offered || offered->version != version) co_return std::optional<Prepared>{};
  runtime::MutexGuard cache = co_await UpdaterState::global().cache_lock.lock();
  std::optional<std::string> cached = co_await take_cached_package(*offered);
  if (cached) co_return std::optional<Prepared>(Prepared{std::move(*offered), std::move(*cached)});
  QN_CO_TRY(std::string bytes, co_await download_package(*offered, channel));
  co_return std::optional<Prepared>(Prepared{std::move(*offered), std::move(bytes)});
}

// Runs as its own task, with its arguments by value and the result slot shared, so neither side
// depends on the other's lifetime. The result has to be stored before the wake, because the waiter
// goes back to sleep if it finds the slot empty.
runtime::Task<void> prepare_into(std::string version, EventChannel channel, CancelToken token,
                                 std::shared_ptr<std::optional<Preparation>> out) {
  *out = co_await prepare_package(std::move(version), std::move(channel));
  token.wake();
}

// Empties the slot when the install task ends while still holding it.
struct ActiveSlot {
  CancelToken token;
  ~ActiveSlot() {
    UpdaterState& state = UpdaterState::global();
    std::lock_guard guard(state.lock);
    // After a cancel has emptied the slot, a newer install may have put its own token there;
    // comparing tokens leaves that one in place.
    if (state.active_install && state.active_install->same_as(token)) state.active_install.reset();
  }
};

// Leaves the slot free when the install task ends by any way.
struct InstallingMark {
  ~InstallingMark() {
    UpdaterState& state = UpdaterState::global();
    std::lock_guard guard(state.lock);
    state.installing = false;
  }
};

// install takes references, so the closure owns the record and the bytes; it can still be running
// after the timeout has let the waiting coroutine go.
auto install_job(UpdateRecord record, std::string bytes) {
  return [record = std::move(record), bytes = std::move(bytes)] { return install(record, bytes); };
}

runtime::Task<Status> install_package(UpdateRecord record, std::string bytes) {
  co_await clear_update_cache();
  const runtime::Duration limit = current_config().install_limit;
  auto job = runtime::spawn_blocking(install_job(std::move(record), std::move(bytes)));
  auto finished = co_await runtime::timeout(limit, std::move(job));
  if (!finished.ok() && finished.error().is<runtime::TimedOut>()) {
    co_return Error(
        fmt::format("install timed out after {}; it may still finish in the background", kInstallLimitText));
  }
  co_return finished;
}

Result<fs::path> write_private_package(const std::string& bytes, std::string_view name) {
  // With process id 4242 the directory is "quenor-update-4242" under the temporary directory, so
  // two running clients write to different places.
  const fs::path dir = fs::temp_directory_path() / fmt::format("quenor-update-{}", ::getpid());
  QN_CHECK(platform::ensure_private_directory(dir));
  const fs::path path = dir / name;
  std::error_code ec;
  fs::remove(path, ec);
  QN_TRY(platform::File file, platform::create_private_file(path));
  QN_CHECK(file.write_all(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  QN_CHECK(file.sync());
  // Closed before anything can start it: Linux refuses to execute a file that is still open for
  // writing.
  QN_CHECK(file.close());
  fs::permissions(path, fs::perms::owner_all, ec);
  if (ec) return Error(fmt::format("failed to make {} executable: {}", path, ec.message()));
  return path;
}

// The installer replaces the running client's files, so it is only
// started, elevated as a per-machine install needs; the package stays for
// it to read.
Status start_installer(const InstallerCommand& command, const fs::path& package) {
  auto started = platform::start_elevated(command.program, command.args, package.parent_path());
  if (!started.ok())
    return std::move(started).error().context(fmt::format("failed to start the installer {}", command.program));
  return Status{};
}

// A stand-in installer (tests): given the package first, then the command's
// arguments, and waited for.
Status run_installer_program(const fs::path& program, const fs::path& package, const InstallerCommand& command) {
  std::vector<std::string> args{package.string()};
  args.insert(args.end(), command.args.begin(), command.args.end());
  auto ran = platform::run_captured(program, args);
  std::error_code ec;
  fs::remove_all(package.parent_path(), ec);
  if (!ran.ok()) return std::move(ran).error().context(fmt::format("failed to run the installer {}", program));
  // An empty exit code also differs from 0, so an end by signal counts as a failure.
  if (ran->exit_code != 0) {
    return Error(fmt::format("the installer exited with {}",
                             ran->exit_code ? std::to_string(*ran->exit_code) : std::string("a signal")));
  }
  return Status{};
}

Status hand_over(PackageKind kind, const fs::path& package, const std::vector<std::string>& record_args,
                 const fs::path& installer_program) {
  QN_TRY(InstallerCommand command, installer_command(kind, package, record_args));
  if (installer_program.empty()) return start_installer(command, package);
  return run_installer_program(installer_program, package, command);
}

}  // namespace

std::string to_json_string(InstallUpdateOutcome outcome) {
  switch (outcome) {
    case InstallUpdateOutcome::Installed:
      return "\"installed\"";
    case InstallUpdateOutcome::Cancelled:
      return "\"cancelled\"";
    case InstallUpdateOutcome::UpdateChanged:
      return "\"update_changed\"";
  }
  return {};
}

Status install(const UpdateRecord& record, const std::string& bytes) {
  // Verification comes before the kind is read from the bytes and before anything reaches the
  // disk.
  QN_CHECK(verify(record, bytes));
  const PackageKind kind = package_kind(bytes);
  QN_TRY(fs::path package, write_private_package(bytes, package_file_name(kind)));
  const UpdaterConfig config = current_config();
  Status handed = hand_over(kind, package, record.installer_args, config.installer_program);
  if (!handed.ok()) {
    std::error_code ec;
    fs::remove_all(package.parent_path(), ec);
    return handed;
  }
  // Reached just after a successful hand-over, so a failed one leaves the client running to report
  // its error. The callback may be unset, and then nothing ends the client here.
  if (config.end_client) config.end_client();
  return Status{};
}

runtime::Task<Result<InstallUpdateOutcome>> install_update(std::string version, EventChannel channel) {
  UpdaterState& state = UpdaterState::global();
  CancelToken token;
  {
    std::lock_guard guard(state.lock);
    // The slot is empty while the installer is being started, so the second flag is needed to
    // refuse a new install during that stage.
    if (state.active_install || state.installing) co_return Error("an update install is already in progress");
    state.active_install = token;
  }
  ActiveSlot slot{token};
  auto out = std::make_shared<std::optional<Preparation>>();
  runtime::TaskHandle<void> preparing = runtime::spawn_owned(prepare_into(version, channel, token, out));
  while (!token.cancelled() && !out->has_value()) co_await token.woken();
  bool cancelled = false;
  // Declared outside the locked block because its destructor takes state.lock, which one thread
  // cannot take twice.
  std::optional<InstallingMark> installing;
  {
    std::lock_guard guard(state.lock);
    state.active_install.reset();
    // Read under the lock that cancel_update_download takes: a cancel that came first wins even
    // over a finished package, and a later one finds the slot empty and does nothing.
    cancelled = token.cancelled();
    if (!cancelled && out->has_value() && (*out)->ok() && (**out)->has_value()) {
      // Set before the lock is released, so no other install can slip in between the emptied slot
      // and the flag.
      state.installing = true;
      installing.emplace();
    }
  }
  if (cancelled) {
    preparing = {};
    QN_LOG_INFO(LogCategory::System, "Update v{} cancelled", version);
    co_return InstallUpdateOutcome::Cancelled;
  }
  Preparation prepared = std::move(**out);
  if (!prepared.ok()) co_return std::move(prepared).error();
  if (!prepared->has_value()) co_return InstallUpdateOutcome::UpdateChanged;
  QN_LOG_INFO(LogCategory::System, "Installing update v{}...", version);
  send_event(channel, DownloadEvent::installing());
  Prepared& ready = **prepared;
  QN_CO_CHECK(co_await install_package(std::move(ready.record), std::move(ready.bytes)));
  co_return InstallUpdateOutcome::Installed;
}

void cancel_update_download() {
  UpdaterState& state = UpdaterState::global();
  std::lock_guard guard(state.lock);
  std::optional<CancelToken> token = std::exchange(state.active_install, std::nullopt);
  if (token) token->cancel();
}

runtime::Task<void> invalidate_update_cache() {
  cancel_update_download();
  co_await clear_update_cache();
}

}  // namespace updater
