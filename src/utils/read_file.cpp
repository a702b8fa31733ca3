#include "utils/read_file.hpp"

#include <array>
#include <cstdint>

#include "platform/file.hpp"

namespace help {

Result<std::string> read_file(const std::filesystem::path& path) {
  QN_TRY(auto file, platform::File::open_read(path));
  std::string bytes;
  std::array<std::uint8_t, 16 * 1024> chunk{};
  for (;;) {
    QN_TRY(std::size_t n, file.read(chunk));
    bytes.append(reinterpret_cast<const char*>(chunk.data()), n);
    if (n < chunk.size()) return bytes;
  }
}

}  // namespace help
