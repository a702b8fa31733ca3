#include <memory>

#include "app/gtk/windowed_shell.hpp"
#include "app/win/win_app.hpp"
#include "logging/log.hpp"
#include "platform/windows/session_end_window.hpp"
#include "platform/windows/ui_loop.hpp"

namespace shell {
namespace {

constexpr std::string_view kLogModule = "app_lib";
// What Windows shows for the client while it keeps the session's end
// waiting, within the clean-up's own bounds.
constexpr wchar_t kSessionEndReason[] = L"Stopping the core and restoring the system proxy";

// The window loop; a hidden top-level window of it hears the session's end
// for the whole run, windows or none (lightweight mode).
class WinShell final : public WindowedShell {
 public:
  using WindowedShell::WindowedShell;

 private:
  bool post(std::function<void()> job) override { return platform::ui::post(std::move(job)); }
  void run_loop() override { platform::ui::run(); }
  void quit_loop() override { platform::ui::quit(); }

  // The process may end as soon as the session-end message is answered, so
  // the exit and its clean-up run inside it.
  void watch_session() override {
    platform::ui::invoke([this] {
      auto opened = platform::windows_impl::SessionEndWindow::open(kSessionEndReason, [this] { end(0); });
      if (!opened.ok()) {
        QN_LOG_WARN(logging::LogCategory::System, "the end of the session will go unnoticed: {:#}", opened.error());
        return;
      }
      session_ = std::move(*opened);
    });
  }
  void stop_watching_session() override {
    platform::ui::invoke([this] { session_.reset(); });
  }

  std::unique_ptr<platform::windows_impl::SessionEndWindow> session_;
};

}  // namespace

std::unique_ptr<AppShell> make_win_shell(std::shared_ptr<platform::webview2::WebViewWindowSystem> windows) {
  return std::make_unique<WinShell>(std::move(windows));
}

}  // namespace shell
