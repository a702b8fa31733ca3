/*
 * Turns a downloaded archive into a core program that has proved it runs, then swaps it in for the
 * managed one. stage_core writes the program to a uniquely named file in the managed core's
 * directory, runs it with -v and returns a StagedCore that owns the file. publish_core takes over
 * that object and moves the file into place; on a failure in either step the owner's destructor
 * deletes the file. The probe's time limit is process-wide state behind a mutex.
 */
#include "feat/core_upgrade/core_files.hpp"

#include <mutex>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <fmt/std.h>

#include "brookwend/text.hpp"
#include "core/validate/sidecar_program.hpp"
#include "logging/log.hpp"
#include "platform/captured_run.hpp"
#include "platform/move_file.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/staging_file.hpp"
#include "zip/reader.hpp"

namespace core_upgrade {
namespace {

constexpr std::string_view kLogModule = "app_lib::feat::core_upgrade";
using logging::LogCategory;
constexpr int kStagingAttempts = 32;
// The download limit bounds the archive; its program may not grow past it.
constexpr std::uint64_t kCoreLimit = 256ull * 1024 * 1024;

constexpr std::chrono::milliseconds kVersionProbeLimit = std::chrono::seconds(30);
constexpr std::string_view kVersionProbeLimitText = "30s";

// An empty `limit` stands for kVersionProbeLimit. The slot is a function-local static, so it is
// built on first use and needs no order among global initialisers.
struct ProbeLimitSlot {
  std::mutex lock;
  std::optional<std::chrono::milliseconds> limit;
  static ProbeLimitSlot& global() {
    static ProbeLimitSlot slot;
    return slot;
  }
};

// The limit is copied out under the lock when a probe starts; a later set_version_probe_limit
// leaves a running probe as it is.
std::chrono::milliseconds version_probe_limit() {
  ProbeLimitSlot& slot = ProbeLimitSlot::global();
  std::lock_guard guard(slot.lock);
  return slot.limit.value_or(kVersionProbeLimit);
}

auto version_job(fs::path program, std::chrono::milliseconds limit) {
  // The job runs on another thread, so the closure owns its path; the coroutine keeps its own copy
  // for the error texts.
  return [program = std::move(program), limit] { return platform::run_captured(program, {"-v"}, limit); };
}

std::string exit_text(const platform::CapturedRun& run) {
  if (run.exit_code) return fmt::format("exit code {}", *run.exit_code);
  return "a signal";
}

Result<help::NewFile> create_staged_file(const fs::path& directory, std::string_view file_name) {
  Result<StagingFile> last = Error("failed to create a unique staging file in " + directory.string());
  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    last = create_unique_staging_file(directory, file_name);
    // Only a name that is already taken is worth another try. Any other error, such as a missing
    // directory, ends the loop at once, and after 32 collisions the last one is returned.
    if (last.ok() || !is_staging_collision(last.error())) break;
  }
  if (!last.ok()) return std::move(last).error();
  return std::move(last->file);
}

// The archive's first entry, whatever its name, is the program.
Status write_core(help::NewFile& file, std::string_view archive, std::string_view expected) {
  // Added as the outermost context to the archive failures below; the flush and permission errors
  // name the file instead.
  const std::string unpack = fmt::format("failed to unpack the core package for {}", expected);
  auto reader = zip::Reader::from_bytes(archive);
  if (!reader.ok()) return std::move(reader).error().context("invalid core archive").context(unpack);
  if (reader->entries().empty()) return Error("the core archive is empty").context(unpack);
  Status copied = reader->extract(
      reader->entries().front(), [&file](std::string_view bytes) { return file.write_all(bytes); }, kCoreLimit);
  if (!copied.ok()) return std::move(copied).error().context("failed to extract the core").context(unpack);
  Status synced = file.sync_to_disk();
  // The file must be closed before stage_core runs it: Linux refuses to execute a file that is
  // still open for writing.
  if (synced.ok()) synced = file.close();
  if (!synced.ok()) return std::move(synced).error().context(fmt::format("failed to flush {}", file.path()));
  std::error_code ec;
  // This replaces the mode, leaving read, write and execute for the owner and nothing for group
  // and others.
  fs::permissions(file.path(), fs::perms::owner_all, ec);
  if (ec) return Error(fmt::format("failed to make {} executable: {}", file.path(), ec.message()));
  return Status{};
}

}  // namespace

Result<fs::path> managed_core_path(std::string_view name) {
  auto path = validate::sidecar_program_path(name);
  if (!path.ok()) return std::move(path).error().context("failed to locate the current executable");
  return path;
}

void set_version_probe_limit(std::optional<std::chrono::milliseconds> limit) {
  ProbeLimitSlot& slot = ProbeLimitSlot::global();
  std::lock_guard guard(slot.lock);
  slot.limit = limit;
}

runtime::Task<Result<std::string>> probe_core_version(fs::path program) {
  auto ran = co_await runtime::spawn_blocking(version_job(program, version_probe_limit()));
  if (!ran.ok()) co_return std::move(ran).error().context(fmt::format("failed to run {} -v", program));
  if (ran->timed_out) {
    co_return Error(fmt::format("{} -v did not finish within {}", program, kVersionProbeLimitText));
  }
  // An empty exit_code also differs from 0, so a program ended by a signal lands here and is
  // reported as "exited with a signal".
  if (ran->exit_code != 0) co_return Error(fmt::format("{} -v exited with {}", program, exit_text(*ran)));
  const std::string output = brookwend::lossy_utf8(ran->standard_output);
  std::istringstream words(output);
  std::string word;
  // Each pass overwrites `word`, so the third one remains: "Mihomo Meta v1.19.2 linux amd64" gives
  // "v1.19.2". Output with fewer than three words is an error.
  for (int i = 0; i < 3; ++i) {
    if (!(words >> word)) co_return Error(fmt::format("unexpected version output from {}: {}", program, output));
  }
  co_return word;
}

bool is_usable_version(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // The version becomes part of a URL path and a file name. With this check and the loop below,
  // "v1.19.2" passes, while "../x", "-v" and "a/b" are refused.
  if (!alnum(text.front())) return false;
  for (char c : text) {
    if (!alnum(c) && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}

StagedCore::~StagedCore() {
  // The path is empty after a move or after published(), and then there is nothing to delete.
  if (path_.empty()) return;
  std::error_code ec;
  // remove returns false without an error when the file is already gone, so only a real failure is
  // logged.
  if (!fs::remove(path_, ec) && ec) {
    QN_LOG_WARN(LogCategory::Core, "core upgrade: failed to clean {}: {}", path_, ec.message());
  }
}

runtime::Task<Result<StagedCore>> stage_core(fs::path managed, std::string archive, std::string expected) {
  if (!managed.has_parent_path()) co_return Error(fmt::format("the managed core has no parent directory: {}", managed));
  if (!managed.has_filename()) co_return Error(fmt::format("the managed core has no file name: {}", managed));
  QN_CO_TRY(help::NewFile file, create_staged_file(managed.parent_path(), managed.filename().string()));
  // Takes ownership before anything is written, so a failed unpack, probe or comparison also
  // removes the file.
  StagedCore staged(file.path());
  QN_CO_CHECK(write_core(file, archive, expected));
  auto reported = co_await probe_core_version(staged.path());
  if (!reported.ok()) co_return std::move(reported).error().context("the staged core is not runnable");
  // The texts must match exactly: "1.19.2" is not accepted for "v1.19.2".
  if (*reported != expected) {
    co_return Error(fmt::format("the staged core reports {}, expected {}", *reported, expected));
  }
  co_return std::move(staged);
}

fs::path moved_aside_path(const fs::path& managed) {
  fs::path aside = managed;
  // Replaces the last extension if there is one: "mihomo" and "mihomo.exe" both give "mihomo.old".
  aside.replace_extension("old");
  return aside;
}

fs::path rollback_link_path(const fs::path& managed, std::string_view name) {
  return managed.parent_path() / fmt::format(".{}.rollback", name);
}

// Takes the staged core by value, so returning without published() deletes the staged file.
Status publish_core(StagedCore staged, const fs::path& managed) {
  if (platform::replace_file(staged.path(), managed).ok()) {
    staged.published();
    return Status{};
  }
  const fs::path aside = moved_aside_path(managed);
  std::error_code ec;
  // A leftover from an earlier swap may be absent or still in use; the result is ignored, and the
  // move that follows decides.
  fs::remove(aside, ec);
  Status moved = platform::replace_file(managed, aside);
  if (!moved.ok())
    return std::move(moved).error().context(fmt::format("failed to move the running core aside from {}", managed));
  Status published = platform::replace_file(staged.path(), managed);
  if (published.ok()) {
    staged.published();
    // The old program may still be running and refuse deletion. That doesn't undo the swap, so the
    // error is dropped.
    fs::remove(aside, ec);
    return Status{};
  }
  // No program is at `managed` now, so the old one is moved back. The error returned is the
  // publishing one either way; a failed restore is added to its text together with the place where
  // the old core remains.
  Status restored = platform::replace_file(aside, managed);
  if (restored.ok())
    return std::move(published).error().context(fmt::format("failed to publish the core to {}", managed));
  return std::move(published).error().context(fmt::format(
      "failed to publish the core to {} and to restore it from {}: {}", managed, aside, restored.error().message()));
}

}  // namespace core_upgrade
