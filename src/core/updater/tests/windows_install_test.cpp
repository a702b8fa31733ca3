// The updater installing a newer client on Windows: the older installer put
// in silently first, then the newer package, signed with the test key the
// settings name, handed to updater::install, which starts its installer
// elevated in passive mode (NSIS) or hands it to msiexec (MSI).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/updater/update_install.hpp"
#include "core/updater/updater_config.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/elevation.hpp"
#include "platform/process_snapshot.hpp"
#include "platform/program_data.hpp"
#include "platform/registry.hpp"
#include "platform/windows_installer.hpp"
#include "utils/base64.hpp"
#include "utils/read_file.hpp"

namespace updater_testing {
namespace {

namespace fs = std::filesystem;
namespace registry = platform::registry;

constexpr std::string_view kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenorix";

std::string read_bytes(const fs::path& path) {
  auto bytes = help::read_file(path);
  if (!bytes.ok()) ADD_FAILURE() << bytes.error().chain();
  return bytes.ok() ? *bytes : std::string();
}

std::string base64_of_file(const fs::path& path) {
  const std::string bytes = read_bytes(path);
  return base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string installed_version() {
  auto key =
      registry::Key::open(registry::Root::LocalMachine, kUninstallKey, registry::Access::Query, registry::View::Bits64);
  if (!key.ok()) return {};
  auto value = key->get_value("DisplayVersion");
  return value.ok() ? value->text : std::string();
}

// The installer runs on after install() returned; a loaded machine takes
// its time.
std::string wait_for_version(std::string_view version) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  std::string seen = installed_version();
  while (seen != version && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    seen = installed_version();
  }
  return seen;
}

// Whether an installer of the update is still running: the package itself,
// msiexec, or a program Windows Installer runs from the package
// (msiXXXX.tmp); Wine removes the older MSI package in a run of its own.
bool installer_running() {
  auto processes = platform::snapshot_processes();
  if (!processes.ok()) return true;
  for (const platform::ProcessEntry& process : *processes) {
    const std::string& name = process.exe_file;
    const bool from_package = name.size() > 7 && name.starts_with("msi") && name.ends_with(".tmp");
    if (name == "installer.exe" || name == "msiexec.exe" || from_package) return true;
  }
  return false;
}

// The update ends before the test does, or its programs would outlive the
// test's Wine session.
bool wait_for_installers_to_end() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (installer_running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return true;
}

struct Kind {
  std::string name;
  fs::path older;
  fs::path newer;
  std::string older_version;  // as the uninstall entry shows it
  std::string newer_version;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

std::vector<Kind> kinds() {
  return {
      {"nsis", UPDATE_OLDER_NSIS, UPDATE_NEWER_NSIS, UPDATE_OLDER_VERSION, UPDATE_NEWER_VERSION},
      {"msi", UPDATE_OLDER_MSI, UPDATE_NEWER_MSI, UPDATE_OLDER_VERSION, UPDATE_NEWER_VERSION},
  };
}

class WindowsInstallTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    config = updater::default_updater_config();
    config.settings.pubkey = base64_of_file(UPDATE_PUBKEY);
    config.end_client = [this] { ++ended; };
    updater::configure(config);
  }
  void TearDown() override { updater::configure(updater::default_updater_config()); }

  // The older release, installed silently as a user would have it.
  void install_older() {
    const Kind& kind = GetParam();
    std::vector<std::string> args{"/S"};
    fs::path program = kind.older;
    if (kind.name == "msi") {
      auto msiexec = platform::windows_installer_program();
      QN_ASSERT_OK(msiexec);
      program = *msiexec;
      args = {"/i", kind.older.string(), "/qn"};
    }
    auto code = platform::run_elevated(program, args);
    QN_ASSERT_OK(code);
    ASSERT_EQ(*code, 0u);
    ASSERT_EQ(installed_version(), kind.older_version);
  }
  updater::UpdateRecord record_of(const fs::path& package) const {
    updater::UpdateRecord record;
    record.version = UPDATE_NEWER_VERSION;
    record.current_version = UPDATE_OLDER_VERSION;
    record.download_url = "https://updates.example.test/" + package.filename().string();
    record.signature = base64_of_file(package.string() + ".minisig");
    record.pubkey = config.settings.pubkey;
    record.installer_args = {"/LANG=1033"};
    record.install_mode = "passive";
    return record;
  }

  updater::UpdaterConfig config;
  int ended = 0;
};

TEST_P(WindowsInstallTest, TheNewerPackageInstallsOverTheOlderAndTheClientEnds) {
  const Kind& kind = GetParam();
  install_older();
  const std::string bytes = read_bytes(kind.newer);
  Status installed = updater::install(record_of(kind.newer), bytes);
  QN_ASSERT_OK(installed);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(wait_for_version(kind.newer_version), kind.newer_version);
  EXPECT_TRUE(wait_for_installers_to_end());
  auto program_files = platform::program_files_folder();
  QN_ASSERT_OK(program_files);
  for (const char* file : {"Quenor.exe", "kestrin-mihomo.exe", "resources\\Country.mmdb"}) {
    EXPECT_TRUE(fs::exists(*program_files / "Quenor" / file)) << file;
  }
}

TEST_P(WindowsInstallTest, APackageThatDoesNotMatchItsSignatureIsNeverStarted) {
  const Kind& kind = GetParam();
  install_older();
  std::string bytes = read_bytes(kind.newer);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
  Status installed = updater::install(record_of(kind.newer), bytes);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().message(), "the signature does not match the package");
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(installed_version(), kind.older_version);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WindowsInstallTest, ::testing::ValuesIn(kinds()),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
}  // namespace updater_testing
