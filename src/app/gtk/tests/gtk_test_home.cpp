/*
 * Gives the GTK tests a window system that serves the fixture page and records what pages post, a
 * scan for this process's WebKit children, and one temporary home. A page request goes to the
 * caller's callback first and then to the content; a page message goes into a list guarded by a
 * mutex, from which readers take copies. The first test_root() call points the environment
 * variables into the temporary folder, so it has to come before code that reads them.
 */
#include "app/gtk/tests/gtk_test_home.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/tests/test_support.hpp"

namespace app_testing {

RecordingWindows::RecordingWindows(const std::filesystem::path& folder,
                                   std::function<void(std::string_view)> on_request)
    : content(std::make_shared<app::gtk::PageContent>(embedded::fixture_assets())) {
  platform::gtk::WebSettings settings;
  settings.scheme = std::string(app::gtk::kAppScheme);
  settings.data_dir = folder / "data";
  settings.cache_dir = folder / "cache";
  // The callback holds its own share of the content, so serving does not depend on the lifetime of
  // this struct.
  settings.serve = [content = content, on_request](std::string_view path) {
    if (on_request) on_request(path);
    return content->serve(path);
  };
  windows = platform::gtk::GtkWindowSystem::make(std::move(settings));
  // The handler keeps a plain this, so the recording has to outlive message delivery.
  windows->on_page_message(
      [this](const std::shared_ptr<platform::gtk::WebWindow>&, platform::gtk::PageMessage message) {
        std::lock_guard guard(lock);
        received.push_back(std::move(message));
      });
}

std::vector<platform::gtk::PageMessage> RecordingWindows::messages() const {
  std::lock_guard guard(lock);
  return received;
}

// Reads through messages() without taking the lock itself, because std::mutex cannot be locked
// twice by one thread.
std::vector<std::string> RecordingWindows::texts() const {
  std::vector<std::string> out;
  for (const auto& message : messages()) out.push_back(message.text);
  return out;
}

std::vector<int> webkit_children(std::string_view program) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const int pid = std::atoi(entry.path().filename().c_str());
    // Names that are not numbers, such as "self", come out of atoi as 0.
    if (pid <= 0) continue;
    std::ifstream status(entry.path() / "status");
    bool child = false;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("PPid:")) child = std::atoi(line.c_str() + 5) == ::getpid();
    }
    std::ifstream command(entry.path() / "cmdline");
    std::string text((std::istreambuf_iterator<char>(command)), std::istreambuf_iterator<char>());
    // A process that ended during the scan leaves both streams unreadable, so child stays false
    // and it is passed over.
    if (child && text.find(program) != std::string::npos) found.push_back(pid);
  }
  return found;
}

namespace {

// The programs' folders point into it; removed as the test program ends,
// its webviews and their processes gone.
struct TestRoot : platform::testing::TempDir {
  TestRoot() {
    const std::filesystem::path& folder = path();
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    ::setenv("QUENOR_PLATFORM_ROOT", (folder / "platform").c_str(), 1);
    std::filesystem::create_directories(folder / "run");
    // The XDG rules want the runtime directory open to its owner alone.
    std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
  }
};

}  // namespace

const std::filesystem::path& test_root() {
  static const TestRoot root;
  return root.path();
}

}  // namespace app_testing
