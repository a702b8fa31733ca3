#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "app/shell.hpp"
#include "app/stdio_transport.hpp"
#include "core/notify/handle.hpp"
#include "platform/termination_watch.hpp"

namespace shell {
namespace {

// The loop's queue: exit requests from the application, quits from outside
// (SIGTERM and SIGINT, Ctrl+C on Windows), and the end of the session, which
// no one can refuse: SIGHUP, the hang-up of the terminal the client runs in
// (the console's closing, logoff or shutdown on Windows).
class HeadlessShell final : public AppShell {
 public:
  void register_plugin(std::string name) override { plugins_.push_back(std::move(name)); }
  std::vector<std::string> plugins() const override { return plugins_; }
  void set_invoke_handler(InvokeHandler handler) override { handler_ = std::move(handler); }
  void set_command_lookup(CommandLookup lookup) override { lookup_ = std::move(lookup); }

  std::int32_t run(std::function<void()> setup, std::function<void(RunEvent&)> on_event) override {
    std::optional<platform::TerminationWatch> termination;
    termination.emplace([this](platform::Termination kind) {
      if (kind == platform::Termination::SessionEnd) {
        push({std::nullopt, true});
      } else {
        request_exit(std::nullopt);
      }
    });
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
      termination.reset();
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

void block_termination_signals() { platform::block_termination_signals(); }

std::unique_ptr<AppShell> make_headless_shell() { return std::make_unique<HeadlessShell>(); }

}  // namespace shell
