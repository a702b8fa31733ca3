#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "zip/writer.hpp"

// The backup archive: one zip of the profile files, config.yaml, the
// settings without their WebDAV keys, dns_config.yaml when there is one, and
// profiles.yaml, every entry stored. It is written as a private file of its
// own in a private temporary folder; the caller moves, uploads or removes it.
//
//   QN_CO_TRY(backup::Archive archive, co_await backup::create_backup_archive());
//   ... archive.file_name, archive.path ...
namespace backup {

struct Archive {
  std::string file_name;       // "linux-backup-2025-03-04_05-06-07.zip"
  std::filesystem::path path;  // the file in the temporary folder
};

// "<system>-backup-%Y-%m-%d_%H-%M-%S.zip" in local time.
std::string archive_file_name(std::chrono::system_clock::time_point at);

// "a.zip" + "merge" -> "a-auto-merge.zip"; only the last dot counts, and a
// name without one gets "-auto-<label>" appended.
std::string name_with_suffix(std::string_view name, std::string_view label);

// The writer over an open file with the "profiles/" entry written, and the
// options of every file entry (stored, plain file mode, the time now).
struct ArchiveWriter {
  zip::Writer writer;
  zip::EntryOptions options;
};
Result<ArchiveWriter> new_archive_writer(zip::Writer::Sink sink);
Status start_profile_entry(ArchiveWriter& archive, std::string_view name);

// The settings text with the top-level WebDAV keys removed and the keys of
// every mapping in ascending byte order.
Result<std::string> scrub_settings(std::string_view text);

// The private folder of temporary archives in the system temporary folder,
// created when missing.
Result<std::filesystem::path> temp_archive_dir();

// Writes a new archive; on failure nothing of it is left behind.
runtime::Task<Result<Archive>> create_backup_archive();

}  // namespace backup
