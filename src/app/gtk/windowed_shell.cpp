#include "app/gtk/windowed_shell.hpp"

namespace shell {

void WindowedShell::attach_bridge(std::shared_ptr<bridge::Bridge> bridge) {
  pages_ = std::make_unique<app::gtk::PageRouting>(windows_, std::move(bridge));
}

std::int32_t WindowedShell::run(std::function<void()> setup, std::function<void(RunEvent&)> on_event) {
  on_event_ = std::move(on_event);
  windows_->on_window_built([this](const std::shared_ptr<platform::WebWindow>& window) { adopt(window); });
  windows_->on_page_message([this](const std::shared_ptr<platform::WebWindow>& window, platform::PageMessage message) {
    if (pages_) pages_->receive(window, std::move(message));
  });
  watch_session();
  setup();
  RunEvent ready{Ready{}};
  on_event_(ready);
  run_loop();
  windows_->on_window_built(nullptr);
  windows_->on_page_message(nullptr);
  stop_watching_session();
  return code_;
}

void WindowedShell::request_exit(std::optional<std::int32_t> code) {
  post([this, code] { exit_requested(code); });
}

void WindowedShell::exit_requested(std::optional<std::int32_t> code) {
  if (ended_) return;
  RunEvent event{ExitRequested{code}};
  on_event_(event);
  if (std::get<ExitRequested>(event).prevented) return;
  end(code.value_or(0));
}

void WindowedShell::end(std::int32_t code) {
  if (ended_) return;
  ended_ = true;
  RunEvent exit{Exit{}};
  on_event_(exit);
  code_ = code;
  quit_loop();
}

void WindowedShell::adopt(const std::shared_ptr<platform::WebWindow>& window) {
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

}  // namespace shell
