// The quenor program on a display of its own: its window, and that ending
// the client, politely or not, leaves no core and no browser process.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/testing/x_windows.hpp"
#include "app/tests/client_process.hpp"
#include "runtime/testing/eventually.hpp"

namespace app_testing {
namespace {

using runtime::testing::holds_within;
using namespace std::chrono_literals;

std::vector<int> children_of(int pid) {
  std::vector<int> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    int child = std::atoi(entry.path().filename().c_str());
    if (child <= 0) continue;
    std::string stat = read_text(entry.path() / "stat");
    std::size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) == 2 && parent == pid) children.push_back(child);
  }
  return children;
}

std::string command_of(int pid) { return read_text(std::filesystem::path("/proc") / std::to_string(pid) / "cmdline"); }

bool alive(int pid) {
  std::string stat = read_text(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
  return !stat.empty() && stat.find(") Z ") == std::string::npos;
}

class WindowedProgramTest : public ::testing::TestWithParam<int> {};

TEST_P(WindowedProgramTest, ShowsItsWindowAndTakesItsProcessesAlongWhenEnded) {
  QN_REQUIRE_DISPLAY();
  ClientHome client;
  int pid = client.start({}, {{"DISPLAY", GtkDisplay::display_name()}});
  std::optional<ShownWindow> window;
  ASSERT_TRUE(holds_within(40s, [&] {
    return (window = shown_window_of(GtkDisplay::display_name(), pid)).has_value();
  })) << read_text(client.root() / "client-0.out");
  EXPECT_EQ(window->title, "Quenor");
  EXPECT_EQ(window->width, 940);
  EXPECT_EQ(window->height, 700);
  ASSERT_TRUE(client.wait_for_log("Core running mode changed: NotRunning -> Sidecar"));

  std::vector<int> browser;
  for (int child : children_of(pid))
    if (command_of(child).find("WebKit") != std::string::npos) browser.push_back(child);
  EXPECT_FALSE(browser.empty());
  if (const char* shot = std::getenv("QUENOR_WINDOW_SCREENSHOT")) {
    std::string command = "import -display " + GtkDisplay::display_name() + " -window root " + shot;
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  int signal = GetParam();
  if (signal == SIGTERM) {
    EXPECT_EQ(client.terminate(pid), 0);
  } else {
    ::kill(pid, signal);
    ::waitpid(pid, nullptr, 0);
  }
  EXPECT_TRUE(holds_within(10s, [&] { return client.processes_of_home().empty(); }));
  EXPECT_TRUE(holds_within(10s, [&] {
    for (int child : browser)
      if (alive(child)) return false;
    return true;
  }));
}

struct Placement {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
};

bool shown_at(int pid, Placement expected) {
  return holds_within(40s, [&] {
    std::optional<ShownWindow> window = shown_window_of(GtkDisplay::display_name(), pid);
    return window && window->width == expected.width && window->height == expected.height && window->x == expected.x &&
           window->y == expected.y;
  });
}

std::string remembered(int width, int height, int x, int y, bool visible, bool maximized = false,
                       bool decorated = true) {
  return fmt::format(R"({{"main":{{"width":{},"height":{},"x":{},"y":{},"maximized":{},"visible":{},"decorated":{},)"
                     R"("fullscreen":false}}}})",
                     width, height, x, y, maximized, visible, decorated);
}

// Where the user left the window and how large: taken when its close is asked
// for (the window's events come in order, so the move is seen before the
// close) and again when the client ends, and put back at the next start.
TEST(WindowStateProgramTest, TheWindowComesBackWhereAndAsLargeAsItWasLeft) {
  QN_REQUIRE_DISPLAY();
  ClientHome client;
  const std::map<std::string, std::string> env{{"DISPLAY", GtkDisplay::display_name()}};
  const std::filesystem::path file = client.home() / "window_state.json";
  int pid = client.start({}, env);
  ASSERT_TRUE(holds_within(40s, [&] { return shown_window_of(GtkDisplay::display_name(), pid).has_value(); }))
      << read_text(client.root() / "client-0.out");
  ASSERT_TRUE(place_shown_window(GtkDisplay::display_name(), pid, 100, 80, 1000, 760));
  ASSERT_TRUE(shown_at(pid, {1000, 760, 100, 80}));
  ASSERT_TRUE(close_shown_window(GtkDisplay::display_name(), pid));
  EXPECT_EQ(wait_for_file_text(file, [](const std::string& text) { return !text.empty(); }),
            remembered(1000, 760, 100, 80, true));
  EXPECT_EQ(client.terminate(pid), 0);
  EXPECT_EQ(read_text(file), remembered(1000, 760, 100, 80, false));

  pid = client.start({}, env);
  EXPECT_TRUE(shown_at(pid, {1000, 760, 100, 80}));
  EXPECT_EQ(client.terminate(pid), 0);
  EXPECT_EQ(read_text(file), remembered(1000, 760, 100, 80, true));
}

// A window left maximized and without its frame comes back so, in its normal
// placement, which the next save keeps while the window stays maximized.
TEST(WindowStateProgramTest, AMaximizedFramelessWindowComesBackSo) {
  QN_REQUIRE_DISPLAY();
  ClientHome client;
  const std::filesystem::path file = client.home() / "window_state.json";
  std::filesystem::create_directories(client.home());
  write_text(file, remembered(800, 600, 50, 40, false, true, false));
  int pid = client.start({}, {{"DISPLAY", GtkDisplay::display_name()}});
  ASSERT_TRUE(shown_at(pid, {800, 600, 50, 40})) << read_text(client.root() / "client-0.out");
  std::optional<ShownWindow> window = shown_window_of(GtkDisplay::display_name(), pid);
  ASSERT_TRUE(window.has_value());
  EXPECT_THAT(window->states,
              ::testing::IsSupersetOf({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}));
  EXPECT_FALSE(window->decorated);
  EXPECT_EQ(client.terminate(pid), 0);
  EXPECT_EQ(read_text(file), remembered(800, 600, 50, 40, true, true, false));
}

// A window last placed on a screen that is gone (this display is 1280 x
// 1024) keeps its size and comes up where the toolkit puts a new window.
TEST(WindowStateProgramTest, AWindowLeftOnAScreenThatIsGoneComesBackInSight) {
  QN_REQUIRE_DISPLAY();
  ClientHome client;
  const std::filesystem::path file = client.home() / "window_state.json";
  std::filesystem::create_directories(client.home());
  write_text(file, remembered(800, 600, 1900, 1200, true));
  int pid = client.start({}, {{"DISPLAY", GtkDisplay::display_name()}});
  ASSERT_TRUE(shown_at(pid, {800, 600, 0, 0})) << read_text(client.root() / "client-0.out");
  EXPECT_EQ(client.terminate(pid), 0);
  EXPECT_EQ(read_text(file), remembered(800, 600, 0, 0, true));
}

// A state file that is not a JSON object, or whose entry is of the wrong
// shape, is passed over: the window comes up in its first size and the file
// is written anew when the window closes.
TEST(WindowStateProgramTest, AStateFileThatCannotBeReadIsWrittenAnew) {
  QN_REQUIRE_DISPLAY();
  for (std::string_view damaged : {R"({"main":{"width":)", R"(["main"])", R"({"main":{"width":"wide","x":true}})"}) {
    ClientHome client;
    const std::filesystem::path file = client.home() / "window_state.json";
    std::filesystem::create_directories(client.home());
    write_text(file, std::string(damaged));
    int pid = client.start({}, {{"DISPLAY", GtkDisplay::display_name()}});
    ASSERT_TRUE(shown_at(pid, {940, 700, 0, 0})) << damaged << "\n" << read_text(client.root() / "client-0.out");
    ASSERT_TRUE(close_shown_window(GtkDisplay::display_name(), pid));
    EXPECT_EQ(wait_for_file_text(file, [&](const std::string& text) { return text != damaged; }),
              remembered(940, 700, 0, 0, true))
        << damaged;
    EXPECT_EQ(client.terminate(pid), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowedProgramTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Kill"; });

}  // namespace
}  // namespace app_testing
