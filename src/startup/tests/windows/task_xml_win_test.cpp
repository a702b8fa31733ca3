// The auto-start task's definition handed to the system's Task Scheduler:
// the parser takes it whole, logon trigger and run level included. Wine's
// object model cannot read a task's principal back (E_NOTIMPL), so there the
// read-back is left out.
#include <array>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/identity.hpp"
#include "platform/random.hpp"
#include "platform/task_scheduler.hpp"
#include "platform/tests/windows/win_support.hpp"
#include "startup/schtasks.hpp"

namespace schtasks {
namespace {

namespace ts = platform::task_scheduler;

std::string fresh_name(std::string_view head) {
  std::array<std::uint8_t, 6> bytes{};
  EXPECT_TRUE(platform::fill_random(bytes).ok());
  std::string name(head);
  for (std::uint8_t b : bytes) name += fmt::format("{:02x}", b);
  return name;
}

TEST(StartupWindowsTaskTest, TheSchedulerTakesBothDefinitions) {
  Result<std::string> sid = platform::process_user_sid();
  QN_ASSERT_OK(sid);
  Result<ts::RootFolder> root = ts::RootFolder::open();
  QN_ASSERT_OK(root);
  for (bool elevated : {false, true}) {
    SCOPED_TRACE(elevated ? "highest run level" : "least privilege");
    std::string name = fresh_name(elevated ? "Quenor (Admin) check " : "Quenor check ");
    std::string xml = task_definition(*sid, elevated, "C:\\Program Files\\Quenor\\Quenor.exe");
    ASSERT_NE(xml.find("<LogonTrigger>"), std::string::npos);
    QN_ASSERT_OK((*root).register_task(name, xml, ts::Creation::Create));
    if (!platform::testing::running_under_wine()) {
      Result<ts::RegisteredTask> task = (*root).get_task(name);
      QN_EXPECT_OK(task);
      if (task.ok()) {
        EXPECT_NE((*task).xml.find("<LogonTrigger>"), std::string::npos) << (*task).xml;
        EXPECT_EQ((*task).principal_user_id, *sid);
      }
    }
    QN_EXPECT_OK((*root).delete_task(name));
    EXPECT_FALSE((*root).delete_task(name).ok());  // gone
  }
}

}  // namespace
}  // namespace schtasks
