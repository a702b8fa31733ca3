#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/identity.hpp"
#include "platform/registry.hpp"
#include "platform/task_scheduler.hpp"
#include "startup/autostart.hpp"
#include "startup/schtasks.hpp"
#include "startup/tests/startup_fixture.hpp"

namespace schtasks {
namespace {
namespace fs = std::filesystem;
namespace reg = platform::registry;
namespace ts = platform::task_scheduler;

constexpr std::string_view kExe = "/opt/Quenor & Co/quenor";

class AutoLaunchTest : public startup::testing::StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    sid = *platform::process_user_sid();
    folder.emplace(*ts::RootFolder::open());
    fs::create_directories(root / "config" / "autostart");
  }

  Status set(bool enable, bool is_admin, std::string exe = std::string(kExe)) {
    return set_auto_launch(enable, is_admin, [exe] { return Result<fs::path>(fs::path(exe)); });
  }
  Status update(bool enable, bool is_admin) {
    return run([&]() -> runtime::Task<Status> {
      auto applying = autostart::update_auto_launch(enable, is_admin, [] { return Result<fs::path>(fs::path(kExe)); });
      co_return co_await std::move(applying);
    });
  }
  void add_task(std::string_view name, std::string_view user) {
    QN_ASSERT_OK(folder->register_task(name, task_definition(user, false, "/old"), ts::Creation::Create));
  }
  bool has_task(std::string_view name) { return folder->get_task(name).ok(); }
  std::optional<reg::Value> run_value() {
    auto key = reg::Key::open(reg::Root::CurrentUser, kRunKey, reg::Access::Query);
    if (!key.ok()) return std::nullopt;
    auto value = key->get_value(kRunValue);
    return value.ok() ? std::optional(*value) : std::nullopt;
  }
  void write_run_value() {
    QN_ASSERT_OK(reg::Key::create(reg::Root::CurrentUser, kRunKey, reg::Access::SetValue)
                     ->set_value(kRunValue, reg::Value::sz("\"/old\"")));
  }
  void deny_registration() { write_file(root / "platform" / "tasks" / "registration-denied", ""); }

  std::string sid;
  std::optional<ts::RootFolder> folder;
};

TEST_F(AutoLaunchTest, TaskDefinitionText) {
  EXPECT_EQ(task_definition("S-1-5-21-1-2-3-1001", false, "C:\\Apps\\Q&A <1>\\quenor.exe"),
            "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
            "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
            "  <Triggers>\n"
            "    <LogonTrigger>\n"
            "      <Enabled>true</Enabled>\n"
            "      <UserId>S-1-5-21-1-2-3-1001</UserId>\n"
            "    </LogonTrigger>\n"
            "  </Triggers>\n"
            "  <Principals>\n"
            "    <Principal id=\"Author\">\n"
            "      <UserId>S-1-5-21-1-2-3-1001</UserId>\n"
            "      <LogonType>InteractiveToken</LogonType>\n"
            "      <RunLevel>LeastPrivilege</RunLevel>\n"
            "    </Principal>\n"
            "  </Principals>\n"
            "  <Settings>\n"
            "    <MultipleInstancesPolicy>Parallel</MultipleInstancesPolicy>\n"
            "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
            "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
            "    <AllowHardTerminate>false</AllowHardTerminate>\n"
            "    <StartWhenAvailable>false</StartWhenAvailable>\n"
            "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
            "    <IdleSettings>\n"
            "      <StopOnIdleEnd>false</StopOnIdleEnd>\n"
            "      <RestartOnIdle>false</RestartOnIdle>\n"
            "    </IdleSettings>\n"
            "    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
            "    <Enabled>true</Enabled>\n"
            "    <Hidden>false</Hidden>\n"
            "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n"
            "    <WakeToRun>false</WakeToRun>\n"
            "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
            "    <Priority>3</Priority>\n"
            "  </Settings>\n"
            "  <Actions Context=\"Author\">\n"
            "    <Exec>\n"
            "      <Command>C:\\Apps\\Q&amp;A &lt;1&gt;\\quenor.exe</Command>\n"
            "    </Exec>\n"
            "  </Actions>\n"
            "</Task>\n");
  EXPECT_NE(task_definition("S-1-5-18", true, "x").find("<RunLevel>HighestAvailable</RunLevel>"), std::string::npos);
}

TEST_F(AutoLaunchTest, VerbatimPathsAreShortenedOnlyWhenEquivalent) {
  struct Case {
    std::string in, out;
  };
  std::vector<Case> cases{
      {"\\\\?\\C:\\Program Files\\Quenor\\quenor.exe", "C:\\Program Files\\Quenor\\quenor.exe"},
      {"C:\\Quenor\\quenor.exe", "C:\\Quenor\\quenor.exe"},
      {"\\\\?\\UNC\\server\\share\\quenor.exe", "\\\\?\\UNC\\server\\share\\quenor.exe"},
      {"\\\\?\\C:\\a\\..\\quenor.exe", "\\\\?\\C:\\a\\..\\quenor.exe"},
      {"\\\\?\\C:\\a.\\quenor.exe", "\\\\?\\C:\\a.\\quenor.exe"},
      {"\\\\?\\C:\\nul.txt\\quenor.exe", "\\\\?\\C:\\nul.txt\\quenor.exe"},
      {"\\\\?\\C:\\a?b\\quenor.exe", "\\\\?\\C:\\a?b\\quenor.exe"},
      {"\\\\?\\C:\\" + std::string(256, 'a') + "\\quenor.exe", "\\\\?\\C:\\" + std::string(256, 'a') + "\\quenor.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(shorten_verbatim_path(c.in), c.out) << c.in;
}

TEST_F(AutoLaunchTest, EnablingRegistersTheUsersTaskAndRemovesTheRunValue) {
  write_run_value();
  QN_ASSERT_OK(set(true, false));
  auto task = folder->get_task("Quenor");
  QN_ASSERT_OK(task);
  EXPECT_EQ(task->xml, task_definition(sid, false, kExe));
  EXPECT_EQ(run_value(), std::nullopt);
  // Again: the existing task is updated.
  QN_ASSERT_OK(set(true, false, "/usr/bin/quenor"));
  EXPECT_EQ(folder->get_task("Quenor")->xml, task_definition(sid, false, "/usr/bin/quenor"));
  EXPECT_FALSE(has_task("Quenor (Admin)"));
}

TEST_F(AutoLaunchTest, TasksOfAnotherAccountAreNotTouched) {
  add_task("Quenor", "S-1-5-21-9-9-9-1002");
  Status refused = set(true, false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), "the Quenor auto-launch task belongs to another Windows account");
  EXPECT_EQ(folder->get_task("Quenor")->principal_user_id, "S-1-5-21-9-9-9-1002");
  // Disabling leaves it too.
  QN_ASSERT_OK(set(false, false));
  EXPECT_TRUE(has_task("Quenor"));
}

TEST_F(AutoLaunchTest, PrincipalsStoredAsAccountNamesAreResolved) {
  add_task("Quenor", *platform::process_user_name());
  QN_ASSERT_OK(set(false, false));
  EXPECT_FALSE(has_task("Quenor"));
  add_task("Quenor", "no-such-account-here");
  Status unknown = set(false, false);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().messages()[0], "failed to identify the owner of the Quenor task");
  EXPECT_EQ(unknown.error().messages()[1], "failed to look up account SID");
}

TEST_F(AutoLaunchTest, DeniedRegistrationFallsBackToTheRunValue) {
  deny_registration();
  QN_ASSERT_OK(set(true, false));
  EXPECT_FALSE(has_task("Quenor"));
  EXPECT_EQ(run_value(), reg::Value::sz("\"/opt/Quenor & Co/quenor\""));
}

TEST_F(AutoLaunchTest, RunValueCommandIsLimitedTo260Units) {
  deny_registration();
  // 258 units of path (a character outside the basic plane takes two), 260 quoted.
  std::string fits = "/" + std::string(253, 'a') + "\xF0\x9F\x98\x80" + "/q";
  QN_ASSERT_OK(set(true, false, fits));
  EXPECT_EQ(run_value(), reg::Value::sz("\"" + fits + "\""));
  Status long_path = set(true, false, fits + "x");
  ASSERT_FALSE(long_path.ok());
  EXPECT_EQ(long_path.error().messages()[1], "the startup command exceeds the Windows Run entry limit");
  EXPECT_TRUE(
      long_path.error().message().starts_with("Task Scheduler denied registration (registration of Quenor was denied"))
      << long_path.error().message();
}

TEST_F(AutoLaunchTest, DeniedUpdateOfOurTaskAsksForAdministrator) {
  add_task("Quenor", sid);
  deny_registration();
  Status denied = update(true, false);
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().messages()[0], "run Quenor as administrator to manage its scheduled auto-launch tasks");
  EXPECT_EQ(denied.error().messages()[1], "failed to register the Quenor task");
  EXPECT_EQ(run_value(), std::nullopt);
}

TEST_F(AutoLaunchTest, ElevatedTaskNeedsAnElevatedClient) {
  add_task("Quenor (Admin)", sid);
  for (bool enable : {true, false}) {
    Status refused = set(enable, false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().chain(), "run Quenor as administrator to manage its existing elevated auto-launch task");
  }
  EXPECT_TRUE(has_task("Quenor (Admin)"));
}

TEST_F(AutoLaunchTest, AdministratorReplacesTheUsersTaskAndDisablesEverything) {
  add_task("Quenor", sid);
  write_run_value();
  QN_ASSERT_OK(set(true, true));
  EXPECT_FALSE(has_task("Quenor"));
  EXPECT_EQ(folder->get_task("Quenor (Admin)")->xml, task_definition(sid, true, kExe));
  EXPECT_EQ(run_value(), std::nullopt);

  add_task("Quenor", sid);
  write_run_value();
  QN_ASSERT_OK(set(false, true));
  EXPECT_FALSE(has_task("Quenor"));
  EXPECT_FALSE(has_task("Quenor (Admin)"));
  EXPECT_EQ(run_value(), std::nullopt);
  QN_EXPECT_OK(set(false, true));
}

TEST_F(AutoLaunchTest, SuccessfulUpdatesRemoveLegacyShortcuts) {
  fs::path startup = root / "config" / "autostart";
  write_file(startup / "Quenorix.lnk", "x");
  write_file(startup / "Quenor.lnk", "x");
  write_file(startup / "Other.lnk", "x");
  QN_ASSERT_OK(update(true, false));
  EXPECT_FALSE(fs::exists(startup / "Quenorix.lnk"));
  EXPECT_FALSE(fs::exists(startup / "Quenor.lnk"));
  EXPECT_TRUE(fs::exists(startup / "Other.lnk"));
  // A missing Startup folder is only logged.
  fs::remove_all(startup);
  QN_EXPECT_OK(update(false, false));
  EXPECT_EQ(autostart::startup_dir().error().message(), "startup folder does not exist: " + startup.string());
}

}  // namespace
}  // namespace schtasks
