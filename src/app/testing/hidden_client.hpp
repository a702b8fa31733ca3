#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/registry.hpp"
#include "platform/windows/testing/hidden_station.hpp"

// The Windows client as a test under Wine meets it: started from a given
// program file on a window station that is not interactive, with the stdio
// transport, in the data home of the test's own Wine prefix. Calls go in as
// lines and their answers are read back; the log, the Internet Settings and
// the running programs are read as the user's machine holds them.
//
//   class MyTest : public app_windows_testing::ClientOnHiddenStation {
//     MyTest() : ClientOnHiddenStation(QUENOR_PROGRAM) {}
//   };
//   TEST_F(MyTest, X) { start(); ASSERT_TRUE(wait_for_log(kCoreRunning)); call("get_profiles", "{}"); }
namespace app_windows_testing {

inline constexpr const char* kCoreRunning = "Core running mode changed: NotRunning -> Sidecar";
inline constexpr const char* kCoreProgram = "kestrin-mihomo.exe";
inline constexpr const char* kInternetSettings = R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings)";
// Why a client run skips on Debian's own Wine (QUENOR_WINE=system).
inline constexpr const char* kDebiansWineSkip =
    "Debian's own Wine keeps no file security descriptor (the client's private-file test refuses its singleton lock) "
    "and refuses INTERNET_OPTION_PROXY_SETTINGS_CHANGED (every system proxy write fails)";
// Wine starts a program slowly on a loaded machine: every wait is generous.
inline constexpr std::chrono::milliseconds kLimit{60'000};

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

template <class F>
bool holds_within(std::chrono::milliseconds limit, F condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

// The current user's Internet Settings value `name`, none while it is missing.
std::optional<platform::registry::Value> internet_setting(std::string_view name);
// A value as a line shows it: numbers in decimal, texts as they are.
std::string shown(const std::optional<platform::registry::Value>& value);
// The per-connection options WinINet keeps beside the values
// (Connections\DefaultConnectionSettings, REG_BINARY) in hexadecimal, none
// while they are missing.
std::optional<std::string> default_connection_settings();

// The processes whose program is `exe`, with or without its extension (the
// service keeps its approved cores without one).
std::vector<std::uint32_t> running(std::string_view exe);

class ClientOnHiddenStation : public ::testing::Test {
 protected:
  explicit ClientOnHiddenStation(std::filesystem::path program) : program_(std::move(program)) {}
  // A first configuration with free ports and the system proxy's host.
  void SetUp() override;

  void start();
  std::string log() const;
  bool wait_for_log(const std::string& text);
  // The answer line to one call over the client's standard input and output,
  // empty when none came within `limit`.
  std::string call(const std::string& command, const std::string& args, std::chrono::milliseconds limit = kLimit);
  bool points_at_core();
  const std::filesystem::path& program() const { return program_; }

  std::filesystem::path home;
  std::uint16_t mixed = 0;
  std::optional<platform::windows_testing::HiddenStationProgram> client;
  std::chrono::steady_clock::time_point started_at;
  int next_id = 1;

 private:
  std::filesystem::path program_;
};

// The runs of a client that gets through its start, which it cannot on
// Debian's own Wine: there they skip.
class StartingClientOnHiddenStation : public ClientOnHiddenStation {
 protected:
  using ClientOnHiddenStation::ClientOnHiddenStation;
  void SetUp() override;
};

}  // namespace app_windows_testing
