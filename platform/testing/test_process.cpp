/*
 * Runs a child program for synchronous test code. The object owns an io_context that no other
 * thread drives, so coroutines on it advance only while first_line or the destructor pumps it
 * through run_until, each stopping on a flag its completion handler sets.
 */
#include "platform/testing/test_process.hpp"

#include <exception>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/child_process.hpp"

namespace platform::testing {
namespace {

namespace asio = boost::asio;

// Wine takes seconds to start or end a program on a loaded machine.
constexpr auto kEndLimit = std::chrono::seconds(60);

}  // namespace

struct TestProcess::State {
  // Declared first so it is destroyed last, after the process and events spawned with its
  // executor.
  asio::io_context io;
  std::optional<ChildProcess> process;
  std::optional<ProcessEvents> events;

  void run_until(const bool& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Clears the stopped state an earlier run leaves when it runs out of work; otherwise
    // run_one_for would return at once.
    io.restart();
    while (!done && std::chrono::steady_clock::now() < deadline) io.run_one_for(std::chrono::milliseconds(100));
  }
};

Result<std::unique_ptr<TestProcess>> TestProcess::start(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args, Output output) {
  auto state = std::make_unique<State>();
  ProcessCommand command;
  command.program = std::filesystem::absolute(program);
  command.args = args;
  command.capture_output = output == Output::FirstLine;
  QN_TRY(auto spawned, spawn_process(state->io.get_executor(), command));
  state->process.emplace(spawned.process);
  // Left empty for dropped output, which is how first_line knows there is nothing to read.
  if (output == Output::FirstLine) state->events.emplace(std::move(spawned.events));
  return std::unique_ptr<TestProcess>(new TestProcess(std::move(state)));
}

TestProcess::TestProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

TestProcess::~TestProcess() {
  (void)state_->process->kill();
  // Dropped first: the events' pipes close, so nothing keeps the wait busy.
  state_->events.reset();
  bool ended = false;
  asio::co_spawn(
      state_->io, [this]() -> asio::awaitable<void> { co_await state_->process->wait(); },
      [&ended](std::exception_ptr) { ended = true; });
  // The handler sets the flag even when the wait threw, so a failed wait does not use up the
  // limit.
  state_->run_until(ended, kEndLimit);
}

std::uint32_t TestProcess::id() const { return state_->process->id(); }

std::optional<std::string> TestProcess::first_line(std::chrono::milliseconds limit) {
  if (!state_->events) return std::nullopt;
  std::optional<std::string> line;
  bool done = false;
  auto read = [this, &line]() -> asio::awaitable<void> {
    for (;;) {
      auto event = co_await state_->events->next();
      if (!event || std::holds_alternative<ProcessExit>(*event)) co_return;
      auto* output = std::get_if<OutputLine>(&*event);
      // Lines on standard error are passed over, so one printed before the first standard output
      // line is not returned.
      if (output == nullptr || output->stream != OutputStream::Stdout) continue;
      line = output->bytes;
      co_return;
    }
  };
  asio::co_spawn(state_->io, read, [&done](std::exception_ptr) { done = true; });
  state_->run_until(done, limit);
  // Dropping the events ends a read still waiting and lets the program
  // write on without anyone reading.
  state_->events.reset();
  // The coroutine refers to the locals line and done, so it gets time to finish before they go; if
  // it already has, this returns at once.
  state_->run_until(done, kEndLimit);
  return line;
}

}  // namespace platform::testing
