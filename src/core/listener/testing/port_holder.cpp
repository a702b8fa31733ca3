#include "core/listener/testing/port_holder.hpp"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>

namespace listener_testing {
namespace {

namespace asio = boost::asio;

// The holder's first output line: its port, or nothing when it ended first.
asio::awaitable<void> read_port(platform::ProcessEvents events, std::string& line) {
  for (;;) {
    auto event = co_await events.next();
    if (!event || std::holds_alternative<platform::ProcessExit>(*event)) co_return;
    auto* output = std::get_if<platform::OutputLine>(&*event);
    if (output == nullptr || output->stream != platform::OutputStream::Stdout) continue;
    line = output->bytes;
    co_return;
  }
}

}  // namespace

PortHolder::PortHolder(const std::string& address, std::uint16_t port, const std::vector<std::string>& transports) {
  platform::ProcessCommand command;
  // Under Wine the build path has no drive; it takes the current one.
  command.program = std::filesystem::absolute(QUENOR_PORT_HOLDER);
  command.args = {address, std::to_string(port)};
  command.args.insert(command.args.end(), transports.begin(), transports.end());
  auto spawned = platform::spawn_process(io_.get_executor(), command);
  if (!spawned.ok()) {
    ADD_FAILURE() << spawned.error().chain();
    return;
  }
  process_.emplace(spawned->process);
  std::string line;
  bool done = false;
  asio::co_spawn(io_, read_port(std::move(spawned->events), line), [&](std::exception_ptr) { done = true; });
  run_until(done);
  if (!line.empty()) port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
}

PortHolder::~PortHolder() {
  if (!process_) return;
  (void)process_->kill();
  bool done = false;
  asio::co_spawn(
      io_, [this]() -> asio::awaitable<void> { co_await process_->wait(); }, [&](std::exception_ptr) { done = true; });
  run_until(done);
}

void PortHolder::run_until(const bool& done) {
  // Wine takes seconds to start a program on a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  io_.restart();
  while (!done && std::chrono::steady_clock::now() < deadline) io_.run_one_for(std::chrono::milliseconds(100));
}

}  // namespace listener_testing
