#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#ifdef _WIN32
#include <boost/asio/windows/stream_handle.hpp>
#else
#include <boost/asio/local/stream_protocol.hpp>
#endif

#include "asio/testing/free_port.hpp"

// Test helpers: the stand-in core as a real child process in a temporary
// home, and a small blocking HTTP/WebSocket client for its control API.
namespace standin_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const std::string& text) const;

 private:
  fs::path path_;
};

struct Exit {
  int code = -1;
  std::string output;  // stdout
};

// The curl program the proxy tests drive the mixed port with: the system's
// own (Windows ships curl.exe in System32 since 1803). Empty when there is
// none, as in a Wine prefix.
std::string curl_program();

// Runs the program to its end (for -t and -v).
Exit run_to_exit(const std::string& program, const std::vector<std::string>& args);

struct HttpReply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
};

// Where a request goes: a Unix socket path (on Windows the controller's pipe
// name), or 127.0.0.1:port.
struct Endpoint {
  fs::path socket;
  unsigned short port = 0;
};

// A connection to the endpoint's local side (its socket or pipe).
#ifdef _WIN32
using LocalStream = boost::asio::windows::stream_handle;
#else
using LocalStream = boost::asio::local::stream_protocol::socket;
#endif
LocalStream connect_local(boost::asio::io_context& io, const Endpoint& endpoint);

HttpReply http(const Endpoint& endpoint, const std::string& method, const std::string& target,
               const std::string& body = "", const std::map<std::string, std::string>& headers = {});

// Opens a WebSocket and reads `count` text messages with the time each came.
struct WsMessage {
  std::string text;
  std::chrono::steady_clock::time_point at;
};
std::vector<WsMessage> websocket_messages(const Endpoint& endpoint, const std::string& target, int count);

using asio_testing::free_port;

class CoreProcess {
 public:
  // Starts the core with `-d home -f config -ext-ctl-unix home/ctl.sock` (on
  // Windows `-ext-ctl-pipe \\.\pipe\<home's name>`) plus `extra` arguments,
  // and waits until GET /version answers there.
  CoreProcess(const TempDir& home, const fs::path& config, std::vector<std::string> extra = {},
              std::map<std::string, std::string> env = {}, const std::string& program = STANDIN_CORE);
  ~CoreProcess();

  Endpoint socket() const { return {socket_path_, 0}; }
  std::string output() const;  // stdout so far
  pid_t pid() const { return pid_; }
  // Time from spawn to the first answer of GET /version.
  std::chrono::microseconds ready_after() const { return ready_after_; }
  // SIGTERM; the exit code. Windows has no such signal: the core and what it
  // started are terminated, as the client's job object does.
  int stop();

 private:
  void launch(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env);
  bool ended();  // reaps the process when it has ended

  pid_t pid_ = -1;
#ifdef _WIN32
  void* job_ = nullptr;  // kill on close: a test that dies leaves no core behind
  void* process_ = nullptr;
#endif
  fs::path socket_path_;
  fs::path output_path_;
  std::chrono::microseconds ready_after_{};
};

}  // namespace standin_test
