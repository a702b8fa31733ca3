#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/private_fs.hpp"
#include "setup/preset/staging.hpp"
#include "utils/testing/temp_home.hpp"
#include "yaml/reader.hpp"

namespace {
namespace fs = std::filesystem;

constexpr std::string_view kUrl = "https://nodes.quenor.app/free.yaml?token=a&b=c";
constexpr std::string_view kProvider = "proxies:\n  - name: a\n    type: ss\n    server: s\n    port: 443\n";

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string fixture(std::string_view name) { return read(fs::path(QUENOR_PRESET_FIXTURES) / name); }

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

class StageTest : public TempHomeTest {
 protected:
  fs::path staging() const { return root / "data" / "QuenorixProfile-abc"; }
};

TEST_F(StageTest, WritesTheSevenFilesByteForByte) {
  const auto before = std::chrono::system_clock::now();
  QN_ASSERT_OK(preset::Stage(staging(), kUrl, kProvider));
  EXPECT_EQ(read(staging() / "kestrin.yaml"), fixture("kestrin.yaml"));
  EXPECT_EQ(read(staging() / "config.yaml"), fixture("config.yaml"));
  EXPECT_EQ(read(staging() / "profiles" / "LPublicFeed.yaml"), fixture("LPublicFeed.yaml"));
  EXPECT_EQ(read(staging() / "providers" / "public.yaml"), kProvider);
  const std::string profiles = read(staging() / "profiles.yaml");
  const std::string head = fixture("profiles.yaml.head");
  ASSERT_EQ(profiles.substr(0, head.size()), head);
  const long long updated = std::stoll(profiles.substr(head.size() + std::string("    updated: ").size()));
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
  EXPECT_LE(std::abs(updated - now), 2);
  EXPECT_EQ(profiles, head + "    updated: " + std::to_string(updated) + "\n");
  for (const char* name : {"mainland.mrs", "local.mrs"}) {
    const std::string rules = read(staging() / "rules" / name);
    EXPECT_EQ(rules.substr(0, 4), "\x28\xB5\x2F\xFD") << name << " is a zstd stream";
  }
}

TEST_F(StageTest, TheFoldersAndFilesAreTheOwnersOnly) {
  QN_ASSERT_OK(preset::Stage(staging(), kUrl, kProvider));
  EXPECT_EQ(mode_of(staging()), fs::perms::owner_all);
  EXPECT_EQ(mode_of(staging() / "rules"), fs::perms::owner_all);
  EXPECT_EQ(mode_of(staging() / "kestrin.yaml"), fs::perms::owner_read | fs::perms::owner_write);
  auto private_file = platform::is_private_file(staging() / "providers" / "public.yaml");
  QN_ASSERT_OK(private_file);
  EXPECT_TRUE(*private_file);
}

TEST_F(StageTest, TheProfileReadsBackWithTheUrlUnchanged) {
  const std::string profile = preset::Render(kUrl);
  EXPECT_NE(profile.find("\\u0026"), std::string::npos);
  auto parsed = yaml::parse(profile);
  QN_ASSERT_OK(parsed);
  EXPECT_EQ(parsed->get("proxy-providers")->get("PublicFeed")->get("url")->as_str(), kUrl);
  auto quoted = yaml::parse(preset::Render("https://a.quenor.app/x?<b>=\"c\"\\"));
  QN_ASSERT_OK(quoted);
  EXPECT_EQ(quoted->get("proxy-providers")->get("PublicFeed")->get("url")->as_str(),
            "https://a.quenor.app/x?<b>=\"c\"\\");
}

TEST_F(StageTest, AnExistingFolderIsUsedAndItsFilesReplaced) {
  fs::create_directories(staging() / "profiles");
  std::ofstream(staging() / "kestrin.yaml") << "old: true\nmore: text that is longer than before\n";
  std::ofstream(staging() / "keep.txt") << "kept";
  QN_ASSERT_OK(preset::Stage(staging(), kUrl, kProvider));
  EXPECT_EQ(read(staging() / "kestrin.yaml"), fixture("kestrin.yaml"));
  EXPECT_EQ(read(staging() / "keep.txt"), "kept");
}

TEST_F(StageTest, RefusesABadUrlBeforeWritingAnything) {
  auto staged = preset::Stage(staging(), "http://nodes.quenor.app/free.yaml", kProvider);
  ASSERT_FALSE(staged.ok());
  EXPECT_EQ(staged.error().message(),
            "请在 subscription.txt 中填写一行真实的 HTTPS 公开订阅地址，勿带账号密码、空格或 # 片段。");
  EXPECT_FALSE(fs::exists(staging()));
}

}  // namespace
