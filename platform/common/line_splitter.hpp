#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::common {

// Cuts a byte stream into lines without their "\n" or "\r\n". A line that
// grows past the limit is handed out in pieces, so a stream without line
// breaks cannot grow memory without bound.
class LineSplitter {
 public:
  static constexpr std::size_t kMaxLine = 64 * 1024;

  std::vector<std::string> feed(std::string_view bytes);
  // The unfinished last line, if any, once the stream has ended.
  std::optional<std::string> finish();

 private:
  std::string partial_;
};

}  // namespace platform::common
