#include <windows.h>

#include <atomic>

#include "app/gtk/windowed_shell.hpp"
#include "app/win/win_app.hpp"
#include "platform/windows/ui_loop.hpp"

namespace shell {
namespace {

class WinShell;
// The console control handler has no context: the one shell that runs.
std::atomic<WinShell*> running_shell{nullptr};

// The window loop; the console's control events tell the session's end.
class WinShell final : public WindowedShell {
 public:
  using WindowedShell::WindowedShell;

 private:
  bool post(std::function<void()> job) override { return platform::ui::post(std::move(job)); }
  void run_loop() override { platform::ui::run(); }
  void quit_loop() override { platform::ui::quit(); }

  void watch_session() override {
    running_shell.store(this);
    ::SetConsoleCtrlHandler(&console_control, TRUE);
  }
  void stop_watching_session() override {
    ::SetConsoleCtrlHandler(&console_control, FALSE);
    running_shell.store(nullptr);
  }

  // Ctrl+C asks to exit; closing the console, logging off and shutting down
  // end the session.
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
};

}  // namespace

std::unique_ptr<AppShell> make_win_shell(std::shared_ptr<platform::webview2::WebViewWindowSystem> windows) {
  return std::make_unique<WinShell>(std::move(windows));
}

}  // namespace shell
