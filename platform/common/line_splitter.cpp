#include "platform/common/line_splitter.hpp"

#include <algorithm>
#include <utility>

namespace platform::common {

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    std::size_t newline = bytes.find('\n');
    std::size_t room = kMaxLine - partial_.size();
    if (newline == std::string_view::npos || newline > room) {
      std::size_t take = std::min(bytes.size(), room);
      partial_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (partial_.size() == kMaxLine) lines.push_back(std::exchange(partial_, {}));
      continue;
    }
    partial_.append(bytes.substr(0, newline));
    bytes.remove_prefix(newline + 1);
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    lines.push_back(std::exchange(partial_, {}));
  }
  return lines;
}

std::optional<std::string> LineSplitter::finish() {
  if (partial_.empty()) return std::nullopt;
  return std::exchange(partial_, {});
}

}  // namespace platform::common
