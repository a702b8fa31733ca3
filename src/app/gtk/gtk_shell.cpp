/*
 * Runs the windowed shell on the toolkit's loop and turns process signals into ways of ending it.
 * A watcher thread waits for the signals: SIGTERM and SIGHUP are passed on to the loop, SIGINT
 * asks for an exit straight from the watcher, and SIGUSR2 ends the watcher itself.
 */
#include <csignal>
#include <pthread.h>
#include <thread>

#include "app/gtk/gtk_app.hpp"
#include "app/gtk/windowed_shell.hpp"
#include "platform/linux/gtk_loop.hpp"

namespace shell {
namespace {

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR2}) sigaddset(&set, signal);
  return set;
}

// The toolkit's loop; the signals are blocked in every thread and taken by
// a watcher thread one by one.
class GtkShell final : public WindowedShell {
 public:
  using WindowedShell::WindowedShell;

 private:
  bool post(std::function<void()> job) override { return platform::gtk::post(std::move(job)); }
  void run_loop() override { platform::gtk::run(); }
  void quit_loop() override { platform::gtk::quit(); }

  void watch_session() override {
    signals_ = std::jthread([this] {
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
  void stop_watching_session() override {
    // The watcher sits in sigwait and does not look at the jthread's stop token, so without this
    // signal the join below would not return.
    pthread_kill(signals_.native_handle(), SIGUSR2);
    signals_.join();
  }

  std::jthread signals_;
};

}  // namespace

std::unique_ptr<AppShell> make_gtk_shell(std::shared_ptr<platform::gtk::GtkWindowSystem> windows) {
  return std::make_unique<GtkShell>(std::move(windows));
}

}  // namespace shell
