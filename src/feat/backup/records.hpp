#pragma once

#include <cstdint>
#include <string>

#include "record/table.hpp"

namespace feat::backup {

// One file of the local backup folder as the front end lists it.
struct LocalBackupFile {
  std::string filename;
  std::string path;
  std::string last_modified;  // RFC 3339 in UTC, "+00:00"
  std::uint64_t content_length = 0;

  bool operator==(const LocalBackupFile&) const = default;
  static const record::Table<LocalBackupFile>& record_table();
};

// One file of the remote backup folder.
struct WebDavFile {
  std::string href;
  std::string last_modified;  // UTC, "Z"

  bool operator==(const WebDavFile&) const = default;
  static const record::Table<WebDavFile>& record_table();
};

}  // namespace feat::backup
