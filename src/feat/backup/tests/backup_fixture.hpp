#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "config/tests/config_test_support.hpp"

namespace backup_testing {

// A data home holding the three configuration files, with the system
// temporary folder inside the test's root.
class BackupTest : public config_testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    keep_env("TMPDIR", (root / "tmp").string());
#ifdef _WIN32
    keep_env("TMP", (root / "tmp").string());  // the first place GetTempPath looks
#endif
    std::filesystem::create_directories(root / "tmp");
    write_file(home / "config.yaml", "mixed-port: 7897\n");
    write_file(home / "kestrin.yaml", "language: de\nenable_system_proxy: false\n");
    write_file(home / "profiles.yaml", "current: null\nitems: []\n");
    folder = home / "quenor-backup";
  }

  // Every file below `dir` with its bytes, for "nothing changed" checks.
  static std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
      // With forward slashes on every system, as the tests name the files.
      const std::string relative = std::filesystem::relative(item.path(), dir).generic_string();
      files[relative] = item.is_regular_file() ? read_file(item.path()) : std::string("(folder)");
    }
    return files;
  }

  std::filesystem::path folder;
};

}  // namespace backup_testing
