#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

// Points the roaming data folder ($XDG_DATA_HOME) at a fresh temporary
// folder for one test; `home` is the client's data home inside it.
class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenor-utils-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    if (const char* old = std::getenv("XDG_DATA_HOME")) previous = old;
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    home = root / "app.quenor.desktop";
  }
  void TearDown() override {
    if (previous) {
      setenv("XDG_DATA_HOME", previous->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove_all(root);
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
  std::optional<std::string> previous;
};
