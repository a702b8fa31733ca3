#include "utils/read_file.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <system_error>

#include "platform/file.hpp"

namespace help {

// Read whole and closed again: an atomic write replacing the file meanwhile
// must not fail the read.
Result<std::string> read_file(const std::filesystem::path& path) {
  QN_TRY(auto file, platform::File::open_read(path, platform::ReadSharing::AllowReplacing));
  std::string bytes;
  std::array<std::uint8_t, 16 * 1024> chunk{};
  for (;;) {
    QN_TRY(std::size_t n, file.read(chunk));
    bytes.append(reinterpret_cast<const char*>(chunk.data()), n);
    if (n < chunk.size()) return bytes;
  }
}

// The room is one byte more than the file's size, so that a file that grew
// since is read on into a larger one.
Result<yaml::SourceText> read_source_file(const std::filesystem::path& path) {
  constexpr std::size_t kUnknownSize = 64 * 1024;
  QN_TRY(platform::File file, platform::File::open_read(path, platform::ReadSharing::AllowReplacing));
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  yaml::SourceText text = yaml::SourceText::with_size(ec ? kUnknownSize : std::size_t(size) + 1);
  std::size_t used = 0;
  for (;;) {
    std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(text.data()) + used, text.size() - used);
    QN_TRY(std::size_t n, file.read(room));
    used += n;
    if (used < text.size()) {
      text.shrink(used);
      return text;
    }
    yaml::SourceText larger = yaml::SourceText::with_size(2 * text.size());
    std::memcpy(larger.data(), text.data(), used);
    text = std::move(larger);
  }
}

}  // namespace help
