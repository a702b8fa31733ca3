#include "utils/owner_identity.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif
#include <regex>

#include "core/runstate/running_mode.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/identity.hpp"
#include "platform/private_fs.hpp"
#include "utils/dirs.hpp"
#include "utils/testing/temp_home.hpp"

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
  QN_ASSERT_OK(first) << failure(first);
  EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9a-f]{64}"))) << *first;
  EXPECT_EQ(read_file(token_file()).size(), 32u);
  EXPECT_TRUE(*platform::is_private_file(token_file()));
  EXPECT_EQ(owner_identity::load_or_create_owner_token(home, sid).value(), *first);
}

TEST_F(OwnerTokenTest, AFileOfAnotherUserIsRefused) {
  QN_ASSERT_OK(owner_identity::load_or_create_owner_token(home, sid));
  EXPECT_EQ(failure(owner_identity::load_or_create_owner_token(home, "S-1-22-1-4242")),
            "failed to open owner token: owner token belongs to a different Windows user");
}

// Whatever the size, a wrong one fails every use and the file stays as it is.
TEST_F(OwnerTokenTest, ATokenOfAnotherSizeFailsEveryUseAndIsKept) {
  for (std::size_t size : {0u, 10u, 31u, 33u, 64u}) {
    const std::string bytes(size, 'k');
    write_file(token_file(), bytes);
    for (int use = 0; use < 2; ++use) {
      EXPECT_EQ(failure(owner_identity::load_or_create_owner_token(home, sid)),
                "owner token is not an ordinary 32-byte file")
          << size << " bytes, use " << use;
    }
    EXPECT_EQ(read_file(token_file()), bytes) << size;
  }
}

TEST_F(OwnerTokenTest, AFolderInTheTokensPlaceIsNoToken) {
  std::filesystem::create_directory(token_file());
  EXPECT_EQ(failure(owner_identity::load_or_create_owner_token(home, sid)),
            "owner token is not an ordinary 32-byte file");
  EXPECT_TRUE(std::filesystem::is_directory(token_file()));
}

// A first creator that dies while writing the token (here: killed by the
// file size limit at its first write) must not leave a short token behind,
// which every later use would refuse. Windows has no file size limit to
// provoke that with.
#ifndef _WIN32
TEST_F(OwnerTokenTest, ACreatorKilledWhileWritingLeavesNoShortToken) {
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    rlimit no_bytes{0, 0};
    setrlimit(RLIMIT_FSIZE, &no_bytes);
    (void)owner_identity::load_or_create_owner_token(home, sid);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  auto token = owner_identity::load_or_create_owner_token(home, sid);
  QN_ASSERT_OK(token) << failure(token);
  EXPECT_TRUE(std::regex_match(*token, std::regex("[0-9a-f]{64}"))) << *token;
  EXPECT_EQ(read_file(token_file()).size(), 32u);
}
#endif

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

}  // namespace
