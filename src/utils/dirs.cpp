/*
 * Builds the paths of the data home and creates some of its folders. Named files and folders are
 * joined onto the home or its log folder, so a failure to find the home passes up through each of
 * them. Paths become text through one byte conversion, which the icon search and the error
 * messages share.
 */
#include "utils/dirs.hpp"

#include <fmt/format.h>

#include "brookwend/text.hpp"
#include "platform/known_folders.hpp"
#include "platform/private_fs.hpp"

namespace dirs {
namespace fs = std::filesystem;
namespace {

Result<fs::path> in_home(std::string_view name) {
  QN_TRY(auto home, app_home_dir());
  return home / name;
}

Result<fs::path> in_logs(std::string_view name) {
  QN_TRY(auto logs, app_logs_dir());
  return logs / name;
}

Error io_error(const std::error_code& ec, std::string message) {
  return Error::from_os(ec.value(), std::move(message));
}

// The u8string characters are char8_t, so they are copied one by one into a plain string. The
// result may still be invalid UTF-8 where file names are arbitrary bytes, which is why callers
// check it or convert it lossily.
std::string native_bytes(const fs::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

Result<fs::path> app_home_dir() {
  auto roaming = platform::roaming_app_data_dir();
  if (!roaming.ok()) return std::move(roaming).error().context("Failed to get the app home directory");
  return *roaming / platform::kAppIdentifier;
}

Result<fs::path> clash_path() { return in_home("config.yaml"); }
Result<fs::path> kestrin_path() { return in_home("kestrin.yaml"); }
Result<fs::path> profiles_path() { return in_home("profiles.yaml"); }
Result<fs::path> app_profiles_dir() { return in_home("profiles"); }
Result<fs::path> icons_dir() { return in_home("icons"); }
Result<fs::path> app_logs_dir() { return in_home("logs"); }
Result<fs::path> update_interval_migration_marker() { return in_home(".update-interval-migrated"); }
Result<fs::path> app_latest_log_path() { return in_logs("latest.log"); }

Status create_private_dirs(const fs::path& path) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // Climbs from the wanted folder towards the root, collecting what is missing; a relative path
  // ends the climb when its parent becomes empty.
  for (fs::path at = path; !at.empty(); at = at.parent_path()) {
    // The link itself is examined, not its destination, so a dangling link counts as present. A
    // status that cannot be read also stops the climb.
    if (fs::symlink_status(at, ec).type() != fs::file_type::not_found) break;
    missing.push_back(at);
    // A root is its own parent, so without this check a missing root would loop forever.
    if (at == at.parent_path()) break;
  }
  // Outermost first, because each folder needs its parent: for a/b/c with only a present, the list
  // is a/b/c, a/b and is created as a/b, a/b/c.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) QN_CHECK(platform::ensure_private_directory(*it));
  return {};
}

Result<fs::path> service_log_dir() {
  QN_TRY(auto dir, in_logs("service"));
  (void)create_private_dirs(dir);
  return dir;
}

Result<fs::path> sidecar_log_dir() {
  QN_TRY(auto dir, in_logs("sidecar"));
  (void)create_private_dirs(dir);
  return dir;
}

Result<fs::path> local_backup_dir() {
  QN_TRY(auto dir, in_home("quenor-backup"));
  // Unlike for the log folders, a failure to create this one reaches the caller.
  QN_CHECK(create_private_dirs(dir));
  return dir;
}

Result<std::string> path_to_str(const fs::path& path) {
  std::string text = native_bytes(path);
  if (!brookwend::is_valid_utf8(text)) return path_from_error(path);
  return text;
}

Error path_from_error(const fs::path& path) {
  return Error(fmt::format("failed to get path from {}", brookwend::lossy_utf8(native_bytes(path))));
}

Error current_exe_error(std::string_view core_name, const std::error_code& cause) {
  return Error(fmt::format("failed to locate the current executable while resolving Service core {}: {}", core_name,
                           cause.message()));
}

namespace {

bool is_icon_extension(std::string_view extension) {
  return brookwend::equals_ignore_ascii_case(extension, ".png") ||
         brookwend::equals_ignore_ascii_case(extension, ".ico");
}

}  // namespace

Result<std::optional<std::string>> find_target_icons(std::string_view name) {
  QN_TRY(auto dir, icons_dir());
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  if (ec) return io_error(ec, fmt::format("failed to read {}", dir.string()));
  for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    std::string stem = native_bytes(path.stem());
    std::string extension = native_bytes(path.extension());
    // The prefix match is case-sensitive, unlike the extension match, and an empty name matches
    // every valid stem.
    if (!brookwend::is_valid_utf8(stem) || !stem.starts_with(name)) continue;
    if (!brookwend::is_valid_utf8(extension) || !is_icon_extension(extension)) continue;
    QN_TRY(auto text, path_to_str(path));
    return std::optional<std::string>(std::move(text));
  }
  return std::optional<std::string>();
}

}  // namespace dirs
