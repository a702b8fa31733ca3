#include "core/listener/testing/port_holder.hpp"

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

namespace listener_testing {

PortHolder::PortHolder(const std::string& address, std::uint16_t port, const std::vector<std::string>& transports) {
  std::vector<std::string> args{address, std::to_string(port)};
  args.insert(args.end(), transports.begin(), transports.end());
  auto started = platform::testing::TestProcess::start(QUENOR_PORT_HOLDER, args, platform::testing::Output::FirstLine);
  if (!started.ok()) {
    ADD_FAILURE() << started.error().chain();
    return;
  }
  process_ = std::move(*started);
  // Wine takes seconds to start a program on a loaded machine.
  auto line = process_->first_line(std::chrono::seconds(60));
  if (line && !line->empty()) port_ = static_cast<std::uint16_t>(std::atoi(line->c_str()));
}

}  // namespace listener_testing
