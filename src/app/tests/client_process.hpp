#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "asio/testing/free_port.hpp"

// The built quenor program run as a process with its own data home, runtime
// folder and platform root, plus what the black-box tests ask of it.
namespace app_testing {

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// One GET over TCP to 127.0.0.1:port (token header when given).
HttpReply http_get(std::uint16_t port, const std::string& target, const std::optional<std::string>& token);
// One GET over a Unix socket.
HttpReply unix_get(const std::filesystem::path& socket, const std::string& target);

using asio_testing::free_port;
// The built program; its shipped files are in "resources" beside it.
std::filesystem::path built_program();
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);
// The file's text once `done` holds for it, or its last text after 20 s.
std::string wait_for_file_text(const std::filesystem::path& path, const std::function<bool(const std::string&)>& done);

class ClientHome {
 public:
  ClientHome();
  ~ClientHome();
  ClientHome(const ClientHome&) = delete;
  ClientHome& operator=(const ClientHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "data" / "app.quenor.desktop"; }
  std::filesystem::path runtime_dir() const { return root_ / "run"; }

  // Starts `program` from now on in place of the built one (such as a link
  // to it in an install folder of the test's own).
  void use_program(std::filesystem::path program) { program_ = std::move(program); }
  // Starts the program; `env` comes on top of the test's own variables.
  int start(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {});
  // Starts the program with QUENOR_IPC_STDIO=1, its standard input and
  // output on pipes; the pid and the two ends (closed by stop_stdio).
  struct StdioChild {
    int pid = 0;
    int to_client = -1;
    int from_client = -1;
  };
  StdioChild start_stdio(std::map<std::string, std::string> env = {});
  // Sends one line.
  static void send_line(const StdioChild& child, const std::string& line);
  // The next line the program wrote, waiting up to `limit`; empty on time-out.
  static std::string read_line(const StdioChild& child, std::string& buffer,
                               std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Closes the program's input (it exits) and waits; the exit code.
  int stop_stdio(StdioChild& child, std::chrono::seconds limit = std::chrono::seconds(15));

  // Runs a start to its end and returns its exit code.
  int run_to_end(std::vector<std::string> args = {}, std::chrono::seconds limit = std::chrono::seconds(20));
  // SIGTERM, then waits for the exit; the exit code.
  int terminate(int pid, std::chrono::seconds limit = std::chrono::seconds(15));

  std::string app_log() const;
  // The application log's lines that hold `text`, without their time stamp
  // ("WARN [Setup] ...").
  std::vector<std::string> log_lines_with(const std::string& text) const;
  // Waits until the application log holds `text` `count` times.
  bool wait_for_log(const std::string& text, int count = 1,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  bool wait_for_file(const std::filesystem::path& path,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Live processes whose command line names this home (the client's cores).
  std::vector<int> processes_of_home() const;
  // The core's controller socket under the runtime folder.
  std::optional<std::filesystem::path> controller_socket() const;

 private:
  std::vector<std::string> environment(const std::map<std::string, std::string>& extra) const;
  std::filesystem::path root_;
  std::filesystem::path program_ = built_program();
  std::vector<int> started_;
};

// Settings and core template with free mixed, socks and http ports (the
// settings text comes first); the mixed port.
std::uint16_t seed_free_ports(ClientHome& client, const std::string& settings = "");

// Calls and events with a program started by start_stdio, one JSON line each.
class StdioSession {
 public:
  explicit StdioSession(ClientHome::StdioChild& child) : child_(child) {}

  // Sends the call under the next id and returns its answer line (empty on
  // time-out); lines in between are kept.
  std::string call(const std::string& command, const std::string& args = "{}",
                   std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Sends the call under the next id without waiting for it; the id.
  int send(const std::string& command, const std::string& args = "{}");
  // Sends one call per argument object in one write, so the program reads
  // them together; their ids.
  std::vector<int> send_together(const std::string& command, const std::vector<std::string>& args);
  // The answer line of the call sent under `id`: kept or new, empty on
  // time-out; a zero limit looks only at the lines read so far.
  std::string answer(int id, std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The first line, kept or new, that begins with `prefix`; empty on time-out.
  std::string wait_for(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  std::string line(int id, const std::string& command, const std::string& args) const;

  ClientHome::StdioChild& child_;
  std::string buffer_;
  std::vector<std::string> kept_;
  int next_id_ = 1;
};

}  // namespace app_testing
