#include "platform/common/web_window_set.hpp"

namespace platform {

std::shared_ptr<WebWindow> WebWindowSet::find(std::string_view label) const {
  std::lock_guard guard(lock_);
  auto found = windows_.find(std::string(label));
  return found == windows_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Window>> WebWindowSet::all() const {
  std::lock_guard guard(lock_);
  std::vector<std::shared_ptr<Window>> all;
  for (const auto& [label, window] : windows_) all.push_back(window);
  return all;
}

bool WebWindowSet::add(const std::string& label, std::shared_ptr<WebWindow> window) {
  std::lock_guard guard(lock_);
  return windows_.emplace(label, std::move(window)).second;
}

bool WebWindowSet::forget(const std::string& label) {
  std::lock_guard guard(lock_);
  windows_.erase(label);
  return windows_.empty();
}

void WebWindowSet::set_page_message(PageMessageHook hook) {
  std::lock_guard guard(lock_);
  page_message_ = std::move(hook);
}

void WebWindowSet::set_window_built(WindowBuiltHook hook) {
  std::lock_guard guard(lock_);
  window_built_ = std::move(hook);
}

void WebWindowSet::deliver(const std::shared_ptr<WebWindow>& window, PageMessage message) const {
  PageMessageHook hook;
  {
    std::lock_guard guard(lock_);
    hook = page_message_;
  }
  if (hook) hook(window, std::move(message));
}

void WebWindowSet::built(const std::shared_ptr<WebWindow>& window) const {
  WindowBuiltHook hook;
  {
    std::lock_guard guard(lock_);
    hook = window_built_;
  }
  if (hook) hook(window);
}

ListenerId WindowListeners::add(std::function<void(WindowEvent&)> listener) {
  std::lock_guard guard(lock_);
  ListenerId id = ++last_;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void WindowListeners::remove(ListenerId id) {
  std::lock_guard guard(lock_);
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void WindowListeners::emit(WindowEvent& event) const {
  std::vector<std::pair<ListenerId, std::function<void(WindowEvent&)>>> listeners;
  {
    std::lock_guard guard(lock_);
    listeners = listeners_;
  }
  for (auto& [id, listener] : listeners) listener(event);
}

bool WindowListeners::close_vetoed() const {
  WindowEvent event{CloseRequested{}};
  emit(event);
  return std::get<CloseRequested>(event).prevented;
}

}  // namespace platform
