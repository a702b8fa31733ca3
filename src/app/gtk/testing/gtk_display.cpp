/*
 * Starts a private Xvfb server, points DISPLAY at it and runs the toolkit's loop for the tests.
 * The loop runs either on the calling thread of run_tests_beside_loop or on a thread that SetUp
 * starts. Both ways share one process-wide state, whose hosted flag turns SetUp and TearDown into
 * no-ops in the first case. The server must be up before the toolkit opens the display, and the
 * loop must end before the server is stopped.
 */
#include "app/gtk/testing/gtk_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "platform/linux/gtk_loop.hpp"

namespace app_testing {
namespace {

struct DisplayState {
  bool available = false;
  // The loop runs on the process's main thread (run_tests_beside_loop).
  bool hosted = false;
  std::string reason = "Xvfb is not installed; the window tests need it";
  std::string name;
  pid_t server = -1;
  std::thread loop;
};

DisplayState& state() {
  static DisplayState display;
  return display;
}

bool xvfb_installed() {
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (::access((std::string(folder) + "Xvfb").c_str(), X_OK) == 0) return true;
  return false;
}

// Xvfb picks a free display number and writes it to the descriptor given
// with -displayfd once it accepts clients.
bool start_server() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fds[1], 3);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  // Collected byte by byte up to the newline, with the ten-second limit applying to each byte. If
  // the child exits early, the read hits the end of the pipe, since the parent has closed its own
  // write end.
  std::string number;
  pollfd readable{fds[0], POLLIN, 0};
  char c = 0;
  while (::poll(&readable, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  // Stored before the check for a number, so stop_display_server can also end a server that never
  // reported one.
  state().server = child;
  if (number.empty()) return false;
  state().name = ":" + number;
  return true;
}

bool start_display_server() {
  if (!xvfb_installed()) return false;
  if (!start_server()) {
    state().reason = "Xvfb did not start";
    return false;
  }
  ::setenv("DISPLAY", state().name.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  return true;
}

void stop_display_server() {
  if (state().server <= 0) return;
  ::kill(state().server, SIGTERM);
  ::waitpid(state().server, nullptr, 0);
  state().server = -1;
}

}  // namespace

int GtkDisplay::run_tests_beside_loop() {
  if (GTEST_FLAG_GET(list_tests) || !start_display_server()) return RUN_ALL_TESTS();
  state().hosted = true;
  state().available = platform::gtk::open_display();
  if (!state().available) {
    state().reason = "the toolkit could not open " + state().name;
    int result = RUN_ALL_TESTS();
    stop_display_server();
    return result;
  }
  int result = 1;
  std::thread tests([&result] {
    result = RUN_ALL_TESTS();
    // Releases the calling thread from the loop below, so that it can reach the join.
    platform::gtk::quit();
  });
  platform::gtk::run();
  tests.join();
  stop_display_server();
  return result;
}

void GtkDisplay::SetUp() {
  if (state().hosted || !start_display_server()) return;
  std::promise<bool> opened;
  std::future<bool> ready = opened.get_future();
  state().loop = std::thread([&opened] {
    bool open = platform::gtk::open_display();
    opened.set_value(open);
    if (open) platform::gtk::run();
  });
  // Blocks until the loop thread has tried the display, so the outcome is settled before SetUp
  // returns.
  state().available = ready.get();
  if (!state().available) state().reason = "the toolkit could not open " + state().name;
}

void GtkDisplay::TearDown() {
  if (state().hosted) return;
  if (state().loop.joinable()) {
    platform::gtk::quit();
    state().loop.join();
  }
  stop_display_server();
}

bool GtkDisplay::available() { return state().available; }

bool GtkDisplay::open_for_process() {
  static const bool ready = [] {
    static GtkDisplay display;
    display.SetUp();
    // Registered after SetUp has created the shared state, so it runs before that state is
    // destroyed and can still join the loop thread.
    std::atexit([] { display.TearDown(); });
    return available();
  }();
  return ready;
}
const std::string& GtkDisplay::missing_reason() { return state().reason; }
const std::string& GtkDisplay::display_name() { return state().name; }

}  // namespace app_testing
