// restart_core and change_clash_core with the stand-in core's two builds as
// the sidecar.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/tests/command_runner.hpp"
#include "core/manager/lifecycle/tests/lifecycle_fixture.hpp"
#include "core/runstate/run_state.hpp"
#include "core/validate/sidecar_program.hpp"
#include "core/notify/handle.hpp"
#include "feat/core_upgrade/testing/release_site.hpp"
#include "mihomo_standin/tests/core_process.hpp"
#include "platform/process_snapshot.hpp"
#include "utils/dirs.hpp"

namespace cmd {
namespace {

using cmd_testing::CommandRunner;
using ipc_testing::rejected;
using ipc_testing::resolved;
using Notice = std::pair<std::string, std::string>;

// Each test starts with one running default core, a manager registered in the global CoreManager
// and an empty list of notices. Commands go through the runner, and their effects are read back
// from the settings, the process list, the notices and the log.
class CoreCommandsTest : public manager_testing::LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    // No service is installed on these machines.
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
    set_core(IKestrin::kDefaultClashCore);
    // The upgrade's Localhost route leads through the core's mixed port: one
    // of this test's own, as other tests' cores hold the default one.
    const unsigned short mixed = standin_test::free_port();
    // The port goes into the settings here and into the runtime configuration below, so that both
    // name the same one.
    run([mixed]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([mixed](IKestrin& record) { record.kestrin_mixed_port = mixed; });
      layer.apply();
    });
    // The sink captures this fixture, so TearDown has to replace it before the members it writes
    // to are destroyed. Events other than notices are ignored.
    handle::Handle::global().set_event_sink([this](const handle::KestrinEventPayloads& event) {
      if (const auto* notice = std::get_if<handle::NoticeMessage>(&event)) {
        std::lock_guard guard(lock);
        notices.emplace_back(notice->status, notice->message);
      }
    });
    make_manager();
    // The fixture's manager is registered globally before the core is started and before any
    // command is sent; the tests also reach the same CoreManager for the update lock.
    manager::CoreManager::global().set_lifecycle(manager);
    manager::CoreManager::global().set_mihomo(manager->mihomo());
    set_runtime(std::string(manager_testing::kRuntimeConfig) + "mixed-port: " + std::to_string(mixed) + "\n");
    QN_ASSERT_OK(start());
    // Each test sees only the notices of its own commands.
    taken_notices();
    command.emplace(rt->handle());
  }
  void TearDown() override {
    // The runner's dispatcher works on the base fixture's runtime, so it goes first.
    command.reset();
    handle::Handle::global().set_event_sink({});
    LifecycleTest::TearDown();
  }

  void set_core(std::string_view name) {
    run([name]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([&](IKestrin& record) { record.clash_core = TriStr(name); });
      layer.apply();
    });
  }
  // Reads the committed record rather than an open draft, and answers an empty text when no core
  // is set.
  std::string committed_core() {
    return run([]() -> runtime::Task<std::string> {
      auto record = (co_await Config::kestrin()).committed();
      co_return record->clash_core ? std::string(record->clash_core->view()) : std::string();
    });
  }
  // The program of the one core running for this home.
  std::string running_program() {
    std::vector<int> pids = core_pids();
    // Anything but exactly one core gives a text such as "2 cores", which matches no program name
    // and tells the reason in the failed comparison.
    if (pids.size() != 1) return fmt::format("{} cores", pids.size());
    auto processes = platform::snapshot_processes();
    if (!processes.ok()) return processes.error().chain();
    for (const platform::ProcessEntry& entry : *processes) {
      // The stem drops a file extension, so the result can be compared with the plain core name.
      if (static_cast<int>(entry.process_id) == pids.front())
        return std::filesystem::path(entry.exe_file).stem().string();
    }
    // The process list is taken after the ids, so a core that ends in between is not found in it.
    return "an ended core";
  }
  std::vector<Notice> taken_notices() {
    std::lock_guard guard(lock);
    // The swap under the lock hands over the notices and leaves the list empty, so each call
    // returns what arrived since the one before.
    return std::exchange(notices, {});
  }
  bool logged(std::string_view text) const {
    for (const std::string& line : log_lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::optional<CommandRunner> command;
  std::mutex lock;
  std::vector<Notice> notices;
};

TEST_F(CoreCommandsTest, TheAlphaBuildRunsAfterTheChange) {
  // The default build must be running first, or the check after the change would prove nothing.
  ASSERT_EQ(running_program(), "kestrin-mihomo");
  EXPECT_EQ(command->invoke("change_clash_core", R"({"clashCore":"kestrin-mihomo-alpha"})"), resolved("null"));
  EXPECT_EQ(running_program(), "kestrin-mihomo-alpha");
  EXPECT_EQ(committed_core(), "kestrin-mihomo-alpha");
  // The committed record lives in memory; the file shows that the change was saved as well.
  EXPECT_NE(read_file(home / "kestrin.yaml").find("clash_core: kestrin-mihomo-alpha"), std::string::npos);
  EXPECT_EQ(taken_notices(), (std::vector<Notice>{{"config_core::change_success", "kestrin-mihomo-alpha"}}));
  EXPECT_TRUE(logged("INFO [Config] changing core to kestrin-mihomo-alpha"));
}

TEST_F(CoreCommandsTest, OnlyTheTwoBuildsAreAccepted) {
  const std::vector<int> before = core_pids();
  // The second name differs from an accepted one in its letter case alone, so the comparison must
  // be case-sensitive.
  for (const char* name : {"mihomo", "Kestrin-Mihomo-Alpha"}) {
    const std::string detail = fmt::format("invalid clash core: {}", name);
    EXPECT_EQ(command->invoke("change_clash_core", fmt::format(R"({{"clashCore":"{}"}})", name)),
              rejected(fmt::format(R"({{"code":"CORE_CHANGE_FAILED","detail":"{}"}})", detail)));
    EXPECT_EQ(taken_notices(), (std::vector<Notice>{{"config_core::change_error", detail}}));
    EXPECT_TRUE(logged("ERROR [Core] failed to change core: " + detail));
  }
  EXPECT_EQ(committed_core(), "kestrin-mihomo");
  // Unchanged process ids show that the refused names did not cause a restart.
  EXPECT_EQ(core_pids(), before);
}

TEST_F(CoreCommandsTest, ARestartDuringAnUpdateIsRefused) {
  const std::vector<int> before = core_pids();
  // The test takes the update lock itself, so the command finds an update already running.
  ASSERT_TRUE(manager::CoreManager::global().try_begin_update());
  EXPECT_EQ(command->invoke("restart_core"),
            rejected(R"({"code":"CORE_RESTART_FAILED","detail":"configuration update is already running"})"));
  // The lock has to be given back, or the second restart would be refused like the first.
  manager::CoreManager::global().finish_update();
  EXPECT_EQ(core_pids(), before);
  EXPECT_EQ(command->invoke("restart_core"), resolved("null"));
  EXPECT_EQ(core_pids().size(), 1u);
  // One core with a different process id means that the old one was replaced, not left running
  // beside a new one.
  EXPECT_NE(core_pids(), before);
}

TEST_F(CoreCommandsTest, AnUnsavableProfileListStillRestarts) {
  const std::vector<int> before = core_pids();
  // A directory with something in it stands where the profile list would be written, so replacing
  // the file fails. The restart must log that and carry on.
  std::filesystem::create_directories(home / "profiles.yaml" / "blocked");
  EXPECT_EQ(command->invoke("restart_core"), resolved("null"));
  EXPECT_TRUE(logged("ERROR [Core] failed to replace file")) << ::testing::PrintToString(log_lines());
  EXPECT_EQ(core_pids().size(), 1u);
  EXPECT_NE(core_pids(), before);
}

TEST_F(CoreCommandsTest, AFailedSettingsSaveKeepsThePreviousCore) {
  auto settings = dirs::kestrin_path();
  QN_ASSERT_OK(settings);
  // The file is removed first because a directory cannot be created beneath a regular file of the
  // same name. The non-empty directory then blocks the save.
  std::filesystem::remove(*settings);
  std::filesystem::create_directories(*settings / "blocked");
  auto answer = command->invoke("change_clash_core", R"({"clashCore":"kestrin-mihomo-alpha"})");
  EXPECT_EQ(answer.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_NE(answer.json.find(R"("code":"CORE_CHANGE_FAILED")"), std::string::npos) << answer.json;
  // The memory has to go back to the old name too, so that settings and running core still agree
  // after the failed save.
  EXPECT_EQ(committed_core(), "kestrin-mihomo");
  EXPECT_EQ(running_program(), "kestrin-mihomo");
  auto sent = taken_notices();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front().first, "config_core::change_error");
}

// The alpha build passes the configuration check but ends at once when it
// is started: the new name stays in the settings and the failure is told as
// the restart's, in the answer, the notice and the log.
TEST_F(CoreCommandsTest, AChangedCoreThatDoesNotStartIsReportedAsARestartFailure) {
  const std::filesystem::path dir = root / "cores";
  std::filesystem::create_directories(dir);
  // Both builds are looked up in this directory once it is set below, so the default core needs an
  // entry here besides the alpha script.
  std::filesystem::create_symlink(STANDIN_CORE, dir / "kestrin-mihomo");
  const std::filesystem::path alpha = dir / "kestrin-mihomo-alpha";
  {
    // The block closes the stream before the script is run, so its text is written out in full.
    std::ofstream out(alpha, std::ios::binary);
    out << "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = -t ] && exec '" << STANDIN_CORE << "' \"$@\"; done\nexit 3\n";
  }
  // A file made by a stream has no execute permission, and without it the script could not even
  // run the check.
  std::filesystem::permissions(alpha, std::filesystem::perms::owner_all);
  validate::set_sidecar_program_dir(dir);
  auto answer = command->invoke("change_clash_core", R"({"clashCore":"kestrin-mihomo-alpha"})");
  EXPECT_EQ(answer.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_NE(answer.json.find(R"("code":"CORE_CHANGE_FAILED","detail":"core changed but failed to restart: )"),
            std::string::npos)
      << answer.json;
  // Unlike a failed save, a failed start does not bring the old name back.
  EXPECT_EQ(committed_core(), "kestrin-mihomo-alpha");
  auto sent = taken_notices();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front().first, "config_core::change_error");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
  // the cause after it is left open.
  EXPECT_EQ(sent.front().second.rfind("core changed but failed to restart: ", 0), 0u) << sent.front().second;
  // The phrase stands twice because the log line puts it before an error text that already begins
  // with it.
  EXPECT_TRUE(logged("ERROR [Core] core changed but failed to restart: core changed but failed to restart: "));
}

TEST_F(CoreCommandsTest, TheUpgradeAnswersItsReportOrItsCodedFailure) {
  // The installed core and the published release both report v1.19.0, so there is nothing to
  // upgrade. The blank and the line break around the version in the file must not make it look
  // different.
  use_script_core(core_upgrade_testing::standin_core_script("v1.19.0", STANDIN_CORE));
  core_upgrade_testing::ReleaseSite site(root / "platform");
  site.publish("v1.19.0", core_upgrade_testing::standin_core_script("v1.19.0", STANDIN_CORE));
  site.set_version_file(" v1.19.0\n");
  EXPECT_EQ(command->invoke("upgrade_clash_core", R"({"force":false})"), resolved(R"({"upgraded":false})"));
  EXPECT_EQ(site.targets(), std::vector<std::string>{"/releases/latest/download/version.txt"}) << "no archive asked";
  // The newer release is published with a checksum that cannot match, so the upgrade gets past the
  // version comparison and fails at the SHA-256 check.
  site.publish("v1.19.2", core_upgrade_testing::standin_core_script("v1.19.2", STANDIN_CORE), "wrong");
  const ipc_testing::Delivery failed = command->invoke("upgrade_clash_core", R"({"force":false})");
  EXPECT_EQ(failed.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_EQ(failed.json.rfind(R"({"code":"CORE_UPGRADE_FAILED","detail":"the SHA-256 of https://127.0.0.1:)", 0), 0u)
      << failed.json;
  // The force argument has no default: leaving it out is refused.
  EXPECT_EQ(command->invoke("upgrade_clash_core", "{}").kind, ipc_testing::Delivery::Kind::Reject);
}

}  // namespace
}  // namespace cmd
