// The core upgrade while the stand-in service runs the core: the service's
// installer takes the new core, or its refusal puts the old one back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/service/link/core_install.hpp"
#include "core/service/link/tests/service_link_fixture.hpp"
#include "feat/core_upgrade/core_files.hpp"
#include "feat/core_upgrade/release.hpp"
#include "feat/core_upgrade/testing/release_site.hpp"
#include "feat/core_upgrade/upgrade.hpp"
#include "platform/captured_run.hpp"
#include "platform/install_tree.hpp"
#include "platform/program_data.hpp"
#include "service-ipc/management.hpp"

namespace core_upgrade {
namespace {

using core_upgrade_testing::standin_core;

class ServiceUpgradeTest : public link_testing::ServiceLinkTest {
 protected:
  void SetUp() override {
    ServiceLinkTest::SetUp();
    run([]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([](IKestrin& record) { record.clash_core.reset(); });
      layer.apply();
    });
    managed = use_core_program(standin_core("v1.19.0"));
    start_service();
    approve(managed);
    site.emplace(root / "platform");
    service::set_service_programs_dir(std::filesystem::path(STANDIN_SERVICE_INSTALL).parent_path());
    make_manager();
    set_runtime(link_testing::kRuntimeConfig);
    QN_ASSERT_OK(start());
    ASSERT_EQ(manager->running_mode(), runstate::RunningMode::Service);
  }
  void TearDown() override {
    ServiceLinkTest::TearDown();
    (void)platform::run_captured(STANDIN_SERVICE_UNINSTALL, {});
    service::set_service_programs_dir(std::nullopt);
    site.reset();
  }

  std::filesystem::path service_root() const { return platform::program_data_folder().value() / "tarnwell-service"; }
  // The service takes this file as its kestrin-mihomo.
  void approve(const std::filesystem::path& core) {
    // Removed first: mingw's copy_file refuses to overwrite an existing file.
    std::filesystem::remove(service_root() / "cores" / "kestrin-mihomo");
    std::filesystem::copy_file(core, service_root() / "cores" / "kestrin-mihomo");
    // The digest is taken from the source, which has the same bytes as the copy just made. Opening
    // the list for writing empties it, so this core becomes its one entry.
    auto digest = tarnwell_service_ipc::management::file_sha256(core);
    ASSERT_TRUE(digest.ok());
    std::ofstream(service_root() / "approved-cores.json") << "{\"kestrin-mihomo.exe\":\"" << *digest << "\"}";
  }
  // Unforced, so a test must publish a version other than v1.19.0 or the swap is never reached.
  Result<bool> upgrade() {
    return run([]() -> runtime::Task<Result<bool>> { co_return co_await upgrade_core(false); });
  }
  std::string managed_version() {
    auto version =
        run([this]() -> runtime::Task<Result<std::string>> { co_return co_await probe_core_version(managed); });
    // A failed probe yields its error text in place of a version, so a failing comparison shows
    // the reason.
    return version.ok() ? *version : version.error().chain();
  }

  std::filesystem::path managed;
  std::optional<core_upgrade_testing::ReleaseSite> site;
};

TEST_F(ServiceUpgradeTest, TheServiceTakesTheNewCore) {
  site->publish("v1.19.2", standin_core("v1.19.2"));
  auto upgraded = upgrade();
  QN_ASSERT_OK(upgraded);
  EXPECT_TRUE(*upgraded);
  EXPECT_EQ(managed_version(), "v1.19.2");
  EXPECT_EQ(manager->running_mode(), runstate::RunningMode::Service);
  // Equal bytes show that the service's copy changed too; the managed version alone would also
  // pass if the installer step had been left out.
  EXPECT_EQ(read_file(service_root() / "cores" / "kestrin-mihomo"), read_file(managed));
}

TEST_F(ServiceUpgradeTest, ARefusalPutsTheOldCoreBack) {
  // The hook has to be in place before the upgrade starts, since the installer runs inside it.
  write_file(root / "platform" / "hooks" / "decline-elevation", "");
  site->publish("v1.19.2", standin_core("v1.19.2"));
  auto upgraded = upgrade();
  ASSERT_FALSE(upgraded.ok());
  // rfind with position 0 tests for a prefix; the cause that follows it is left open.
  EXPECT_EQ(upgraded.error().chain().rfind("core replaced but not accepted by the service", 0), 0u)
      << upgraded.error().chain();
  EXPECT_EQ(managed_version(), "v1.19.0");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(managed.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  // One entry means that neither the rollback link nor a staged or moved-aside file stayed behind.
  EXPECT_EQ(names, std::vector<std::string>{std::string(platform::kCoreProgram)});
  bool logged = false;
  for (const std::string& line : log_lines())
    logged = logged || line.find("WARN [Core] core upgrade: rolled back to \"v1.19.0\"") != line.npos;
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace core_upgrade
