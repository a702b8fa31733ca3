#include "setup/fresh_folder.hpp"

#include <array>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "platform/private_fs.hpp"
#include "platform/random.hpp"

namespace setup {

Result<std::filesystem::path> create_fresh_folder(const std::filesystem::path& parent, std::string_view prefix) {
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<std::uint8_t, 6> random{};
    QN_CHECK(platform::fill_random(random));
    std::string name(prefix);
    for (std::uint8_t byte : random) name += kLetters[byte % kLetters.size()];
    QN_TRY(bool created, platform::create_private_directory(parent / name));
    if (created) return parent / name;
  }
  return Error(fmt::format("no free folder name {}XXXXXX in {}", prefix, parent.string()));
}

}  // namespace setup
