/*
 * Moves backup archives between this machine and the WebDAV server, and stores the settings for
 * that server. Upload and restore both work through a temporary local file, which they try to
 * remove whether the transfer succeeded or failed. Delete and restore take a name from the caller
 * and check it with is_plain_backup_name before using it. The operations share
 * WebDavClient::global(), which is reset after a failed upload and after new settings are saved.
 */
#include "feat/backup/webdav_backup.hpp"

#include <array>

#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "config/config.hpp"
#include "core/backup/archive.hpp"
#include "core/backup/webdav_client.hpp"
#include "feat/backup/local_backup.hpp"
#include "feat/backup/restore.hpp"
#include "feat/backup/utc_text.hpp"
#include "logging/log.hpp"
#include "platform/private_fs.hpp"
#include "platform/random.hpp"
#include "platform/system_error.hpp"
#include "utils/dirs.hpp"
#include "utils/hex.hpp"

namespace feat::backup {
namespace {

namespace fs = std::filesystem;
using ::backup::WebDavClient;
using logging::LogCategory;

constexpr std::string_view kLogModule = "app_lib::feat::backup";

// A new private file in the data home that nothing else is named like.
Result<fs::path> create_download_target(const fs::path& home) {
  // A name that is already taken leads to another draw, at most 16 in all. Any other error ends
  // the loop at once, since a different name would not help.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<std::uint8_t, 8> random{};
    QN_CHECK(platform::fill_random(random));
    fs::path path = home / fmt::format(".webdav-restore-{}.zip", help::to_hex(random));
    Result<platform::File> file = platform::create_private_file(path);
    if (file.ok()) {
      // The caller works by path, so the handle is closed here; the empty file stays and holds the
      // name until the download fills it.
      QN_CHECK(file->close());
      return path;
    }
    if (file.error().os_code() != static_cast<int>(platform::kErrorFileExists)) return std::move(file).error();
  }
  return Error("failed to create a unique download file");
}

}  // namespace

runtime::Task<Status> create_backup_and_upload_webdav() {
  brookwend::Span span("create_backup_and_upload_webdav", kLogModule, logging::Level::Info);
  Result<::backup::Archive> archive = co_await ::backup::create_backup_archive();
  if (!archive.ok()) {
    QN_LOG_ERROR(LogCategory::Backup, "Failed to create backup: {:#}", archive.error());
    co_return std::move(archive).error();
  }
  // The result is kept instead of returned at once, so that the archive is removed before either
  // outcome is acted on.
  Status uploaded = co_await WebDavClient::global().upload(archive->path, archive->file_name);
  // The archive holds the settings in the clear: it never stays behind.
  Status removed = co_await dirs::remove_file_if_exists(archive->path);
  if (!uploaded.ok()) {
    QN_LOG_ERROR(LogCategory::Backup, "Failed to upload to WebDAV: {:#}", uploaded.error());
    // Later calls then start without the handles that the failed upload used.
    WebDavClient::global().reset();
  }
  // A failed removal is only logged: the caller gets the upload's result in either case.
  if (!removed.ok()) QN_LOG_WARN(LogCategory::Backup, "Failed to remove temp file: {:#}", removed.error());
  co_return uploaded;
}

runtime::Task<Result<std::vector<WebDavFile>>> list_webdav_backup() {
  auto entries = co_await WebDavClient::global().list();
  if (!entries.ok()) {
    QN_LOG_ERROR(LogCategory::Backup, "Failed to list WebDAV backup files: {:#}", entries.error());
    co_return std::move(entries).error();
  }
  std::vector<WebDavFile> files;
  for (const ::backup::WebDavListEntry& entry : *entries) {
    // sys_time counts in UTC, so the text takes the suffix "Z" without a conversion.
    files.push_back(WebDavFile{entry.href, utc_text(entry.last_modified, "Z")});
  }
  co_return files;
}

runtime::Task<Status> delete_webdav_backup(std::string filename) {
  // The check comes first, so a refused name never becomes part of a request.
  if (!is_plain_backup_name(filename)) co_return invalid_backup_name();
  Status removed = co_await WebDavClient::global().remove(filename);
  if (!removed.ok()) {
    QN_LOG_ERROR(LogCategory::Backup, "Failed to delete WebDAV backup file {}: {:#}", filename, removed.error());
  }
  co_return removed;
}

runtime::Task<Status> restore_webdav_backup(std::string filename) {
  brookwend::Span span("restore_webdav_backup", kLogModule, logging::Level::Info);
  if (!is_plain_backup_name(filename)) co_return invalid_backup_name();
  Result<fs::path> home = dirs::app_home_dir();
  if (!home.ok()) co_return Error(fmt::format("Failed to get app home dir: {}", home.error().message()));
  // From here on the file exists, so both the failed download and the finished restore have to
  // remove it.
  QN_CO_TRY(fs::path target, create_download_target(*home));
  Status downloaded = co_await WebDavClient::global().download(filename, target);
  if (!downloaded.ok()) {
    QN_LOG_ERROR(LogCategory::Backup, "Failed to download WebDAV backup file {}: {:#}", filename, downloaded.error());
    // The removal's own result is dropped, so that the caller sees the download error.
    static_cast<void>(co_await dirs::remove_file_if_exists(target));
    co_return downloaded;
  }
  // The restore is awaited to its end before the removal, because it works from this file.
  Status restored = co_await apply_restored_backup(target);
  static_cast<void>(co_await dirs::remove_file_if_exists(target));
  co_return restored;
}

runtime::Task<Status> save_webdav_config(std::string url, std::string username, std::string password) {
  IKestrin patch;
  patch.webdav_url = TriStr(url);
  patch.webdav_username = TriStr(username);
  patch.webdav_password = TriStr(password);
  Draft<IKestrin> layer = co_await Config::kestrin();
  // The order matters: the edit changes the draft, apply commits it, and the save below writes the
  // committed snapshot.
  layer.edit_draft([&patch](IKestrin& settings) { IKestrin::patch_config(settings, patch); });
  layer.apply();
  Draft<IKestrin>::Snapshot committed = (co_await Config::kestrin()).committed();
  QN_CO_CHECK(co_await IKestrin::save_file(*committed));
  // Handles made with the earlier URL or credentials must not serve the next call.
  WebDavClient::global().reset();
  co_return Status{};
}

}  // namespace feat::backup
