#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "error/result.hpp"

// A built program file read back as Windows reads it: the PE header fields
// the loader takes, and the resources through the module loader, the
// version functions and the icon loader.
//   auto icons = platform::windows_testing::icon_group(program, MAKEINTRESOURCEW(32512));
//   EXPECT_EQ(icons->size(), 10u);
namespace platform::windows_testing {

struct PeHeader {
  std::uint16_t subsystem = 0;  // 2: Windows GUI, 3: Windows console
  std::uint64_t stack_reserve = 0;
};
Result<PeHeader> read_pe_header(const std::filesystem::path& program);

// One image of an icon group, as its group entry and its own data tell it.
struct IconImage {
  int width = 0;
  int height = 0;
  int bit_count = 0;
  bool png = false;  // PNG-compressed, else a DIB

  bool operator==(const IconImage&) const = default;
};
std::ostream& operator<<(std::ostream& out, const IconImage& image);
// Square 32-bit PNG images of these sizes, in this order.
std::vector<IconImage> png_images(std::initializer_list<int> sizes);
// `name` is a resource name: MAKEINTRESOURCEW(id) or a text such as L"APP".
Result<std::vector<IconImage>> icon_group(const std::filesystem::path& program, const wchar_t* name);

// True when the icon loader makes an icon of `size` pixels from the group.
Result<bool> icon_loads(const std::filesystem::path& program, const wchar_t* name, int size);

// The application manifest (RT_MANIFEST 1) as its text.
Result<std::string> manifest(const std::filesystem::path& program);

// Builds the activation context of the program's manifest as the loader does
// when the program starts: a manifest the loader refuses, or a dependency it
// cannot find, keeps the program from starting at all.
Status activate_manifest(const std::filesystem::path& program);

struct VersionInfo {
  std::array<std::uint16_t, 4> file_version{};
  std::array<std::uint16_t, 4> product_version{};
  std::uint32_t file_type = 0;
  // The strings of the first translation, in UTF-8.
  std::string product_name;
  std::string file_version_text;
  std::string product_version_text;
  std::string file_description;
};
Result<VersionInfo> version_info(const std::filesystem::path& program);

}  // namespace platform::windows_testing
