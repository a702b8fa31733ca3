#include <windows.h>

#include <atomic>

#include "app/gtk/page_routing.hpp"
#include "app/win/win_app.hpp"
#include "platform/windows/ui_loop.hpp"

namespace shell {
namespace {

class WinShell;
// The console control handler has no context: the one shell that runs.
std::atomic<WinShell*> running_shell{nullptr};

// Everything below runs on the loop thread except request_exit and the
// console control handler, which post to it.
class WinShell final : public AppShell {
 public:
  explicit WinShell(std::shared_ptr<platform::webview2::WebViewWindowSystem> windows) : windows_(std::move(windows)) {}

  void register_plugin(std::string name) override { plugins_.push_back(std::move(name)); }
  std::vector<std::string> plugins() const override { return plugins_; }
  void set_invoke_handler(InvokeHandler handler) override { handler_ = std::move(handler); }
  void attach_bridge(std::shared_ptr<bridge::Bridge> bridge) override {
    pages_ = std::make_unique<app::gtk::PageRouting>(windows_, std::move(bridge));
  }

  std::int32_t run(std::function<void()> setup, std::function<void(RunEvent&)> on_event) override {
    on_event_ = std::move(on_event);
    windows_->on_window_built([this](const std::shared_ptr<platform::WebWindow>& window) { adopt(window); });
    windows_->on_page_message(
        [this](const std::shared_ptr<platform::WebWindow>& window, platform::PageMessage message) {
          if (pages_) pages_->receive(window, std::move(message));
        });
    running_shell.store(this);
    ::SetConsoleCtrlHandler(&console_control, TRUE);
    setup();
    RunEvent ready{Ready{}};
    on_event_(ready);
    platform::ui::run();
    ::SetConsoleCtrlHandler(&console_control, FALSE);
    running_shell.store(nullptr);
    windows_->on_window_built(nullptr);
    windows_->on_page_message(nullptr);
    return code_;
  }

  void request_exit(std::optional<std::int32_t> code) override {
    platform::ui::post([this, code] { exit_requested(code); });
  }

 private:
  static BOOL WINAPI console_control(DWORD event) {
    WinShell* shell = running_shell.load();
    if (!shell) return FALSE;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
      shell->request_exit(std::nullopt);
      return TRUE;
    }
    platform::ui::post([shell] { shell->end(0); });
    return TRUE;
  }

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
    platform::ui::quit();
  }

  void adopt(const std::shared_ptr<platform::WebWindow>& window) {
    if (pages_) pages_->adopt(window);
    std::string label = window->label();
    window->on_event([this, label](platform::WindowEvent& event) {
      if (std::holds_alternative<platform::CloseRequested>(event)) {
        RunEvent close{WindowCloseRequested{label}};
        on_event_(close);
      } else if (auto* focused = std::get_if<platform::Focused>(&event)) {
        RunEvent focus{WindowFocused{label, focused->focused}};
        on_event_(focus);
      }
    });
  }

  std::shared_ptr<platform::webview2::WebViewWindowSystem> windows_;
  std::vector<std::string> plugins_;
  InvokeHandler handler_;
  std::unique_ptr<app::gtk::PageRouting> pages_;
  std::function<void(RunEvent&)> on_event_;
  bool ended_ = false;
  std::int32_t code_ = 0;
};

}  // namespace

std::unique_ptr<AppShell> make_win_shell(std::shared_ptr<platform::webview2::WebViewWindowSystem> windows) {
  return std::make_unique<WinShell>(std::move(windows));
}

}  // namespace shell
