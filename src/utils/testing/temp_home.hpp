#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// A temporary home for one test: $XDG_DATA_HOME, $XDG_CONFIG_HOME,
// $XDG_STATE_HOME, $XDG_RUNTIME_DIR and $QUENOR_PLATFORM_ROOT point into a
// fresh folder (short, as socket paths are limited), and are restored after
// the test; `home` is the client's data home inside it, not yet created.
//   class DirsTest : public TempHomeTest {};
//   TEST_F(DirsTest, HomeIsCreated) { ...; EXPECT_TRUE(fs::is_directory(home)); }
class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/qn-home-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    keep_env("XDG_DATA_HOME", (root / "data").string());
    keep_env("XDG_CONFIG_HOME", (root / "config").string());
    keep_env("XDG_STATE_HOME", (root / "state").string());
    keep_env("XDG_RUNTIME_DIR", (root / "run").string());
    keep_env("QUENOR_PLATFORM_ROOT", (root / "platform").string());
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    home = root / "data" / "app.quenor.desktop";
  }
  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
    saved_.clear();
    // A test may have taken the owner's rights away to provoke a failure.
    std::error_code ec;
    for (const auto& folder : {root, home}) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(root, ec);
  }

  // Sets an environment variable until the test ends.
  void keep_env(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  static void write_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root;
  std::filesystem::path home;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
