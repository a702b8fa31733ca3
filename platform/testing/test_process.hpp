#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/result.hpp"

// A program a test runs beside itself (a stand-in, a port holder): killed,
// and waited for, when the object ends.
//
//   auto holder = platform::testing::TestProcess::start(program, {"127.0.0.1", "0", "tcp"});
//   auto port = holder->first_line(std::chrono::seconds(60));
namespace platform::testing {

// What becomes of the program's output: dropped, or its first line kept
// for first_line (and the rest dropped once that was read).
enum class Output { Dropped, FirstLine };

class TestProcess {
 public:
  // A path without a drive, as the build's paths are under Wine, takes the
  // current one.
  static Result<std::unique_ptr<TestProcess>> start(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    Output output = Output::Dropped);
  ~TestProcess();
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  std::uint32_t id() const;
  // The first line the program writes on standard output, once it came;
  // nothing when the program ended first, the limit passed or its output is
  // dropped. Once only.
  std::optional<std::string> first_line(std::chrono::milliseconds limit);

 private:
  struct State;
  explicit TestProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform::testing
