#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/context/testing/fixture_assets.hpp"
#include "app/gtk/page_content.hpp"
#include "platform/linux/gtk_windows.hpp"

namespace app_testing {

// A window system serving the packed fixture page, with website data in a
// folder of its own, that keeps every page message it gets.
struct RecordingWindows {
  explicit RecordingWindows(const std::filesystem::path& folder,
                            std::function<void(std::string_view)> on_request = nullptr);

  std::vector<platform::gtk::PageMessage> messages() const;
  std::vector<std::string> texts() const;

  std::shared_ptr<app::gtk::PageContent> content;
  std::shared_ptr<platform::gtk::GtkWindowSystem> windows;
  mutable std::mutex lock;
  std::vector<platform::gtk::PageMessage> received;
};

// This process's children that run one of WebKit's programs: those whose
// command line holds `program` ("WebKitWebProcess", "WebKitNetworkProcess",
// or "WebKit" for any).
std::vector<int> webkit_children(std::string_view program);

// The process-wide data home of the binary's in-process tests.
const std::filesystem::path& test_root();

}  // namespace app_testing
