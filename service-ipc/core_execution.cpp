/*
 * Reserves core execution for one holder on the machine and keeps it until a core's process ends.
 * acquire_core_execution starts a thread that takes the named mutex, then the legacy file, and
 * reports through a promise while the caller blocks. The thread then sleeps until the guard's
 * destructor signals and joins it. Everything happens on that thread because a Windows mutex
 * belongs to the thread that took it and must be released there, whereas a guard may move between
 * threads. release_on_exit ties the guard to a child process.
 */
#include "service-ipc/core_execution.hpp"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/coordination_file.hpp"
#include "platform/named_mutex.hpp"
#include "platform/system_error.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"
#include "runtime/timeout.hpp"
#include "service-ipc/handoff.hpp"

namespace tarnwell_service_ipc::execution {
namespace fs = std::filesystem;
namespace {

// Bounds how late an ended process is noticed, both while listening for the signal and after.
constexpr auto kExitPoll = std::chrono::milliseconds(50);

enum class Outcome { Acquired, Busy, Failed };

// The error is set for Failed alone, and start_lock_owner relies on it being there.
struct Report {
  Outcome outcome = Outcome::Failed;
  bool legacy_lock_held = false;
  std::optional<Error> error;
};

Report busy() { return Report{Outcome::Busy, false, std::nullopt}; }
Report failed(Error error) { return Report{Outcome::Failed, false, std::move(error)}; }

Result<fs::path> lock_file_path() {
  auto windows = platform::windows_directory();
  if (!windows.ok()) return Error("could not locate Windows coordination directory");
  return *windows / "Temp" / kLegacyLockFile;
}

// Has three outcomes: an error, an empty optional when another holder has the mutex, or the mutex
// now owned by the calling thread.
Result<std::optional<platform::NamedMutex>> reserve_core_execution_mutex() {
  auto mutex = platform::NamedMutex::create_or_open(kCoreExecutionMutex);
  if (!mutex.ok()) {
    return std::move(mutex).error().context(fmt::format("could not open core execution mutex {}", kCoreExecutionMutex));
  }
  auto waited = mutex->try_wait();
  if (!waited.ok()) {
    return Error(
        fmt::format("could not reserve core execution mutex {}: {}", kCoreExecutionMutex, waited.error().message()));
  }
  if (*waited == platform::MutexWait::Busy) return std::optional<platform::NamedMutex>();
  return std::optional<platform::NamedMutex>(std::move(mutex).value());
}

// A name surrogate is an entry that stands for another path, such as a symbolic link or junction;
// locking through it would lock some other file.
Status refuse_links(const platform::EntryInfo& info) {
  if (info.directory || info.name_surrogate) return Error("coordination entry is not a regular file");
  return {};
}

Result<platform::CoordinationFile> open_legacy_lock_file(const fs::path& path) {
  auto file = platform::CoordinationFile::open_always(path);
  if (!file.ok()) {
    return std::move(file).error().context(
        fmt::format("could not open or create legacy core execution lock {}", path.string()));
  }
  QN_TRY(auto info, file->info());
  QN_CHECK(refuse_links(info));
  // The path is looked up once more after the opened file was checked, so a link or directory now
  // standing there is refused too.
  QN_TRY(auto again, platform::entry_info(path));
  QN_CHECK(refuse_links(again));
  return std::move(file).value();
}

// True only when access was denied and no file exists at the path. If the file exists but may not
// be opened, an older service could be holding it, so that remains a failure.
bool cannot_be_created(const Error& error, const fs::path& path) {
  if (platform::system_error_code(error) != platform::kErrorAccessDenied) return false;
  auto info = platform::entry_info(path);
  return !info.ok() && platform::system_error_code(info.error()) == platform::kErrorFileNotFound;
}

}  // namespace

// What the lock-owner thread and its guard share: the release signal.
struct CoreExecutionGuard::Owner {
  std::mutex lock;
  std::condition_variable changed;
  bool release = false;
  std::thread thread;

  // The predicate covers a release signalled before the wait begins, as well as spurious wake-ups.
  void wait_for_release() {
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return release; });
  }

  // A second call finds the thread no longer joinable and returns. The owner thread must not call
  // this, since it would be joining itself.
  void signal_and_join() {
    {
      std::lock_guard guard(lock);
      release = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }
};

namespace {

// The lock-owner thread: takes both parts, reports, holds them until the
// release signal, then gives them back in order (file, then mutex).
void own_lock(std::promise<Report> ready, std::shared_ptr<CoreExecutionGuard::Owner> owner, fs::path path) {
  pthread_setname_np(pthread_self(), "core-execution-");
  auto reserved = reserve_core_execution_mutex();
  // Every path sets the promise exactly once, and an early return gives back what was taken so far
  // through the destructors of the locals.
  if (!reserved.ok()) return ready.set_value(failed(std::move(reserved).error()));
  if (!*reserved) return ready.set_value(busy());
  platform::NamedMutex mutex = std::move(**reserved);

  std::optional<platform::CoordinationFile> file;
  auto opened = open_legacy_lock_file(path);
  if (opened.ok()) {
    file.emplace(std::move(opened).value());
  } else if (!cannot_be_created(opened.error(), path)) {
    return ready.set_value(failed(std::move(opened).error()));
  }
  if (file) {
    auto locked = file->try_lock_exclusive();
    // A lock violation means someone else has the file locked, which is an ordinary busy answer;
    // other errors are failures.
    if (!locked.ok() && platform::system_error_code(locked.error()) == platform::kErrorLockViolation) {
      return ready.set_value(busy());
    }
    if (!locked.ok()) {
      return ready.set_value(failed(std::move(locked).error().context(
          fmt::format("could not reserve legacy core execution lock {}", path.string()))));
    }
  }
  // Must come before the wait, because start_lock_owner is blocked on this report and no guard
  // exists yet to send the signal.
  ready.set_value(Report{Outcome::Acquired, file.has_value(), std::nullopt});
  owner->wait_for_release();
  file.reset();
  mutex.release();
}

Result<CoreExecutionGuard> start_lock_owner(const fs::path& path) {
  auto owner = std::make_shared<CoreExecutionGuard::Owner>();
  std::promise<Report> ready;
  auto report = ready.get_future();
  try {
    owner->thread = std::thread(own_lock, std::move(ready), owner, path);
  } catch (const std::system_error& e) {
    return Error::from_exception(e, "thread").context("could not start core execution lock owner");
  }
  Report got = report.get();
  if (got.outcome == Outcome::Acquired) return CoreExecutionGuard(std::move(owner), got.legacy_lock_held);
  // The thread has already reported and is ending, but it must be joined: destroying a joinable
  // std::thread terminates the process.
  owner->signal_and_join();
  if (got.outcome == Outcome::Busy) return Error("another Service or Sidecar owns core execution");
  return std::move(*got.error);
}

}  // namespace

CoreExecutionGuard::CoreExecutionGuard(std::shared_ptr<Owner> owner, bool legacy_lock_held)
    : owner_(std::move(owner)), legacy_lock_held_(legacy_lock_held) {}

// The moved-from guard is left without an owner, so its destructor releases nothing.
CoreExecutionGuard::CoreExecutionGuard(CoreExecutionGuard&& other) noexcept
    : owner_(std::move(other.owner_)), legacy_lock_held_(other.legacy_lock_held_) {}

CoreExecutionGuard::~CoreExecutionGuard() {
  if (owner_) owner_->signal_and_join();
}

// Both checks run with the lock held, so no other holder of it can start a core in between. If one
// fails, the guard is destroyed on return and the lock is free again.
Result<CoreExecutionGuard> acquire_core_execution() {
  QN_TRY(auto path, lock_file_path());
  QN_TRY(auto guard, start_lock_owner(path));
  if (!guard.legacy_lock_held()) QN_CHECK(check_legacy_lock_users());
  QN_CHECK(inspect_core_processes());
  return guard;
}

runtime::TaskHandle<void> release_on_exit(CoreExecutionGuard guard, platform::ChildProcess child,
                                          runtime::oneshot::Receiver<bool> release) {
  // Shared ownership lets the task drop the guard early with reset(); if the task is dropped
  // instead, destroying the lambda releases it.
  auto held = std::make_shared<CoreExecutionGuard>(std::move(guard));
  return runtime::spawn_owned(
      [held, child = std::move(child), release = std::move(release)]() mutable -> runtime::Task<void> {
        bool watch_signal = true;
        while (!child.try_wait()) {
          if (!watch_signal) {
            // Once the sender is gone, receive would fail at once on each turn, so plain sleeping
            // keeps the loop from spinning.
            co_await runtime::sleep(kExitPoll);
            continue;
          }
          auto signal = co_await runtime::timeout(kExitPoll, release.receive());
          // Any value received ends the hold, false as much as true.
          if (signal.ok()) break;
          // A timeout just means another look at the process; any other error means no signal can
          // come, so only the process's end counts from then on.
          if (!signal.error().is<runtime::TimedOut>()) watch_signal = false;
        }
        held.reset();
      });
}

}  // namespace tarnwell_service_ipc::execution
