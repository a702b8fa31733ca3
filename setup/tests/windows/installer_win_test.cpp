// The setup's installer run on Windows: the NSIS installer it carries is
// checked, written to a fresh private folder and run elevated with "/P"
// (passive: no page asks anything), and leaves what the rest of the setup
// relies on: the uninstall entry's InstallLocation and the client, the core
// and the geo databases in that folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "error/testing/result_assertions.hpp"
#include "platform/known_folders.hpp"
#include "platform/registry.hpp"
#include "setup/installer.hpp"

namespace setup {
namespace {

namespace fs = std::filesystem;
namespace registry = platform::registry;

constexpr std::string_view kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenorix";

std::vector<fs::path> setup_folders(const fs::path& temp) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(temp)) {
    if (entry.path().filename().string().starts_with("QuenorixSetup-")) found.push_back(entry.path());
  }
  return found;
}

TEST(SetupWindowsInstallerTest, TheCarriedInstallerInstallsTheClientWhereTheEntrySays) {
  auto temp = platform::temp_dir();
  QN_ASSERT_OK(temp);
  QN_ASSERT_OK(install());
  EXPECT_TRUE(setup_folders(*temp).empty()) << "the temporary folder is gone";

  auto key =
      registry::Key::open(registry::Root::LocalMachine, kUninstallKey, registry::Access::Query, registry::View::Bits64);
  QN_ASSERT_OK(key);
  auto location = key->get_value("InstallLocation");
  QN_ASSERT_OK(location);
  const fs::path folder = location->text;
  ASSERT_TRUE(folder.is_absolute()) << location->text;
  for (const char* file : {"Quenor.exe", "kestrin-mihomo.exe", "resources\\Country.mmdb", "resources\\geosite.dat",
                           "resources\\geoip.dat", "resources\\ASN.mmdb"}) {
    EXPECT_TRUE(fs::exists(folder / file)) << file;
  }
}

}  // namespace
}  // namespace setup
