/*
 * Keeps icon files in the icons folder, either downloaded into its cache subfolder or copied from
 * a picked file. Both routes first check each name as text, then check that the joined path lies
 * directly in the folder, and only then touch the disk. New content goes to a temporary file
 * beside the target and is renamed into place, so a half-written file does not appear under the
 * final name. Disk work runs in blocking jobs that own their arguments, and since other calls may
 * run between the awaits, the download route looks for its target again after each step.
 */
#include "core/tray/icon_cache/icon_cache.hpp"

#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "brookwend/text.hpp"
#include "logging/log.hpp"
#include "platform/image.hpp"
#include "platform/move_file.hpp"
#include "runtime/runtime_handle.hpp"
#include "text/ascii.hpp"
#include "utils/dirs.hpp"
#include "utils/network/fetch.hpp"
#include "utils/network/http_client.hpp"

namespace icon {
namespace fs = std::filesystem;
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::cmd";
constexpr std::size_t kHeadBytes = 2048;

Error os_error(const std::error_code& ec) { return Error(fmt::format("{} (os error {})", ec.message(), ec.value())); }

Result<fs::path> icons_folder() {
  Result<fs::path> home = dirs::app_home_dir();
  if (!home.ok()) return Error("Failed to get the app home directory");
  return *home / "icons";
}

std::string path_text(const fs::path& path) { return brookwend::lossy_utf8(path.string()); }

// "C:icon.png" holds no slash, so the separator test alone would let it through; this catches it
// by its second character.
bool is_drive_prefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

// The path's components as the path's own reading gives them: empty and
// "." components do not count.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  for (const fs::path& part : path) {
    if (part.empty() || part == ".") continue;
    out.push_back(part.string());
  }
  return out;
}

Status create_folder(const fs::path& folder) {
  std::error_code ec;
  // An existing folder ends here. A plain file of that name falls through to create_directories,
  // which reports the error.
  if (fs::is_directory(folder, ec)) return Status{};
  fs::create_directories(folder, ec);
  if (ec) return os_error(ec);
  return Status{};
}

runtime::Task<Status> create_folder_async(fs::path folder) {
  auto job = [folder] { return create_folder(folder); };
  co_return co_await runtime::spawn_blocking(std::move(job));
}

// A path that cannot be examined counts as absent, since exists answers false when it sets the
// error code.
bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Passing the size limit gets its own message, other transport errors are given as their whole
// chain, and a status from 400 to 599 is an error too. Any other status hands its body on, to be
// judged by looks_like_image.
runtime::Task<Result<std::string>> fetch_body(std::string url) {
  network::FetchOptions options;
  options.timeout_seconds = kDownloadTimeoutSeconds;
  options.route = network::ProxyRoute::System;
  QN_CO_TRY(network::HttpClient client, co_await network::build_client(options, network::UseBuiltinRoots::No));
  auto reply = co_await client.get(std::move(url), {}, kMaxDownloadBytes, network::FailedStatusBody::Skip);
  if (!reply.ok()) {
    Error failure = std::move(reply).error();
    if (failure.is<network::BodyLimitExceeded>())
      co_return Error(fmt::format("response exceeded the {} byte limit", kMaxDownloadBytes));
    co_return Error(failure.chain());
  }
  if (reply->status >= 400 && reply->status <= 599)
    co_return Error(fmt::format("request failed with status {}", network::status_text(reply->status)));
  co_return std::move(reply->body);
}

enum class Written { Yes, NotCreated };

// The body into the temporary file; a file that cannot be made at all is
// told apart from a failed write, which leaves the partial file behind. A
// stream opens the path by its own characters, wide ones on Windows.
Result<Written> write_temporary(const fs::path& temp, const std::string& body) {
  // Cleared so that an error reported below does not carry a value left by an earlier call.
  errno = 0;
  std::ofstream file(temp, std::ios::binary | std::ios::trunc);
  if (!file.is_open()) return Written::NotCreated;
  if (!file.write(body.data(), static_cast<std::streamsize>(body.size())) || !file.flush())
    return os_error(std::error_code(errno, std::generic_category()));
  // Closed by hand because closing can fail as well, and the destructor would hide that; the file
  // must also be closed before it is renamed.
  file.close();
  if (!file) return os_error(std::error_code(errno, std::generic_category()));
  return Written::Yes;
}

auto write_job(fs::path temp, std::string body) {
  return [temp = std::move(temp), body = std::move(body)] { return write_temporary(temp, body); };
}

Status move_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return os_error(ec);
  return Status{};
}

auto rename_job(fs::path from, fs::path to) {
  return [from = std::move(from), to = std::move(to)] { return move_over(from, to); };
}

// Copied beside the target and then renamed over it: MinGW's copy_file
// refuses to overwrite an existing file, taking every two files for one.
Status copy_over(const fs::path& from, const fs::path& to) {
  fs::path temp = to;
  temp += ".copying";
  std::error_code ec;
  // A ".copying" file left by an earlier attempt would make copy_file fail. The result is not
  // tested: if the removal failed, the copy reports the trouble.
  fs::remove(temp, ec);
  fs::copy_file(from, temp, ec);
  if (ec) return os_error(ec);
  Status replaced = platform::replace_file(temp, to);
  // Only the temporary file is cleaned up here; the error returned stays that of the replacement.
  if (!replaced.ok()) fs::remove(temp, ec);
  return replaced;
}

auto copy_job(fs::path from, fs::path to) {
  return [from = std::move(from), to = std::move(to)] { return copy_over(from, to); };
}

// The text after the last "." of the file name, as it is; "ico" for none.
std::string extension_of(const fs::path& source) {
  const std::string file_name = brookwend::lossy_utf8(source.filename().string());
  const std::size_t dot = file_name.rfind('.');
  // "photo.PNG" gives "PNG" with its case kept and "a.tar.gz" gives "gz", while ".png" gives "ico"
  // because its only dot comes first.
  if (dot == std::string::npos || dot == 0) return "ico";
  return file_name.substr(dot + 1);
}

// Whatever goes wrong with this download, a target that exists by then counts as success: another
// call has stored the same name, and its file is kept.
runtime::Task<Result<std::string>> store_download(fs::path temp, fs::path target, std::string body) {
  QN_CO_TRY(Written written, co_await runtime::spawn_blocking(write_job(temp, std::move(body))));
  if (written == Written::NotCreated) {
    if (present(target)) co_return path_text(target);
    co_return Error("Failed to create temporary file");
  }
  // Looked for again because the fetch and the write both gave other calls time to finish; this
  // call's own temporary file is then dropped.
  if (present(target)) {
    (void)co_await dirs::remove_file_if_exists(temp);
    co_return path_text(target);
  }
  Status renamed = co_await runtime::spawn_blocking(rename_job(temp, target));
  if (renamed.ok()) co_return path_text(target);
  (void)co_await dirs::remove_file_if_exists(temp);
  if (present(target)) co_return path_text(target);
  co_return std::move(renamed).error();
}

}  // namespace

const record::Table<IconInfo>& IconInfo::record_table() {
  static const record::Table<IconInfo> table{
      {.name = "IconInfo", .module_path = "app_lib::cmd"},
      {record::field<&IconInfo::name>("name"), record::field<&IconInfo::previous_t>("previous_t"),
       record::field<&IconInfo::current_t>("current_t")}};
  return table;
}

// Callers must go on with the returned text, not their own: " site.png " comes back as "site.png".
// The ".." test looks anywhere in the name, so "a..png" is refused too.
Result<std::string> validate_cache_file_name(std::string_view name) {
  const std::string_view trimmed = brookwend::trim_unicode_space(name);
  const bool refused = trimmed.empty() || trimmed.find_first_of("/\\") != std::string_view::npos ||
                       trimmed.find("..") != std::string_view::npos || trimmed == "." || is_drive_prefix(trimmed);
  if (refused) return Error(std::string(kInvalidName));
  return std::string(trimmed);
}

Result<fs::path> ensure_in_icons_dir(const fs::path& folder, std::string_view file_name) {
  fs::path joined = folder / fs::path(std::string(file_name));
  std::vector<std::string> inside = components(joined);
  const std::vector<std::string> base = components(folder);
  // The folder "/d/icons" has three components, so joined with "a.png" it must have four, the
  // first three equal. "a/b.png" makes five and an empty name leaves three, so both are refused.
  // The size is compared first, which keeps std::equal within both lists; the file-name test
  // refuses a trailing slash, as in "a.png/".
  const bool direct = inside.size() == base.size() + 1 && std::equal(base.begin(), base.end(), inside.begin()) &&
                      inside.back() != ".." && joined.filename() == inside.back();
  if (!direct) return Error(std::string(kInvalidName));
  return joined;
}

std::string sniff_head(std::string_view bytes) {
  // The mark goes before the white space, and both before the cut, so neither uses up any of the
  // 2048 bytes. Input of nothing but white space gives an empty text, which matches no marker.
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::size_t start = bytes.find_first_not_of(" \t\n\f\r");
  bytes.remove_prefix(start == std::string_view::npos ? bytes.size() : start);
  return text::lower_ascii(brookwend::lossy_utf8(bytes.substr(0, kHeadBytes)));
}

bool looks_like_image(std::string_view bytes) {
  const std::string head = sniff_head(bytes);
  // Tested first, so that a web page, such as an error page sent with a good status, is refused
  // even if it has an SVG inside.
  if (head.starts_with("<!doctype html") || head.starts_with("<html") || head.starts_with("<head")) return false;
  if (platform::decode_image(bytes).ok()) return true;
  if (head.starts_with("<svg")) return true;
  // An XML prologue alone proves nothing: "<svg" must also turn up within the sniffed head.
  if (head.starts_with("<?xml") || head.starts_with("<!doctype svg")) return head.find("<svg") != std::string::npos;
  return false;
}

runtime::Task<Result<std::string>> download_icon_cache(std::string url, std::string name) {
  QN_CO_TRY(fs::path icons, icons_folder());
  const fs::path cache = icons / "cache";
  QN_CO_TRY(std::string valid, validate_cache_file_name(name));
  QN_CO_TRY(fs::path target, ensure_in_icons_dir(cache, valid));
  // The name alone is the cache key: a second call with the same name and another URL gets the
  // file already there, without any request.
  if (present(target)) co_return path_text(target);
  QN_CO_CHECK(co_await create_folder_async(cache));
  QN_CO_TRY(fs::path temp, ensure_in_icons_dir(cache, valid + ".downloading"));
  QN_CO_TRY(std::string body, co_await fetch_body(url));
  // Judged while still in memory, so a refused body never reaches the disk.
  if (!looks_like_image(body)) {
    // A partial file of an earlier attempt goes too: nothing of this name
    // stays behind a refused body.
    (void)co_await dirs::remove_file_if_exists(temp);
    co_return Error(fmt::format("Downloaded content is not a valid image: {}", url));
  }
  co_return co_await store_download(std::move(temp), std::move(target), std::move(body));
}

runtime::Task<Result<std::string>> copy_icon_file(std::string path, IconInfo info) {
  QN_CO_TRY(std::string name, validate_cache_file_name(info.name));
  QN_CO_TRY(std::string current, validate_cache_file_name(info.current_t));
  std::optional<std::string> previous;
  // Blank means there is no earlier copy. It has to be told apart here because the validator
  // refuses blank names.
  if (!brookwend::trim_unicode_space(info.previous_t).empty()) {
    QN_CO_TRY(std::string tag, validate_cache_file_name(info.previous_t));
    previous = std::move(tag);
  }
  QN_CO_TRY(fs::path icons, icons_folder());
  QN_CO_CHECK(co_await create_folder_async(icons));
  const fs::path source(path);
  // The name "main", the tag "2" and a source "pic.png" give "main-2.png". The extension comes
  // from the caller's path, so the finished name is checked as well.
  QN_CO_TRY(fs::path destination,
            ensure_in_icons_dir(icons, fmt::format("{}-{}.{}", name, current, extension_of(source))));
  if (!present(source)) co_return Error("file not found");
  std::vector<fs::path> replaced;
  if (previous) {
    // The record does not say which extension the earlier copy had, so both are listed; one that
    // does not exist does no harm.
    for (std::string_view extension : {"png", "ico"}) {
      QN_CO_TRY(fs::path old, ensure_in_icons_dir(icons, fmt::format("{}-{}.{}", name, *previous, extension)));
      // When both tags are equal, the old name can be the new one. With tag "1" twice and a png
      // source, "main-1.png" is kept and only "main-1.ico" is listed for removal.
      if (old != destination) replaced.push_back(std::move(old));
    }
  }
  QN_LOG_DEBUG(LogCategory::Cmd, "copying icon file: {} -> {}", path, path_text(destination));
  // The new copy first: a failed copy keeps the one it was to replace.
  QN_CO_CHECK(co_await runtime::spawn_blocking(copy_job(source, destination)));
  // Failures are ignored: the new copy is already in place, and a leftover does not change the
  // answer.
  for (fs::path& old : replaced) (void)co_await dirs::remove_file_if_exists(std::move(old));
  co_return path_text(destination);
}

}  // namespace icon
