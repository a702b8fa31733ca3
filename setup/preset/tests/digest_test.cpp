/*
 * Tests the digest functions on a small file under a temporary root, against the known SHA-256 of
 * "abc".
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "setup/preset/digest.hpp"
#include "utils/testing/temp_home.hpp"

namespace {

// SHA-256 of "abc".
constexpr std::string_view kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string upper(std::string_view text) {
  std::string out(text);
  // std::toupper is undefined for negative values other than EOF, so the char goes through
  // unsigned char first.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

class DigestTest : public TempHomeTest {};

TEST_F(DigestTest, CheckFileMatchesTheLowerCaseDigestOnly) {
  const auto file = root / "Quenor-Desktop-2.6.0.exe";
  std::ofstream(file) << "abc";
  const std::string_view bytes = "abc";
  EXPECT_EQ(preset::Digest(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())), kAbc);
  QN_EXPECT_OK(preset::CheckFile(file, kAbc));
  // Each text breaks exact equality in one way: letter case, 63 characters instead of 64, or wrong
  // digits at the right length.
  for (const std::string& expected : {upper(kAbc), std::string(kAbc.substr(1)), std::string(64, '0')}) {
    auto checked = preset::CheckFile(file, expected);
    ASSERT_FALSE(checked.ok()) << expected;
    // The message carries the file name alone, without the temporary folder.
    EXPECT_EQ(checked.error().message(), "Quenor-Desktop-2.6.0.exe 与本包指定版本不符，操作已停止。");
  }
}

TEST_F(DigestTest, AnUnreadableFileFailsWithThePlatformsText) {
  auto checked = preset::CheckFile(root / "missing.exe", kAbc);
  ASSERT_FALSE(checked.ok());
  // The full wording comes from the platform layer, so only the file name is looked for.
  EXPECT_NE(checked.error().message().find("missing.exe"), std::string::npos) << checked.error().message();
}

}  // namespace
