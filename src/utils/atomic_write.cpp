#include "utils/atomic_write.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "logging/log.hpp"
#include "platform/random.hpp"
#include "platform/system_error.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/quoted_path.hpp"

namespace help {

namespace {

constexpr std::string_view kLogModule = "app_lib::utils::help";

constexpr std::string_view kNameSymbols = "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t kRandomSymbols = 21;

std::string random_symbols() {
  std::array<std::uint8_t, kRandomSymbols> bytes{};
  if (!platform::fill_random(bytes).ok()) std::terminate();  // no random source: nothing sensible to do
  std::string out;
  for (std::uint8_t b : bytes) out += kNameSymbols[b & 63];
  return out;
}

Error from_code(const std::error_code& ec, std::string message) {
  return Error::from_os(ec.value(), std::move(message));
}

// The step's message over the system error alone.
Error over_system_error(Error error, std::string message) {
  if (auto code = error.os_code()) return Error::from_os(*code, std::move(message));
  return std::move(error).context(std::move(message));
}

Error blocking_failure(std::string message) {
  try {
    throw;
  } catch (const std::exception& e) {
    return Error::from_exception(e, std::move(message));
  } catch (...) {
    return Error("background task failed").context(std::move(message));
  }
}

// Removes the temporary file after a failure; a read-only one (it took the
// target's read-only state) is made writable first where the system needs that.
void discard(NewFile& file) {
  std::filesystem::path path = file.path();
  (void)file.close();
  std::error_code ec;
  if (std::filesystem::remove(path, ec) || !std::filesystem::exists(path, ec)) return;
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
  std::filesystem::remove(path, ec);
}

Result<NewFile> create_temp_file(const std::filesystem::path& target) {
  for (;;) {
    std::filesystem::path temp = temp_path_for(target);
    auto file = NewFile::create_new(temp);
    if (file.ok()) return std::move(file).value();
    if (platform::system_error_code(file.error()) == platform::kErrorFileExists) continue;
    return over_system_error(std::move(file).error(),
                             fmt::format("failed to create temporary file {} for {}", quoted(temp), quoted(target)));
  }
}

Status fill(NewFile& file, const std::optional<std::string>& header, const std::string& bytes,
            const std::filesystem::path& target) {
  if (header) {
    QN_CHECK(write_temp_file(file, *header, target));
    QN_CHECK(write_temp_file(file, "\n\n", target));
  }
  QN_CHECK(write_temp_file(file, bytes, target));
  std::string flush_failed = fmt::format("failed to flush temporary file for {}", quoted(target));
  if (Status synced = file.sync_to_disk(); !synced.ok())
    return over_system_error(std::move(synced).error(), flush_failed);
  if (Status closed = file.close(); !closed.ok()) return over_system_error(std::move(closed).error(), flush_failed);
  return {};
}

// The new file stays readable and writable by the user alone, whatever the
// target allowed others; only a regular target's read-only state carries
// over (the read-only attribute on Windows). A missing target, a directory or
// a link gives nothing.
Status keep_read_only(const std::filesystem::path& temp, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::symlink_status(target, ec);
  if (status.type() == std::filesystem::file_type::not_found) return {};
  if (ec) return from_code(ec, fmt::format("failed to inspect file {}", quoted(target)));
  if (status.type() != std::filesystem::file_type::regular) return {};
  if ((status.permissions() & std::filesystem::perms::owner_write) != std::filesystem::perms::none) return {};
  std::filesystem::permissions(temp, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace, ec);
  if (ec) return from_code(ec, fmt::format("failed to preserve permissions for {}", quoted(target)));
  return {};
}

// Windows refuses to replace a file that someone holds open, a reader of
// the old text or another save's snapshot, with ERROR_ACCESS_DENIED. Such a
// hold lasts a moment, so the rename is tried again for a short while.
constexpr auto kReplaceRetryLimit = std::chrono::seconds(2);
constexpr auto kReplaceRetryStep = std::chrono::milliseconds(10);

std::error_code rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  const auto deadline = std::chrono::steady_clock::now() + kReplaceRetryLimit;
  for (;;) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec != std::errc::permission_denied || std::chrono::steady_clock::now() >= deadline) return ec;
    std::this_thread::sleep_for(kReplaceRetryStep);
  }
}

// Writing, the permissions and the rename run as one blocking job with
// their clean-up. Once started it runs to the end even when the caller stops
// waiting, so a cancelled save leaves the old file or the new one and no
// temporary file, and nothing else touches the temporary file meanwhile.
Status fill_and_replace(NewFile& file, const std::filesystem::path& target, const std::optional<std::string>& header,
                        const std::string& bytes) {
  Status replaced;
  try {
    replaced = fill(file, header, bytes, target);
    if (replaced.ok()) replaced = keep_read_only(file.path(), target);
    if (replaced.ok()) {
      const std::error_code ec = rename_over(file.path(), target);
      if (ec) replaced = from_code(ec, fmt::format("failed to replace file {}", quoted(target)));
    }
  } catch (...) {
    discard(file);
    throw;
  }
  if (!replaced.ok()) discard(file);
  return replaced;
}

// Runs a job on a blocking thread; a failure of the job's thread is
// reported under `failure_message`. The caller's cancellation still unwinds.
template <class Job>
runtime::Task<Status> on_blocking_thread(Job job, std::string failure_message) {
  auto guarded = [job = std::move(job), failure_message = std::move(failure_message)]() mutable -> Status {
    try {
      return job();
    } catch (...) {
      return blocking_failure(std::move(failure_message));
    }
  };
  co_return co_await runtime::spawn_blocking(std::move(guarded));
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::string name = fmt::format("tmp-{}-{}", ::getpid(), random_symbols());
  std::filesystem::path out = target;
  std::string file_name = target.filename().string();
  if (file_name == "." || file_name == "..") return out.concat("." + name);
  return out.replace_extension(name);
}

Status write_temp_file(NewFile& file, std::string_view bytes, const std::filesystem::path& target) {
  Status written = file.write_all(bytes);
  if (written.ok()) return {};
  return over_system_error(std::move(written).error(),
                           fmt::format("failed to write temporary file for {}", quoted(target)));
}

runtime::Task<Status> atomic_write_file(std::filesystem::path target, std::optional<std::string> header,
                                        std::string bytes) {
  QN_CO_TRY(NewFile created, create_temp_file(target));
  auto write_step = [file = std::make_shared<NewFile>(std::move(created)), target, header = std::move(header),
                     bytes = std::move(bytes)] { return fill_and_replace(*file, target, header, bytes); };
  std::string write_failed = fmt::format("failed to flush temporary file for {}", quoted(target));
  Status written = co_await on_blocking_thread(std::move(write_step), std::move(write_failed));
  QN_CO_CHECK(std::move(written));
  // The rename is done; only its durability is left to ask for.
  std::filesystem::path directory = target.parent_path();
  auto sync_step = [directory] { return sync_directory(directory); };
  std::string sync_failed = "failed to sync the directory";
  Status synced = co_await on_blocking_thread(std::move(sync_step), std::move(sync_failed));
  if (!synced.ok()) {
    QN_LOG_WARN(logging::LogCategory::File, "failed to sync the directory of {}: {:#}", target.string(),
                synced.error());
  }
  co_return Status{};
}

}  // namespace help
