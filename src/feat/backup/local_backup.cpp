/*
 * Keeps a folder of backup archives. A new archive is built as a temporary file, then linked or
 * copied into the folder under the first free name, and the temporary is removed on failure too.
 * Listing, export and import resolve the folder first and then run their file work as one blocking
 * job, so the coroutines don't stall on the disk. Export and delete check the given name before
 * joining it to the folder, while import takes a whole path and keeps just its last component.
 * Failures travel back as error values, with "already exists" as a distinct OS code that the
 * naming loop relies on.
 */
#include "feat/backup/local_backup.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "brookwend/path_utf8.hpp"
#include "brookwend/span.hpp"
#include "brookwend/text.hpp"
#include "core/backup/archive.hpp"
#include "feat/backup/utc_text.hpp"
#include "logging/log.hpp"
#include "platform/move_file.hpp"
#include "platform/system_error.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/dirs.hpp"

namespace feat::backup {
namespace {

namespace fs = std::filesystem;
using logging::LogCategory;

constexpr std::string_view kLogModule = "app_lib::feat::backup";
// Counts the unnumbered name too: the name itself is tried first, then "-2" up to "-100".
constexpr int kFreeNameAttempts = 100;

Error os_error(const std::error_code& ec) { return Error::from_os(ec.value(), ec.message()); }

// Carries the OS code as well as the text, because is_exists recognises the case by code; a plain
// text error here would end the search for a free name at the first collision.
Error exists_error(const fs::path& target) {
  return Error::from_os(static_cast<int>(platform::kErrorFileExists),
                        fmt::format("{} already exists", target.string()));
}

bool is_exists(const Error& error) { return error.os_code() == static_cast<int>(platform::kErrorFileExists); }

// "a.zip" -> "a-2.zip", "a-3.zip", ...
std::string numbered(std::string_view name, int number) {
  // The number goes before the last dot, so "a.b.zip" with 2 becomes "a.b-2.zip". A name with no
  // dot, or with its sole dot in front, has no extension to keep and gets the number at the end:
  // ".zip" becomes ".zip-2".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{}-{}", name, number);
  return fmt::format("{}-{}{}", name.substr(0, dot), number, name.substr(dot));
}

// Links the file under its new name and then drops the old one, so the target appears complete in
// one step. A taken target is reported through exists_error and leaves the source where it was,
// ready for another try.
Status move_file(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return os_error(ec);
  }
  // A link never replaces what has the name already, as a rename would.
  fs::create_hard_link(source, target, ec);
  if (ec == std::errc::file_exists) return exists_error(target);
  // Hard links fail across volumes and on file systems without them, so other errors lead to a
  // copy. copy_options::none keeps the same refusal to overwrite, and a name taken in between
  // still comes back as "exists".
  if (ec) {
    QN_LOG_WARN(LogCategory::Backup, "Failed to rename backup file directly, fallback to copy/remove: {}",
                ec.message());
    ec.clear();
    fs::copy_file(source, target, fs::copy_options::none, ec);
    if (ec == std::errc::file_exists) return exists_error(target);
    if (ec) return Error(fmt::format("Failed to copy backup file: {}", ec.message()));
  }
  fs::remove(source, ec);
  if (ec) return Error(fmt::format("Failed to remove temp backup file: {}", ec.message()));
  return Status{};
}

// Lets the move itself decide whether a name is free instead of checking beforehand, so two
// backups stored at once can't both claim it. Each number is applied to the original name, giving
// "a-3.zip" and not "a-2-3.zip". Just the "exists" error moves on to the next number; any other
// failure ends the loop.
runtime::Task<Result<std::string>> store_archive(const ::backup::Archive& archive, const fs::path& dir,
                                                 const std::string& name) {
  for (int number = 1; number <= kFreeNameAttempts; ++number) {
    std::string stored = number == 1 ? name : numbered(name, number);
    const fs::path target = dir / stored;
    Status moved = co_await move_backup_file(archive.path, target);
    if (moved.ok()) co_return stored;
    if (is_exists(moved.error())) continue;
    QN_LOG_ERROR(LogCategory::Backup, "Failed to move local backup file to {}: {:#}", target.string(), moved.error());
    co_return std::move(moved).error();
  }
  co_return Error(fmt::format("no free backup file name for {}", name));
}

// A failed removal is logged and goes no further, so the caller still returns the error that led
// here.
runtime::Task<void> remove_temp(fs::path path, std::string_view warning) {
  Status removed = co_await dirs::remove_file_if_exists(std::move(path));
  if (!removed.ok()) QN_LOG_WARN(LogCategory::Backup, "{}: {:#}", warning, removed.error());
}

Result<std::vector<LocalBackupFile>> list_folder(const fs::path& dir) {
  std::vector<LocalBackupFile> files;
  // A folder that doesn't exist yet lists as empty, not as an error.
  if (!metadata_readable(dir)) return files;
  std::error_code ec;
  fs::directory_iterator items(dir, ec);
  if (ec) return os_error(ec);
  for (const fs::directory_iterator end; items != end; items.increment(ec)) {
    if (ec) return os_error(ec);
    // Looks at the entry itself without following it, so a symbolic link is left out even when it
    // points to a regular file.
    const fs::file_status status = items->symlink_status(ec);
    if (ec) return os_error(ec);
    if (!fs::is_regular_file(status)) continue;
    const std::string name = brookwend::path_utf8(items->path().filename());
    if (!brookwend::is_valid_utf8(name)) continue;
    const std::uintmax_t size = items->file_size(ec);
    if (ec) return os_error(ec);
    const fs::file_time_type written = items->last_write_time(ec);
    if (ec) return os_error(ec);
    const auto utc = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(written));
    files.push_back(LocalBackupFile{name, brookwend::lossy_utf8(brookwend::path_utf8(items->path())),
                                    utc_text(utc, "+00:00"), static_cast<std::uint64_t>(size)});
  }
  // A failing increment turns the iterator into the end iterator, which leaves the loop before the
  // check inside it can run. Without this check a listing cut short would pass for a complete one.
  if (ec) return os_error(ec);
  std::stable_sort(files.begin(), files.end(), [](const LocalBackupFile& a, const LocalBackupFile& b) {
    return std::string_view(b.filename) < std::string_view(a.filename);
  });
  return files;
}

Status copy_out(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  if (destination.has_parent_path()) {
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return os_error(ec);
  }
  // Copied beside the destination and renamed over it: MinGW's copy_file
  // refuses to overwrite an existing file, taking every two files for one.
  fs::path temp = destination;
  temp += ".copying";
  // Clears a leftover of the same name, since copy_file without options refuses an existing
  // target. The error code isn't read here because copy_file sets it anew.
  fs::remove(temp, ec);
  fs::copy_file(source, temp, ec);
  if (ec) return Error(fmt::format("Failed to export backup file: {}", ec.message()));
  Status replaced = platform::replace_file(temp, destination);
  if (!replaced.ok()) {
    fs::remove(temp, ec);
    return std::move(replaced).context("Failed to export backup file");
  }
  return Status{};
}

// Compares the text after the last dot with ASCII letters lowered: "A.ZIP" passes, while ".zip"
// and "zip" don't, having no name before a dot.
bool zip_extension(const fs::path& name) {
  const std::string text = brookwend::path_utf8(name.filename());
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = text.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return extension == "zip";
}

Result<std::string> copy_in(const std::string& source_text) {
  const fs::path source(source_text);
  std::error_code ec;
  const fs::file_status status = fs::status(source, ec);
  if (ec) return Error(fmt::format("Backup file not found: {}", source_text));
  if (!fs::is_regular_file(status)) return Error(fmt::format("Backup path is not a file: {}", source_text));
  if (!zip_extension(source)) return Error("Only .zip backup files are supported");
  std::string name = brookwend::path_utf8(source.filename());
  if (name.empty() || !brookwend::is_valid_utf8(name)) return invalid_backup_name();
  QN_TRY(fs::path dir, dirs::local_backup_dir());
  const fs::path target = dir / name;
  // The file is already the folder's own, so its name is returned without a copy. Paths are
  // compared as written, so this must come before the check for an existing target, which would
  // refuse it.
  if (target == source) return name;
  fs::create_directories(dir, ec);
  if (ec) return os_error(ec);
  // Doesn't follow links, so a dangling link also counts as a taken name.
  if (link_metadata_readable(target)) return Error(fmt::format("Backup file already exists: {}", name));
  // copy_options::none never writes over a file that appeared meanwhile.
  fs::copy_file(source, target, fs::copy_options::none, ec);
  if (ec) return Error(fmt::format("Failed to import backup file: {}", ec.message()));
  // The copy may inherit a read-only mode from its source. The result isn't checked: an import
  // whose permissions can't be changed still succeeds.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
  return name;
}

// The blocking jobs, built outside the coroutines (g++ 12 mishandles
// capturing lambdas made inside one).
auto move_job(fs::path source, fs::path target) {
  return [source = std::move(source), target = std::move(target)] { return move_file(source, target); };
}
auto list_job(fs::path dir) {
  return [dir = std::move(dir)] { return list_folder(dir); };
}
auto export_job(fs::path source, fs::path target) {
  return [source = std::move(source), target = std::move(target)] { return copy_out(source, target); };
}
auto import_job(std::string source) {
  return [source = std::move(source)] { return copy_in(source); };
}

}  // namespace

bool is_plain_backup_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the search set; a view built from the literal alone
  // would stop before it.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  // Joining a folder with "C:a.zip" on Windows can drop the folder, so a letter followed by a
  // colon is refused. "ab:c" passes this test, as its second character isn't a colon.
  const bool drive =
      name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return !drive;
}

Error invalid_backup_name() { return Error("Invalid backup file name"); }

bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  // A missing path has the type not_found, not none, so it is the error code that makes the answer
  // false for it.
  return fs::status(path, ec).type() != fs::file_type::none && !ec;
}

bool link_metadata_readable(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::none && !ec;
}

runtime::Task<Status> move_backup_file(fs::path source, fs::path target) {
  auto job = move_job(std::move(source), std::move(target));
  co_return co_await runtime::spawn_blocking(std::move(job));
}

runtime::Task<Result<std::string>> create_local_backup_named(BackupNaming naming) {
  Result<::backup::Archive> archive = co_await ::backup::create_backup_archive();
  if (!archive.ok()) {
    QN_LOG_ERROR(LogCategory::Backup, "Failed to create local backup: {:#}", archive.error());
    co_return std::move(archive).error();
  }
  Result<fs::path> dir = dirs::local_backup_dir();
  if (!dir.ok()) {
    co_await remove_temp(archive->path, "Failed to remove temp backup file after move error");
    co_return std::move(dir).error();
  }
  // The archive is passed by reference and stays alive in this coroutine's frame until the store
  // has finished. On success the move has already taken the temporary file away, so removal is
  // needed just on failure.
  Result<std::string> stored = co_await store_archive(*archive, *dir, naming(archive->file_name));
  if (!stored.ok()) co_await remove_temp(archive->path, "Failed to remove temp backup file after move error");
  co_return stored;
}

runtime::Task<Status> create_local_backup() {
  BackupNaming same = [](std::string_view name) { return std::string(name); };
  QN_CO_CHECK(co_await create_local_backup_named(std::move(same)));
  co_return Status{};
}

runtime::Task<Result<std::vector<LocalBackupFile>>> list_local_backup() {
  QN_CO_TRY(fs::path dir, dirs::local_backup_dir());
  auto job = list_job(std::move(dir));
  co_return co_await runtime::spawn_blocking(std::move(job));
}

runtime::Task<Status> export_local_backup(std::string filename, std::string destination) {
  brookwend::Span span("export_local_backup", kLogModule, logging::Level::Info);
  if (!is_plain_backup_name(filename)) co_return invalid_backup_name();
  QN_CO_TRY(fs::path dir, dirs::local_backup_dir());
  fs::path source = dir / filename;
  if (!metadata_readable(source)) co_return Error(fmt::format("Backup file not found: {}", filename));
  auto job = export_job(std::move(source), fs::path(destination));
  co_return co_await runtime::spawn_blocking(std::move(job));
}

runtime::Task<Result<std::string>> import_local_backup(std::string source) {
  brookwend::Span span("import_local_backup", kLogModule, logging::Level::Info);
  auto job = import_job(std::move(source));
  co_return co_await runtime::spawn_blocking(std::move(job));
}

runtime::Task<Status> delete_local_backup(std::string filename) {
  if (!is_plain_backup_name(filename)) co_return invalid_backup_name();
  QN_CO_TRY(fs::path dir, dirs::local_backup_dir());
  fs::path path = dir / filename;
  // Checks the entry itself, so a link whose target is gone can still be deleted. A name that
  // isn't there counts as success, which makes a repeated delete harmless.
  if (!link_metadata_readable(path)) {
    QN_LOG_DEBUG(LogCategory::Backup, "Local backup file not found: {}", filename);
    co_return Status{};
  }
  co_return co_await dirs::remove_file_if_exists(std::move(path));
}

}  // namespace feat::backup
