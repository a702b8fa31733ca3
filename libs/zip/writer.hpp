#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "zip/dos_time.hpp"

// Writes a zip archive of stored entries to a byte sink, front to back (no
// seeking): an entry's bytes are held until the next entry starts, so its
// header can carry the checksum and size. The holding buffer is kept for the
// next entry, so memory stays at the largest entry.
//
//   zip::Writer writer([&](std::string_view bytes) { return file.write_all(bytes); });
//   QN_CHECK(writer.add_directory("profiles/", options));
//   QN_CHECK(writer.start_file("config.yaml", options));
//   QN_CHECK(writer.write(text));
//   QN_CHECK(writer.finish());
namespace zip {

inline constexpr std::uint32_t kFileMode = 0100644;
inline constexpr std::uint32_t kDirectoryMode = 040755;

struct EntryOptions {
  DosTime modified;
  // The Unix mode to record; none records a plain file's.
  std::optional<std::uint32_t> unix_mode;
};

class Writer {
 public:
  using Sink = std::function<Status(std::string_view bytes)>;

  explicit Writer(Sink sink) : sink_(std::move(sink)) {}

  Status add_directory(std::string_view name, const EntryOptions& options);
  // Ends the entry before, if any, and starts a file entry.
  Status start_file(std::string_view name, const EntryOptions& options);
  // Appends to the current file entry.
  Status write(std::string_view bytes);
  // Ends the last entry and writes the central directory.
  Status finish();

 private:
  struct Central {
    std::string name;
    DosTime modified;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint32_t mode = 0;
    bool directory = false;
    std::uint32_t offset = 0;
  };
  Status emit(std::string_view bytes);
  Status end_entry();
  Status write_local(const Central& entry, std::string_view data);

  Sink sink_;
  std::uint64_t written_ = 0;
  std::vector<Central> entries_;
  std::optional<Central> open_;
  std::string data_;
  bool finished_ = false;
};

}  // namespace zip
