#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "error/result.hpp"

// A read of a file someone else named (a page, a drop): the final link is
// never followed, a FIFO or device never makes the open or the read wait,
// and nothing past the limit is read, so what stands at the path is known
// before a byte is taken.
//
//   QN_TRY(BoundedRead got, read_bounded(path, 64 << 20));
//   if (got.kind == EntryKind::File && !got.over_limit) use(got.bytes);
namespace platform {

// What the opened handle names: a link is the link itself.
enum class EntryKind { File, Folder, Link, Other };

struct BoundedRead {
  EntryKind kind = EntryKind::Other;
  // The file's size, or the bytes it held past the limit when it grew while read.
  std::uint64_t size = 0;
  bool over_limit = false;
  std::string bytes;  // a file's whole content when within the limit
};

// Fails only when nothing can be opened at the path.
Result<BoundedRead> read_bounded(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace platform
