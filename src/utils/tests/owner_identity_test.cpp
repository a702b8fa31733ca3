#include "utils/owner_identity.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/runstate/running_mode.hpp"
#include "platform/identity.hpp"
#include "platform/private_fs.hpp"
#include "utils/dirs.hpp"
#include "utils/tests/temp_home.hpp"

namespace {

class OwnerTokenTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    std::filesystem::create_directories(home);
    sid = *platform::process_user_sid();
  }
  std::filesystem::path token_file() const { return home / ".tarnwell-service-owner-token"; }
  std::string sid;
};

std::string failure(const Result<std::string>& r) { return r.ok() ? "token" : fmt::format("{:#}", r.error()); }

TEST_F(OwnerTokenTest, CreatedOnceAsAPrivateFileAndReadBackAfterwards) {
  auto first = owner_identity::load_or_create_owner_token(home, sid);
  ASSERT_TRUE(first.ok()) << failure(first);
  EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9a-f]{64}"))) << *first;
  EXPECT_EQ(read_file(token_file()).size(), 32u);
  EXPECT_TRUE(*platform::is_private_file(token_file()));
  EXPECT_EQ(owner_identity::load_or_create_owner_token(home, sid).value(), *first);
}

TEST_F(OwnerTokenTest, AFileOfAnotherUserOrTooShortIsRefused) {
  ASSERT_TRUE(owner_identity::load_or_create_owner_token(home, sid).ok());
  EXPECT_EQ(failure(owner_identity::load_or_create_owner_token(home, "S-1-22-1-4242")),
            "failed to open owner token: the owner token belongs to another user");
  std::filesystem::resize_file(token_file(), 10);
  EXPECT_EQ(failure(owner_identity::load_or_create_owner_token(home, sid)),
            "failed to read owner token: the owner token is too short");
}

TEST_F(OwnerTokenTest, NoFolderNoToken) {
  EXPECT_EQ(failure(owner_identity::load_or_create_owner_token(home / "missing", sid))
                .rfind("failed to create owner token: ", 0),
            0u);
}

TEST_F(OwnerTokenTest, PipeNamesCarryTheUsersPipeId) {
  const std::string id = owner_identity::process_user_sid()->pipe_id();
  EXPECT_EQ(dirs::sidecar_pipe_name()->string(), "\\\\.\\pipe\\kestrin-mihomo-sidecar-release-" + id);
  EXPECT_EQ(dirs::service_core_pipe_name()->string(), "\\\\.\\pipe\\kestrin-mihomo-production-" + id);
}

TEST_F(OwnerTokenTest, TheCoreLogFollowsTheRunningMode) {
  runstate::set_running_mode(runstate::RunningMode::Service);
  EXPECT_EQ(*dirs::current_core_log_path(), home / "logs" / "service" / "service_latest.log");
  runstate::set_running_mode(runstate::RunningMode::Sidecar);
  EXPECT_EQ(*dirs::current_core_log_path(), home / "logs" / "sidecar" / "sidecar_latest.log");
  runstate::set_running_mode(runstate::RunningMode::NotRunning);
  EXPECT_EQ(*dirs::current_core_log_path(), home / "logs" / "sidecar" / "sidecar_latest.log");
}

}  // namespace
