#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "app/shell.hpp"
#include "app/stdio_transport.hpp"
#include "core/notify/handle.hpp"

namespace shell {
namespace {

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR2}) sigaddset(&set, signal);
  return set;
}

// The loop's queue: exit requests from the application, SIGTERM and SIGINT,
// and the end of the session, which no one can refuse: SIGHUP, the hang-up of
// the terminal the client runs in.
class HeadlessShell final : public AppShell {
 public:
  void register_plugin(std::string name) override { plugins_.push_back(std::move(name)); }
  std::vector<std::string> plugins() const override { return plugins_; }
  void set_invoke_handler(InvokeHandler handler) override { handler_ = std::move(handler); }
  void set_command_lookup(CommandLookup lookup) override { lookup_ = std::move(lookup); }

  std::int32_t run(std::function<void()> setup, std::function<void(RunEvent&)> on_event) override {
    std::jthread signals = watch_signals();
    setup();
    std::jthread transport = serve_stdio();
    RunEvent ready{Ready{}};
    on_event(ready);
    for (;;) {
      Request request = next_request();
      if (!request.session_end) {
        RunEvent event{ExitRequested{request.code}};
        on_event(event);
        if (std::get<ExitRequested>(event).prevented) continue;
      }
      RunEvent exit{Exit{}};
      on_event(exit);
      stop_signal_watch(signals);
      return request.code.value_or(0);
    }
  }

  void request_exit(std::optional<std::int32_t> code) override { push({code, false}); }

 private:
  struct Request {
    std::optional<std::int32_t> code;
    bool session_end = false;
  };

  void push(Request request) {
    {
      std::lock_guard guard(lock_);
      requests_.push_back(request);
    }
    wake_.notify_one();
  }

  Request next_request() {
    std::unique_lock guard(lock_);
    wake_.wait(guard, [this] { return !requests_.empty(); });
    Request request = requests_.front();
    requests_.pop_front();
    return request;
  }

  // The signals are blocked in every thread (the runtime's threads inherit
  // the mask from the main thread, which blocks them before it builds the
  // runtime) and taken here one by one.
  std::jthread watch_signals() {
    return std::jthread([this] {
      sigset_t set = termination_signals();
      for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (signal == SIGUSR2) return;
        if (signal == SIGHUP) {
          push({std::nullopt, true});
        } else {
          request_exit(std::nullopt);
        }
      }
    });
  }

  static void stop_signal_watch(std::jthread& watcher) {
    pthread_kill(watcher.native_handle(), SIGUSR2);
    watcher.join();
  }

  // Calls are read and dispatched on this thread, the headless stand-in for
  // the window's event-loop thread.
  std::jthread serve_stdio() {
    if (!handler_ || !stdio_transport_requested()) return {};
    auto stdio = std::make_shared<StdioTransport>(0, 1);
    handle::Handle::global().set_event_sink(
        [stdio](const handle::KestrinEventPayloads& event) { stdio->emit_event(event); });
    return std::jthread([this, stdio](std::stop_token stop) {
      stdio->serve(handler_, lookup_, stop);
      if (!stop.stop_requested()) request_exit(std::nullopt);
    });
  }

  std::vector<std::string> plugins_;
  InvokeHandler handler_;
  CommandLookup lookup_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Request> requests_;
};

}  // namespace

void block_termination_signals() {
  sigset_t set = termination_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::unique_ptr<AppShell> make_headless_shell() { return std::make_unique<HeadlessShell>(); }

}  // namespace shell
