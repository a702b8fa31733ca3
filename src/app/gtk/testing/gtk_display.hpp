#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

// A display of the test binary's own: an Xvfb server on a display number it
// picks itself, and the toolkit's loop, which tests reach through
// platform::gtk::invoke/post. Without Xvfb the tests skip. A binary whose
// main is gtk_test_main.cpp runs the loop on its main thread, as the program
// does, and the tests beside it; otherwise the loop gets a thread of its own.
//   static auto* display = ::testing::AddGlobalTestEnvironment(new app_testing::GtkDisplay);
//   TEST(WindowTest, X) { QN_REQUIRE_DISPLAY(); ... }
namespace app_testing {

class GtkDisplay : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  // Opens the display on the calling (main) thread, runs every test on a
  // second thread while the loop runs here, and returns RUN_ALL_TESTS's code.
  static int run_tests_beside_loop();

  static bool available();
  // For a program outside the test runner (a benchmark): the display, set
  // up on the first call and ended when the process exits.
  static bool open_for_process();
  // Why there is no display, for the skip message.
  static const std::string& missing_reason();
  // ":N" of the server.
  static const std::string& display_name();
};

}  // namespace app_testing

#define QN_REQUIRE_DISPLAY() \
  if (!::app_testing::GtkDisplay::available()) GTEST_SKIP() << ::app_testing::GtkDisplay::missing_reason()
