#include "platform/environment.hpp"
#include "utils/app_home_canonical.hpp"

#include <gtest/gtest.h>

#include "platform/identity.hpp"
#include "utils/testing/temp_home.hpp"

namespace {

using AppHomeCanonicalTest = TempHomeTest;

TEST_F(AppHomeCanonicalTest, CredentialsCarryTheUserTheCanonicalHomeAndTheToken) {
  std::filesystem::create_directories(home);
#ifndef _WIN32
  // Found through a link and a step up; on Windows the home is the roaming
  // folder's, which no variable moves.
  std::filesystem::create_directory_symlink(home, root / "link");
  platform::set_environment_variable("XDG_DATA_HOME", (root / "link" / "..").string());
#endif
  auto credentials = dirs::app_home_dir_canonical();
  ASSERT_TRUE(credentials.ok()) << credentials.error().chain();
  EXPECT_EQ(credentials->app_data_dir, std::filesystem::canonical(home).string());
  EXPECT_EQ(std::get<tarnwell_service_ipc::WindowsOwner>(credentials->identity.value).sid,
            platform::process_user_sid().value());
  ASSERT_TRUE(credentials->token.has_value());
  EXPECT_EQ(credentials->token->size(), 64u);
  auto again = dirs::app_home_dir_canonical();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->token, credentials->token) << "the token is kept in the home";
}

TEST_F(AppHomeCanonicalTest, MissingHomeCannotBeCanonicalised) {
  auto credentials = dirs::app_home_dir_canonical();
  ASSERT_FALSE(credentials.ok());
  EXPECT_EQ(credentials.error().message(), "failed to canonicalize application data root " + home.string());
}

}  // namespace
