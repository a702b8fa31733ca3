#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web_window.hpp"

// What both toolkits' web window systems keep alike: their windows by label
// with the two hooks, and each window's listeners. Safe from any thread;
// hooks and listeners run outside the lock.
namespace platform {

class WebWindowSet {
 public:
  using PageMessageHook = std::function<void(const std::shared_ptr<WebWindow>&, PageMessage)>;
  using WindowBuiltHook = std::function<void(const std::shared_ptr<WebWindow>&)>;

  std::shared_ptr<WebWindow> find(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> all() const;
  // False when a window has the label already.
  bool add(const std::string& label, std::shared_ptr<WebWindow> window);
  // True when no window is left.
  bool forget(const std::string& label);

  void set_page_message(PageMessageHook hook);
  void set_window_built(WindowBuiltHook hook);
  void deliver(const std::shared_ptr<WebWindow>& window, PageMessage message) const;
  void built(const std::shared_ptr<WebWindow>& window) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<WebWindow>> windows_;
  PageMessageHook page_message_;
  WindowBuiltHook window_built_;
};

// A window's listeners, run in the order they were added; ids are not reused.
class WindowListeners {
 public:
  ListenerId add(std::function<void(WindowEvent&)> listener);
  void remove(ListenerId id);
  void emit(WindowEvent& event) const;
  // Asks every listener; true when one prevented the close.
  bool close_vetoed() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<ListenerId, std::function<void(WindowEvent&)>>> listeners_;
  ListenerId last_ = 0;
};

}  // namespace platform
