#include "system-info/system_info.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <boost/json.hpp>

#include "json/decode.hpp"

namespace {

using sysinfo::Platform;
using sysinfo::PlatformState;

Platform plain_user() {
  Platform platform;
  platform.system_name = "Linux";
  platform.system_version = "Debian GNU/Linux 12 (bookworm)";
  platform.system_kernel_version = sysinfo::or_null(std::nullopt);
  platform.system_arch = "x86_64";
  platform.app_version = "2.6.0";
  return platform;
}

TEST(SystemInfoTest, TheAnswerHoldsExactlyTheNameAndVersion) {
  PlatformState state(plain_user());
  boost::json::object answer = boost::json::parse(json::to_text(state.system_info())).as_object();
  EXPECT_EQ(answer,
            (boost::json::object{{"system_name", "Linux"}, {"system_version", "Debian GNU/Linux 12 (bookworm)"}}));
}

TEST(SystemInfoTest, TheDiagnosticTextHasSevenLinesAndNoFinalLineFeed) {
  PlatformState state(plain_user());
  EXPECT_EQ(state.diagnostic_text("Sidecar"),
            "System Name: Linux\n"
            "System Version: Debian GNU/Linux 12 (bookworm)\n"
            "System kernel Version: Null\n"
            "System Arch: x86_64\n"
            "Kestrin Version: 2.6.0\n"
            "Running Mode: Sidecar\n"
            "Is Admin: false");
  Platform admin = plain_user();
  admin.is_admin = true;
  EXPECT_TRUE(PlatformState(admin).diagnostic_text("NotRunning").ends_with("\nIs Admin: true"));
}

TEST(SystemInfoTest, MissingFactsReadNull) {
  EXPECT_EQ(sysinfo::or_null(std::nullopt), "Null");
  EXPECT_EQ(sysinfo::or_null(std::string()), "Null");
  EXPECT_EQ(sysinfo::or_null(std::string("6.1.0")), "6.1.0");
}

TEST(SystemInfoTest, UptimeCountsFromStartUpAndNeverGoesBack) {
  Platform started = plain_user();
  started.started_at = std::chrono::steady_clock::now() - std::chrono::milliseconds(1500);
  PlatformState state(started);
  std::uint64_t first = state.uptime_ms();
  EXPECT_GE(first, 1500u);
  EXPECT_LT(first, 60'000u);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::uint64_t second = state.uptime_ms();
  EXPECT_GE(second, first + 5);
}

}  // namespace
