/*
 * Builds the backup zip on a blocking thread. create_backup_archive runs write_archive, which
 * opens a new private temporary file, wraps it in a zip writer whose sink appends to that file,
 * and lets add_files put in the entries in a fixed order. The settings go through scrub_settings
 * on the way, so their WebDAV keys stay out of the zip. A failure while writing closes and deletes
 * the file; success hands its path to the caller, who then has to dispose of it. The sink refers
 * to the open file, so the file must outlive the writer.
 */
#include "core/backup/archive.hpp"

#include <array>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "brookwend/path_utf8.hpp"
#include "brookwend/text.hpp"
#include "platform/file.hpp"
#include "platform/known_folders.hpp"
#include "platform/private_fs.hpp"
#include "platform/random.hpp"
#include "platform/system_error.hpp"
#include "platform/system_name.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/dirs.hpp"
#include "utils/hex.hpp"
#include "utils/read_file.hpp"
#include "yaml/reader.hpp"
#include "yaml/writer.hpp"

namespace backup {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 16;

// The whole file into `bytes`, whose memory is reused from file to file.
Status read_whole(const fs::path& path, std::string& bytes) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return Error::from_os(ec.value(), fmt::format("failed to read {}: {}", path.string(), ec.message()));
  QN_TRY(platform::File file, platform::File::open_read(path));
  bytes.resize(static_cast<std::size_t>(size));
  QN_TRY(std::size_t n, file.read(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())));
  bytes.resize(n);
  // A short read means the file shrank, and what was read is kept. When n equals the size, also
  // for an empty file, the loop below still looks for added bytes: a 10-byte file that did not
  // change gives one more read of 0 bytes and returns.
  if (n < size) return Status{};
  // The file grew since its size was read: take the rest as well.
  std::array<std::uint8_t, 16 * 1024> chunk{};
  for (;;) {
    QN_TRY(std::size_t more, file.read(chunk));
    bytes.append(reinterpret_cast<const char*>(chunk.data()), more);
    // A chunk that is not full counts as the end of the file. A file that grew by exactly 16 KiB
    // therefore takes one more read, which brings 0 bytes.
    if (more < chunk.size()) return Status{};
  }
}

Status write_entry(ArchiveWriter& archive, std::string_view name, std::string_view bytes) {
  QN_CHECK(archive.writer.start_file(name, archive.options));
  return archive.writer.write(bytes);
}

Status add_profile_files(ArchiveWriter& archive) {
  QN_TRY(fs::path dir, dirs::app_profiles_dir());
  std::error_code ec;
  fs::directory_iterator items(dir, ec);
  // A profiles folder that cannot be listed gives no profile entries.
  if (ec) return Status{};
  std::string bytes;
  for (const fs::directory_iterator end; items != end; items.increment(ec)) {
    if (ec) return Error::from_os(ec.value(), ec.message());
    const fs::path path = items->path();
    std::error_code status;
    // Subfolders, and entries whose type cannot be read, are skipped without an error. The
    // separate error code keeps such a failure from being taken for one of the listing.
    if (!fs::is_regular_file(path, status)) continue;
    const std::string name = brookwend::path_utf8(path.filename());
    if (!brookwend::is_valid_utf8(name)) return Error("Invalid file name encoding");
    QN_CHECK(start_profile_entry(archive, name));
    QN_CHECK(read_whole(path, bytes));
    QN_CHECK(archive.writer.write(bytes));
  }
  // A failed increment turns the iterator into the end iterator and so ends the loop with ec set.
  // Without this test a listing cut short would pass for a complete one.
  if (ec) return Error::from_os(ec.value(), ec.message());
  return Status{};
}

// The entry names are fixed here, whatever the files are called on disk. Any step that fails ends
// the whole archive, so a backup never lacks config.yaml, kestrin.yaml or profiles.yaml; only
// dns_config.yaml may be absent.
Status add_files(ArchiveWriter& archive) {
  QN_CHECK(add_profile_files(archive));
  QN_TRY(fs::path clash, dirs::clash_path());
  QN_TRY(std::string clash_bytes, help::read_file(clash));
  QN_CHECK(write_entry(archive, "config.yaml", clash_bytes));

  QN_TRY(fs::path kestrin, dirs::kestrin_path());
  QN_TRY(std::string settings, help::read_file(kestrin));
  QN_TRY(std::string scrubbed, scrub_settings(settings));
  QN_CHECK(write_entry(archive, "kestrin.yaml", scrubbed));

  QN_TRY(fs::path home, dirs::app_home_dir());
  const fs::path dns = home / "dns_config.yaml";
  std::error_code ec;
  if (fs::exists(dns, ec)) {
    QN_TRY(std::string dns_bytes, help::read_file(dns));
    QN_CHECK(write_entry(archive, "dns_config.yaml", dns_bytes));
  }

  QN_TRY(fs::path profiles, dirs::profiles_path());
  QN_TRY(std::string profiles_bytes, help::read_file(profiles));
  QN_CHECK(write_entry(archive, "profiles.yaml", profiles_bytes));
  // Finishing writes the zip's central directory, which lists the entries before it, so it has to
  // come after the last one.
  return archive.writer.finish();
}

// A new private file in the temporary folder under a name nobody else
// picks, so two archives begun in the same second never meet.
Result<std::pair<fs::path, platform::File>> create_temp_file(const std::string& file_name) {
  QN_TRY(fs::path dir, temp_archive_dir());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::array<std::uint8_t, 8> random{};
    QN_CHECK(platform::fill_random(random));
    fs::path path = dir / fmt::format("{}.{}.tmp", file_name, help::to_hex(random));
    Result<platform::File> file = platform::create_private_file(path);
    if (file.ok()) return std::pair{std::move(path), std::move(file).value()};
    // Only a name that is already taken is worth another try with new random bytes. Other errors
    // go straight to the caller.
    if (file.error().os_code() != platform::kErrorFileExists) return std::move(file).error();
  }
  return Error(fmt::format("failed to create a unique temporary file in {}", dir.string()));
}

Result<Archive> write_archive() {
  std::string file_name = archive_file_name(std::chrono::system_clock::now());
  QN_TRY(auto created, create_temp_file(file_name));
  auto [path, file] = std::move(created);
  auto written = [&]() -> Status {
    QN_TRY(ArchiveWriter archive, new_archive_writer([&file](std::string_view bytes) {
             return file.write_all(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
           }));
    QN_CHECK(add_files(archive));
    return file.close();
  }();
  if (!written.ok()) {
    // The file is closed before the removal, because an open file cannot be deleted everywhere,
    // notably on Windows. Errors of this cleanup are dropped so that the caller sees the one that
    // stopped the archive.
    static_cast<void>(file.close());
    std::error_code ec;
    fs::remove(path, ec);
    return std::move(written).error();
  }
  // file_name is the plain name for the user, while path also carries the random part and the
  // ".tmp" ending.
  return Archive{std::move(file_name), std::move(path)};
}

// Works from the inside out: nested values are sorted first, then the entries are taken out of the
// mapping, ordered through a list of indexes and put into a new mapping. Sequence items keep their
// order, since it has meaning in YAML.
void sort_keys(yaml::YamlValue& value) {
  if (yaml::Sequence* items = value.if_sequence()) {
    for (yaml::YamlValue& item : *items) sort_keys(item);
    return;
  }
  yaml::Mapping* map = value.if_mapping();
  if (!map) return;
  std::vector<std::pair<std::string, yaml::YamlValue>> entries;
  std::vector<yaml::YamlValue> keys;
  for (yaml::Mapping::Entry& entry : *map) {
    sort_keys(entry.value);
    std::optional<std::string_view> text = entry.key().if_string();
    // A key that is not a string is placed by its emitted text, so the number 10 comes before 9.
    // The text serves only the sort; the key itself goes back with its own type.
    entries.emplace_back(text ? std::string(*text) : yaml::emit(entry.key()).value_or(""), std::move(entry.value));
    keys.push_back(entry.key());
  }
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::string_view(entries[a].first) < std::string_view(entries[b].first);
  });
  yaml::Mapping sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.insert(std::move(keys[i]), std::move(entries[i].second));
  *map = std::move(sorted);
}

}  // namespace

std::string archive_file_name(std::chrono::system_clock::time_point at) {
  const std::tm local = fmt::localtime(std::chrono::system_clock::to_time_t(at));
  return fmt::format("{}-backup-{:%Y-%m-%d_%H-%M-%S}.zip", platform::system_name(), local);
}

std::string name_with_suffix(std::string_view name, std::string_view label) {
  // "a.b.zip" with "merge" gives "a.b-auto-merge.zip".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return fmt::format("{}-auto-{}", name, label);
  return fmt::format("{}-auto-{}.{}", name.substr(0, dot), label, name.substr(dot + 1));
}

Result<ArchiveWriter> new_archive_writer(zip::Writer::Sink sink) {
  // The time is taken once, so the folder and the file entries of one archive carry the same
  // timestamp.
  ArchiveWriter archive{zip::Writer(std::move(sink)), zip::EntryOptions{zip::dos_time_now_utc(), std::nullopt}};
  QN_CHECK(archive.writer.add_directory("profiles/", {archive.options.modified, zip::kDirectoryMode}));
  return archive;
}

Status start_profile_entry(ArchiveWriter& archive, std::string_view name) {
  return archive.writer.start_file(fmt::format("profiles/{}", name), archive.options);
}

Result<std::string> scrub_settings(std::string_view text) {
  QN_TRY(yaml::YamlValue tree, yaml::parse(text));
  // Settings whose top level is not a mapping have no such keys and go on to the sort as they are.
  // Keys of the same names deeper in the tree are kept.
  if (yaml::Mapping* top = tree.if_mapping()) {
    for (std::string_view key : {"webdav_username", "webdav_password", "webdav_url"}) top->shift_remove(key);
  }
  sort_keys(tree);
  return yaml::emit(tree);
}

Result<fs::path> temp_archive_dir() {
  QN_TRY(fs::path temp, platform::temp_dir());
  fs::path dir = temp / "quenor-backup";
  QN_CHECK(platform::ensure_private_directory(dir));
  return dir;
}

// Reading and zipping the files blocks, so it runs away from the thread that drives the coroutine.
runtime::Task<Result<Archive>> create_backup_archive() { co_return co_await runtime::spawn_blocking(&write_archive); }

}  // namespace backup
