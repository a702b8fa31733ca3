#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "error/result.hpp"
#include "platform/bounded_read.hpp"

// The steps of read_bounded that do not depend on the system's handles.
namespace platform::common {

inline BoundedRead entry(EntryKind kind, std::uint64_t size = 0) {
  BoundedRead out;
  out.kind = kind;
  out.size = size;
  return out;
}

// Appends what `read_some(buffer, room)` gives (the count read, 0 at the end)
// until the end or one byte past the limit, so a file that grew while read
// is seen to; a file past the limit keeps no bytes.
template <class ReadSome>
Status read_up_to(std::uint64_t limit, BoundedRead& out, ReadSome read_some) {
  char buffer[65536];
  while (out.bytes.size() <= limit) {
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit + 1 - out.bytes.size()));
    QN_TRY(std::size_t got, read_some(buffer, room));
    if (got == 0) break;
    out.bytes.append(buffer, got);
  }
  if (out.bytes.size() <= limit) return {};
  out.size = std::max<std::uint64_t>(out.size, out.bytes.size());
  out.over_limit = true;
  out.bytes.clear();
  return {};
}

}  // namespace platform::common
