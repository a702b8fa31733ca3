/*
 * Exercises the task scheduler, the account lookup and the service table, with the platform's
 * folders moved into a new temporary directory for each test. The scheduler tests register small
 * XML definitions through a root folder and read them back, and they tell failures apart by the
 * HRESULT carried inside the error. The service tests write an entry straight into the table and
 * then ask the service manager for it, which shows what a query passes on unchanged and what it
 * corrects.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "error/testing/result_assertions.hpp"
#include "platform/account.hpp"
#include "platform/linux/service_table.hpp"
#include "platform/service_manager.hpp"
#include "platform/system_error.hpp"
#include "platform/task_scheduler.hpp"
#include "platform/tests/test_support.hpp"

namespace platform {
namespace {

using task_scheduler::Creation;
using task_scheduler::HResult;
using task_scheduler::RootFolder;

class TaskSchedulerTest : public testing::PlatformEnvTest {};

// The user goes into the XML unescaped, so it must hold no markup characters. This one element is
// where the principal read back by the tests comes from.
std::string task_xml(std::string_view user) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><Task version=\"1.2\" "
      "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><Principals><Principal id=\"Author\">"
      "<UserId>{}</UserId></Principal></Principals></Task>",
      user);
}

// Gives nothing both for success and for an error that carries no HRESULT, so a comparison with an
// expected code fails in either case.
std::optional<std::uint32_t> hresult_of(const Status& status) {
  if (status.ok()) return std::nullopt;
  const auto* h = status.error().find<HResult>();
  return h ? std::optional(h->code) : std::nullopt;
}

TEST_F(TaskSchedulerTest, StoresTheDefinitionPerNameWithItsPrincipal) {
  auto folder = RootFolder::open();
  QN_ASSERT_OK(folder);
  QN_ASSERT_OK(folder->register_task("Quenor", task_xml("S-1-22-1-1000"), Creation::Create));
  QN_ASSERT_OK(folder->register_task("Quenor (Admin)", task_xml("builder"), Creation::Create));
  auto task = folder->get_task("Quenor");
  QN_ASSERT_OK(task);
  // The definition has to come back character for character, while the principal is taken out of
  // its UserId. The two tasks name different users, so an answer from the wrong task would show.
  EXPECT_EQ(task->xml, task_xml("S-1-22-1-1000"));
  EXPECT_EQ(task->principal_user_id, "S-1-22-1-1000");
  EXPECT_EQ(folder->get_task("Quenor (Admin)")->principal_user_id, "builder");
}

TEST_F(TaskSchedulerTest, CreationFlagsAndMissingTasks) {
  auto folder = RootFolder::open();
  // Update needs an existing task. The Create that follows succeeds, which also shows that the
  // refused Update left nothing behind under the name.
  EXPECT_EQ(hresult_of(folder->register_task("Quenor", task_xml("S-1-5-18"), Creation::Update)),
            task_scheduler::kEFileNotFound);
  QN_ASSERT_OK(folder->register_task("Quenor", task_xml("S-1-5-18"), Creation::Create));
  EXPECT_EQ(hresult_of(folder->register_task("Quenor", task_xml("S-1-5-18"), Creation::Create)),
            task_scheduler::kEAlreadyExists);
  // An Update replaces the stored definition: the principal goes from S-1-5-18 to S-1-5-19.
  QN_ASSERT_OK(folder->register_task("Quenor", task_xml("S-1-5-19"), Creation::Update));
  EXPECT_EQ(folder->get_task("Quenor")->principal_user_id, "S-1-5-19");
  QN_ASSERT_OK(folder->delete_task("Quenor"));
  auto gone = folder->get_task("Quenor");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().find<HResult>()->code, task_scheduler::kEFileNotFound);
  EXPECT_EQ(hresult_of(folder->delete_task("Quenor")), task_scheduler::kEFileNotFound);
  // The name is free again after the deletion, so the refusal can only be about the unclosed
  // element.
  EXPECT_EQ(hresult_of(folder->register_task("Quenor", "<Task>", Creation::Create)), task_scheduler::kEInvalidXml);
}

TEST_F(TaskSchedulerTest, DeniedRegistrationIsAccessDenied) {
  auto folder = RootFolder::open();
  // The temporary stream creates an empty marker file, and its presence makes registration fail. A
  // stream creates no folders, so the tasks folder has to exist by this point.
  std::ofstream(std::filesystem::path(std::getenv("QUENOR_PLATFORM_ROOT")) / "tasks" / "registration-denied");
  EXPECT_EQ(hresult_of(folder->register_task("Quenor", task_xml("S-1-5-18"), Creation::Create)),
            task_scheduler::kEAccessDenied);
  EXPECT_FALSE(folder->get_task("Quenor").ok());
}

TEST_F(TaskSchedulerTest, AccountNamesResolveToTheirSid) {
  auto root = account_sid("root");
  QN_ASSERT_OK(root);
  // The last part is the uid: root is 0, which gives S-1-22-1-0.
  EXPECT_EQ(*root, "S-1-22-1-0");
  auto unknown = account_sid("no-such-account-here");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(system_error_code(unknown.error()), kErrorNoneMapped);
}

TEST_F(TaskSchedulerTest, ServiceTableAnswersQueriesAndNotRegistered) {
  auto missing = service_manager::query_service("tarnwell_service");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(system_error_code(missing.error()), service_manager::kErrorServiceDoesNotExist);

  // The test's own pid belongs to a process that is certainly alive, so the entry comes back as
  // Running; a pid that has ended would be reported otherwise.
  const auto running_pid = static_cast<std::uint32_t>(::getpid());
  service_manager::ServiceInfo info{service_manager::State::Running, running_pid,  service_manager::StartType::Auto, 0,
                                    "/opt/quenor/tarnwell-service",  "LocalSystem"};
  QN_ASSERT_OK(linux_impl::set_service_entry("tarnwell_service", info));
  auto found = service_manager::query_service("tarnwell_service");
  QN_ASSERT_OK(found);
  EXPECT_EQ(*found, info);

  // Setting the same name again replaces the entry. A stopped service keeps its stored exit code
  // and account as they were given.
  info = {service_manager::State::Stopped, 0, service_manager::StartType::Demand, 1067, "/opt/x", ".\\someone"};
  QN_ASSERT_OK(linux_impl::set_service_entry("tarnwell_service", info));
  EXPECT_EQ(*service_manager::query_service("tarnwell_service"), info);
  QN_ASSERT_OK(linux_impl::remove_service_entry("tarnwell_service"));
  EXPECT_FALSE(service_manager::query_service("tarnwell_service").ok());
}

TEST_F(TaskSchedulerTest, AServiceWhoseProcessEndedIsReportedStopped) {
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  // Reaping the child matters: until then it stays a zombie, and its pid would still name a
  // process.
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  service_manager::ServiceInfo info{service_manager::State::Running,  static_cast<std::uint32_t>(ended),
                                    service_manager::StartType::Auto, 0,
                                    "/opt/quenor/tarnwell-service",   "LocalSystem"};
  QN_ASSERT_OK(linux_impl::set_service_entry("tarnwell_service", info));
  auto found = service_manager::query_service("tarnwell_service");
  QN_ASSERT_OK(found);
  // The query overrides three stored values: Running becomes Stopped, the pid becomes 0 and the
  // exit code 0 becomes 1067. The start type, path and account stay as stored.
  EXPECT_EQ(*found, (service_manager::ServiceInfo{service_manager::State::Stopped, 0, service_manager::StartType::Auto,
                                                  1067, "/opt/quenor/tarnwell-service", "LocalSystem"}));
}

}  // namespace
}  // namespace platform
