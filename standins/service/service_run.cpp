#include "standins/service/service_run.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "service-ipc/ipc_command.hpp"
#include "service-ipc/service_layout.hpp"
#include "standins/service/server.hpp"

namespace service_standin {

int run_service(const std::function<void(std::function<void()> stop)>& ready) {
  namespace asio = boost::asio;
  auto layout = tarnwell_service_ipc::program_data_dir();
  if (!layout.ok()) {
    fmt::print(stderr, "{:#}\n", layout.error());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(layout->runtime, ec);
  asio::io_context io;
  auto listener = platform::PipeListener::create(io.get_executor(), tarnwell_service_ipc::kServicePipe);
  if (!listener.ok()) {
    fmt::print(stderr, "{:#}\n", listener.error());
    return 1;
  }
  ServiceApi api(io.get_executor(), *layout, TestSupport::from_environment());
  asio::co_spawn(io, serve(*listener, api), asio::detached);
  bool stopping = false;
  const auto stop = [&] {
    if (std::exchange(stopping, true)) return;
    listener->close();
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          co_await api.shutdown();
          io.stop();
        },
        asio::detached);
  };
  asio::signal_set signals(io, SIGTERM, SIGINT);
  signals.async_wait([&](const boost::system::error_code& failed, int) {
    if (!failed) stop();
  });
  // A test's home goes with its installed service: the service then ends
  // too, instead of outliving every test run on the machine.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer tick(io);
        for (;;) {
          tick.expires_after(std::chrono::seconds(1));
          co_await tick.async_wait(asio::use_awaitable);
          std::error_code missing;
          if (!std::filesystem::exists(layout->root, missing)) break;
        }
        stop();
      },
      asio::detached);
  if (ready) ready([&io, &stop] { asio::post(io, stop); });
  io.run();
  return 0;
}

}  // namespace service_standin
