#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

// Reads a zip archive from its central directory and streams one entry at
// a time through its method: stored, deflate or Zstandard. Sizes and
// checksums are checked while the bytes come out, never taken on trust.
//
//   QN_TRY(zip::Reader archive, zip::Reader::open(path));
//   for (const zip::EntryInfo& entry : archive.entries())
//     QN_CHECK(archive.extract(entry, sink, kEntryLimit));
namespace zip {

inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflate = 8;
inline constexpr std::uint16_t kZstandard = 93;

struct EntryInfo {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;
  // The Unix mode when a Unix system wrote the entry, else 0.
  std::uint32_t unix_mode = 0;
  std::uint32_t dos_attributes = 0;

  bool is_directory() const;
  bool is_symlink() const;
};

class Reader {
 public:
  using Sink = std::function<Status(std::string_view bytes)>;

  // Fails with "invalid zip archive: ..." when the file holds no readable
  // central directory.
  static Result<Reader> open(const std::filesystem::path& path);
  // The same over an archive held in memory, which must outlive the reader.
  static Result<Reader> from_bytes(std::string_view bytes);

  const std::vector<EntryInfo>& entries() const { return entries_; }

  // Sends the entry's bytes to `sink`; fails once more than `limit` bytes
  // come out, on a damaged stream and on a checksum or size mismatch.
  Status extract(const EntryInfo& entry, const Sink& sink, std::uint64_t limit);

 private:
  Reader(std::unique_ptr<std::ifstream> file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  explicit Reader(std::string_view bytes) : memory_(bytes), size_(bytes.size()) {}
  Result<std::string> read_at(std::uint64_t offset, std::size_t count);
  // The same into `out`, whose buffer is reused.
  Status read_into(std::uint64_t offset, std::size_t count, std::string& out);
  Status read_central_directory();

  std::unique_ptr<std::ifstream> file_;
  std::string_view memory_;  // when there is no file
  std::uint64_t size_ = 0;
  std::vector<EntryInfo> entries_;
};

}  // namespace zip
