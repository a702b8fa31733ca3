#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/private_fs.hpp"

// A temporary home for one test: $XDG_DATA_HOME, $XDG_CONFIG_HOME,
// $XDG_STATE_HOME, $XDG_RUNTIME_DIR and $QUENOR_PLATFORM_ROOT point into a
// fresh folder (short, as socket paths are limited), and are restored after
// the test; `home` is the client's data home inside it, not yet created
// (on Windows the one in the roaming folder, see windows_home()).
//   class DirsTest : public TempHomeTest {};
//   TEST_F(DirsTest, HomeIsCreated) { ...; EXPECT_TRUE(fs::is_directory(home)); }
class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fresh_root();
    ASSERT_FALSE(root.empty()) << "no fresh folder for the test's home";
    keep_env("XDG_DATA_HOME", (root / "data").string());
    keep_env("XDG_CONFIG_HOME", (root / "config").string());
    keep_env("XDG_STATE_HOME", (root / "state").string());
    keep_env("XDG_RUNTIME_DIR", (root / "run").string());
    keep_env("QUENOR_PLATFORM_ROOT", (root / "platform").string());
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    home = root / "data" / "app.quenor.desktop";
#ifdef _WIN32
    home = windows_home();
    ASSERT_FALSE(home.empty()) << "the data home in the roaming folder holds a user's data, or there is none";
#endif
  }
  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        platform::set_environment_variable(it->first, *it->second);
      } else {
        platform::unset_environment_variable(it->first);
      }
    }
    saved_.clear();
    // A test may have taken the owner's rights away to provoke a failure.
    std::error_code ec;
    for (const auto& folder : {root, home}) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(root, ec);
#ifdef _WIN32
    if (!home.empty()) {
      std::filesystem::remove_all(home, ec);
      std::filesystem::remove(test_mark(home), ec);
    }
#endif
  }

  // Sets an environment variable until the test ends.
  void keep_env(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    platform::set_environment_variable(name, value);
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
  // A new private folder of a random name; empty when none could be made.
  static std::filesystem::path fresh_root() {
#ifdef _WIN32
    const std::filesystem::path base = std::filesystem::temp_directory_path();
#else
    const std::filesystem::path base = "/tmp";  // short: a socket path holds 107 bytes
#endif
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto path = base / ("qn-home-" + std::to_string(random() % 1000000));
      auto created = platform::create_private_directory(path);
      if (!created.ok()) return {};
      if (*created) return path;
    }
    return {};
  }

#ifdef _WIN32
  // The data home is the shell's roaming folder's on Windows, and no variable
  // moves that. Under Wine each test program runs in a prefix of its own, so
  // the home there is the tests' own; a mark beside it says so, and a home
  // without the mark is a user's and is never touched.
  static std::filesystem::path windows_home() {
    auto found = platform::app_data_home();
    if (!found.ok()) return {};
    std::error_code ec;
    if (std::filesystem::exists(*found, ec) && !std::filesystem::exists(test_mark(*found), ec)) return {};
    std::ofstream(test_mark(*found), std::ios::binary) << "a test's data home\n";
    std::filesystem::remove_all(*found, ec);
    return *found;
  }
  static std::filesystem::path test_mark(const std::filesystem::path& home) {
    return std::filesystem::path(home).concat(".test-home");
  }
#endif

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
