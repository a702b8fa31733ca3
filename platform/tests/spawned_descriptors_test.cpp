// Programs the client starts get its standard streams and nothing else of
// it, on every road that starts one: a descriptor the client holds without
// close-on-exec (a library's listening socket, a log file another thread
// has just opened) must not live on in the program or in what it starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"
#include "platform/child_process.hpp"
#include "platform/elevation.hpp"
#include "platform/file.hpp"
#include "platform/loopback_listener.hpp"
#include "platform/open_file.hpp"
#include "platform/start_program.hpp"
#include "platform/tests/test_support.hpp"
#include "platform/timed_run.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the client holds while it starts a program, both opened the plain
// way, without close-on-exec.
class HeldDescriptors {
 public:
  explicit HeldDescriptors(const fs::path& log) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ =
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener_, 16) == 0;
    log_ = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  ~HeldDescriptors() {
    if (listener_ >= 0) ::close(listener_);
    if (log_ >= 0) ::close(log_);
  }
  HeldDescriptors(const HeldDescriptors&) = delete;
  HeldDescriptors& operator=(const HeldDescriptors&) = delete;

  bool ready() const { return bound_ && log_ >= 0; }

 private:
  int listener_ = -1;
  int log_ = -1;
  bool bound_ = false;
};

struct Report {
  std::string text;
  std::vector<int> descriptors;
};

std::optional<Report> read_report(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  Report report;
  std::string line;
  while (std::getline(in, line)) {
    report.text += line + "\n";
    report.descriptors.push_back(std::stoi(line));
  }
  return report;
}

// A started program writes its report when it gets to it; a loaded machine
// may take a while.
std::optional<Report> wait_for_report(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto report = read_report(path)) return report;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

Status spawn_and_wait(const fs::path& helper, const fs::path& report) {
  boost::asio::io_context io;
  ProcessCommand command;
  command.program = helper;
  command.args = {report.string()};
  command.capture_output = false;
  QN_TRY(auto spawned, spawn_process(io.get_executor(), command));
  testing::run(
      io, [&]() -> boost::asio::awaitable<void> { co_await spawned.process.wait(); }(), 60s);
  return {};
}

struct Road {
  const char* name;
  std::function<Status(const fs::path& helper, const fs::path& report, const fs::path& dir)> start;
};

std::vector<Road> roads() {
  std::vector<Road> all{
      {"spawn_process", [](auto& helper, auto& report, auto&) { return spawn_and_wait(helper, report); }},
      {"run_captured",
       [](auto& helper, auto& report, auto&) -> Status {
         QN_CHECK(run_captured(helper, {report.string()}));
         return {};
       }},
      {"run_captured with a limit",
       [](auto& helper, auto& report, auto&) -> Status {
         QN_CHECK(run_captured(helper, {report.string()}, 60'000ms));
         return {};
       }},
      {"run_with_limit",
       [](auto& helper, auto& report, auto& dir) -> Status {
         QN_CHECK(run_with_limit(helper, {report.string()}, dir, 60'000ms));
         return {};
       }},
      {"start_program",
       [](auto& helper, auto& report, auto& dir) -> Status {
         QN_CHECK(start_program(helper, {report.string()}, dir));
         return {};
       }},
      {"open_file",
       [](auto& helper, auto& report, auto& dir) -> Status {
         // The desktop's opener is found on the search path.
         fs::create_symlink(helper, dir / "xdg-open");
         testing::ScopedEnv path("PATH", dir.string());
         return open_file(report);
       }},
  };
  // As root the elevated roads start the program themselves; otherwise they
  // would ask pkexec.
  if (::geteuid() != 0) return all;
  all.push_back({"run_elevated", [](auto& helper, auto& report, auto&) -> Status {
                   QN_CHECK(run_elevated(helper, {report.string()}));
                   return {};
                 }});
  all.push_back({"run_elevated_file", [](auto& helper, auto& report, auto& dir) -> Status {
                   QN_TRY(File program, File::open_read(helper));
                   QN_CHECK(run_elevated_file(program, helper, {report.string()}, dir));
                   return {};
                 }});
  all.push_back({"start_elevated", [](auto& helper, auto& report, auto& dir) -> Status {
                   return start_elevated(helper, {report.string()}, dir);
                 }});
  return all;
}

TEST(SpawnedDescriptorsTest, EveryRoadLeavesTheProgramOnlyItsStandardStreams) {
  for (const Road& road : roads()) {
    SCOPED_TRACE(road.name);
    testing::TempDir dir;
    HeldDescriptors held(dir.path() / "latest.log");
    ASSERT_TRUE(held.ready());
    const fs::path report_path = dir.path() / "descriptors";
    QN_ASSERT_OK(road.start(QUENOR_DESCRIPTOR_REPORT, report_path, dir.path()));
    std::optional<Report> report = wait_for_report(report_path);
    ASSERT_TRUE(report) << "the program wrote no report";
    EXPECT_EQ(report->descriptors, (std::vector<int>{0, 1, 2})) << report->text;
  }
}

// The client's own listener, which a library's program could otherwise keep.
TEST(SpawnedDescriptorsTest, TheLoopbackListenerIsClosedOnExec) {
  boost::asio::io_context io;
  Result<boost::asio::ip::tcp::acceptor> listener = listen_loopback(io.get_executor(), 0);
  QN_ASSERT_OK(listener);
  EXPECT_EQ(::fcntl(listener->native_handle(), F_GETFD), FD_CLOEXEC);
}

}  // namespace
}  // namespace platform
