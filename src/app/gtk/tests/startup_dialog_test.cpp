// A failed start on a display: the error dialog is the toolkit's, and the
// start ends with 1 once the user has closed it.
#include <chrono>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/testing/x_windows.hpp"
#include "app/tests/client_process.hpp"
#include "runtime/testing/eventually.hpp"

namespace app_testing {
namespace {

using runtime::testing::holds_within;
using namespace std::chrono_literals;

TEST(StartupDialogTest, AFailedStartWaitsForItsDialogToBeClosed) {
  QN_REQUIRE_DISPLAY();
  ClientHome client;
  std::filesystem::create_directories(client.home() / "singleton-instance.json" / "taken");
  int pid = client.start({}, {{"DISPLAY", GtkDisplay::display_name()}});
  std::optional<ShownWindow> dialog;
  ASSERT_TRUE(holds_within(20s, [&] {
    return (dialog = shown_window_of(GtkDisplay::display_name(), pid)).has_value();
  })) << read_text(client.root() / "client-0.out");
  EXPECT_EQ(dialog->title, "Quenor startup failed");
  EXPECT_TRUE(std::filesystem::exists(client.home() / "logs" / "startup.log"));
  // Still open: the start has not ended.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(shown_window_of(GtkDisplay::display_name(), pid).has_value());

  ASSERT_TRUE(close_shown_window(GtkDisplay::display_name(), pid));
  EXPECT_EQ(client.terminate(pid), 1);
}

}  // namespace
}  // namespace app_testing
