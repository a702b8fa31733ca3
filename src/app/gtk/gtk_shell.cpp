#include <csignal>
#include <map>
#include <pthread.h>
#include <thread>

#include <boost/json.hpp>

#include "app/gtk/gtk_app.hpp"
#include "app/gtk/webview_page.hpp"
#include "platform/linux/gtk_loop.hpp"

namespace shell {
namespace {

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR2}) sigaddset(&set, signal);
  return set;
}

std::string theme_word(platform::WindowTheme theme) {
  return theme == platform::WindowTheme::Dark ? "\"dark\"" : "\"light\"";
}

// The page event of a window event, as {name, payload JSON}.
std::optional<std::pair<std::string, std::string>> page_event(const platform::WindowEvent& event) {
  if (auto* focused = std::get_if<platform::Focused>(&event))
    return std::pair{std::string(focused->focused ? "window://focus" : "window://blur"), std::string("null")};
  if (auto* resized = std::get_if<platform::Resized>(&event)) {
    boost::json::object size{{"width", resized->size.width}, {"height", resized->size.height}};
    return std::pair{std::string("window://resized"), boost::json::serialize(size)};
  }
  if (std::holds_alternative<platform::CloseRequested>(event))
    return std::pair{std::string("window://close-requested"), std::string("null")};
  if (auto* dropped = std::get_if<platform::FilesDropped>(&event)) {
    boost::json::array paths;
    for (const auto& path : dropped->paths) paths.emplace_back(path);
    return std::pair{std::string("window://drag-drop"), boost::json::serialize(boost::json::object{{"paths", paths}})};
  }
  if (auto* theme = std::get_if<platform::ThemeChanged>(&event))
    return std::pair{std::string("window://theme-changed"), theme_word(theme->theme)};
  return std::nullopt;
}

// Everything below runs on the loop thread except request_exit and the
// signal watcher, which post to it.
class GtkShell final : public AppShell {
 public:
  explicit GtkShell(std::shared_ptr<platform::gtk::GtkWindowSystem> windows) : windows_(std::move(windows)) {}

  void register_plugin(std::string name) override { plugins_.push_back(std::move(name)); }
  std::vector<std::string> plugins() const override { return plugins_; }
  void set_invoke_handler(InvokeHandler handler) override { handler_ = std::move(handler); }
  void attach_bridge(std::shared_ptr<bridge::Bridge> bridge) override { bridge_ = std::move(bridge); }

  std::int32_t run(std::function<void()> setup, std::function<void(RunEvent&)> on_event) override {
    on_event_ = std::move(on_event);
    windows_->on_window_built([this](const std::shared_ptr<platform::gtk::WebWindow>& window) { adopt(window); });
    windows_->on_page_message([this](const std::shared_ptr<platform::gtk::WebWindow>& window,
                                     platform::gtk::PageMessage message) { receive(window, std::move(message)); });
    std::jthread signals = watch_signals();
    setup();
    RunEvent ready{Ready{}};
    on_event_(ready);
    platform::gtk::run();
    windows_->on_window_built(nullptr);
    windows_->on_page_message(nullptr);
    pthread_kill(signals.native_handle(), SIGUSR2);
    signals.join();
    return code_;
  }

  void request_exit(std::optional<std::int32_t> code) override {
    platform::gtk::post([this, code] { exit_requested(code); });
  }

 private:
  void exit_requested(std::optional<std::int32_t> code) {
    if (ended_) return;
    RunEvent event{ExitRequested{code}};
    on_event_(event);
    if (std::get<ExitRequested>(event).prevented) return;
    end(code.value_or(0));
  }

  void end(std::int32_t code) {
    if (ended_) return;
    ended_ = true;
    RunEvent exit{Exit{}};
    on_event_(exit);
    code_ = code;
    platform::gtk::quit();
  }

  // The signals are blocked in every thread and taken here one by one.
  std::jthread watch_signals() {
    return std::jthread([this] {
      sigset_t set = watched_signals();
      for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (signal == SIGUSR2) return;
        if (signal == SIGINT) {
          request_exit(std::nullopt);
          continue;
        }
        platform::gtk::post([this] { end(0); });
      }
    });
  }

  void adopt(const std::shared_ptr<platform::gtk::WebWindow>& window) {
    std::string label = window->label();
    std::shared_ptr<app::gtk::WebviewPage> page;
    if (bridge_) {
      page = std::make_shared<app::gtk::WebviewPage>(window);
      pages_[label] = page;
      bridge_->attach(page);
    }
    window->on_event([this, label, page](platform::WindowEvent& event) {
      if (bridge_)
        if (auto forwarded = page_event(event)) bridge_->emit(forwarded->first, forwarded->second);
      if (std::holds_alternative<platform::CloseRequested>(event)) {
        RunEvent close{WindowCloseRequested{label}};
        on_event_(close);
      } else if (auto* focused = std::get_if<platform::Focused>(&event)) {
        RunEvent focus{WindowFocused{label, focused->focused}};
        on_event_(focus);
      } else if (std::holds_alternative<platform::Destroyed>(event) && page) {
        bridge_->detach(page);
        pages_.erase(label);
      }
    });
  }

  void receive(const std::shared_ptr<platform::gtk::WebWindow>& window, platform::gtk::PageMessage message) {
    if (!bridge_) return;
    auto page = pages_.find(window->label());
    if (page == pages_.end()) return;
    bridge::PageOrigin origin{window->label(), window->label(), message.app_origin, windows_};
    bridge_->receive(message.text, origin, page->second);
  }

  std::shared_ptr<platform::gtk::GtkWindowSystem> windows_;
  std::vector<std::string> plugins_;
  InvokeHandler handler_;
  std::shared_ptr<bridge::Bridge> bridge_;
  std::function<void(RunEvent&)> on_event_;
  std::map<std::string, std::shared_ptr<app::gtk::WebviewPage>> pages_;
  bool ended_ = false;
  std::int32_t code_ = 0;
};

}  // namespace

std::unique_ptr<AppShell> make_gtk_shell(std::shared_ptr<platform::gtk::GtkWindowSystem> windows) {
  return std::make_unique<GtkShell>(std::move(windows));
}

}  // namespace shell
