/*
 * Checks that a context built on its own thread answers the app plugin's questions and admits a
 * core command, that a bad configuration comes back as an error, and that failing to make the
 * thread ends the process.
 */
#include "app/context/app_context.hpp"

#include <gtest/gtest.h>

#include <cstddef>

#include "app/context/testing/fixture_assets.hpp"
#include "app/context/testing/update_key_pair.hpp"
#include "error/testing/result_assertions.hpp"

namespace app_context {
namespace {

AppConfig config_for_this_run() { return app_config_with_update_key(testing::make_update_key_pair().pubkey); }

// A stack no thread can be made with: Windows rounds a stack too small up to
// its least, so there it is a reservation larger than the address space.
#ifdef _WIN32
constexpr std::size_t kUnmakeableStack = std::size_t{1} << 62;
#else
// One byte is below the least stack size POSIX threads accept.
constexpr std::size_t kUnmakeableStack = 1;
#endif

TEST(AppContextTest, AppPluginAnswersNameVersionAndIdentifier) {
  auto context = build_on_own_thread(config_for_this_run(), embedded::fixture_assets());
  QN_ASSERT_OK(context);
  struct Case {
    std::string_view command;
    std::optional<std::string> answer;
  } cases[] = {
      {"name", "Quenor"}, {"version", "2.6.0"}, {"identifier", "app.quenor.desktop"}, {"bundle_type", std::nullopt}};
  for (const Case& test : cases) EXPECT_EQ(app_information(*context, test.command), test.answer) << test.command;
  EXPECT_EQ(context->package.description, "Quenor");
  EXPECT_EQ(context->package.crate_name, "tarnwell");
  // Addresses are compared: the context must point at the very assets it was given, not at a copy.
  EXPECT_EQ(context->assets, &embedded::fixture_assets());
  EXPECT_TRUE(context->manifests.contains("mihomo"));
  QN_EXPECT_OK(context->authority.admit({"plugin:mihomo|get_version", "main", "main", true}));
}

TEST(AppContextTest, ConfigurationThatFailsValidationBuildsNoContext) {
  AppConfig config = config_for_this_run();
  config.version = "two";
  auto context = build_on_own_thread(std::move(config), embedded::fixture_assets());
  ASSERT_FALSE(context.ok());
  // The chain puts the outer context before the cause, so both the failing stage and the bad value
  // are checked.
  EXPECT_EQ(context.error().chain(), "invalid application configuration: the version is not a semantic version: two");
}

TEST(AppContextDeathTest, ThreadThatCannotBeMadeEndsTheProcessWith101) {
  // The threadsafe style runs the test binary anew for the death test instead of continuing from a
  // fork of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((void)build_on_own_thread(config_for_this_run(), embedded::fixture_assets(), kUnmakeableStack),
              ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack\n$");
}

}  // namespace
}  // namespace app_context
