#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/value.hpp>

#include "mihomo_standin/tests/core_process.hpp"
#include "mihomo-control/client/commands.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/runtime.hpp"
#include "runtime/testing/eventually.hpp"

// Test support: the stand-in core on a temporary home, serving the control
// API on the pipe's socket and on TCP with a secret, and a client for it.
namespace mihomo_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr const char* kPipeName = "\\\\.\\pipe\\kestrin-mihomo-sidecar-test";
inline constexpr const char* kSecret = "s3cret key&+";

// One request as the core received it.
struct LoggedRequest {
  std::string method;
  std::string path;
  std::string query;
  std::string body;
  std::map<std::string, std::string> headers;
};

class Core {
 public:
  // `faults`: the core's fault rules (a JSON array of routes);
  // `origin_port`: where the URLTest group tests; `mixed_port`: the core's
  // proxy port (0: none).
  explicit Core(const std::string& faults = "[]", unsigned short origin_port = 1, unsigned short mixed_port = 0);

  unsigned short port() const { return port_; }
  const standin_test::TempDir& home() const { return home_; }
  std::vector<LoggedRequest> requests() const;
  // The requests logged since `mark` (a count of requests()).
  std::vector<LoggedRequest> requests_since(std::size_t mark) const;

 private:
  standin_test::TempDir home_;
  unsigned short port_;
  fs::path request_log_;
  std::unique_ptr<standin_test::CoreProcess> process_;
};

// Collects what a stream hands the front end.
class MessageSink {
 public:
  mihomo::MessageChannel channel();
  mihomo::ChannelResolver resolver();
  // Waits until `count` messages came (or the limit passed) and returns them all.
  std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds limit = 5000ms);
  std::vector<std::string> messages();
  // The front end went away: later deliveries fail.
  void drop();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> messages;
    bool dropped = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A runtime and a client; the runtime is the process's global one, as the
// command layer expects.
class Client {
 public:
  explicit Client(mihomo::MihomoConfig config);
  ~Client();

  mihomo::Mihomo& mihomo() { return *mihomo_; }
  const std::shared_ptr<mihomo::Mihomo>& shared() { return mihomo_; }

  template <class T>
  T run(runtime::Task<T> task) {
    return runtime_.handle().block_on(std::move(task));
  }
  // A command through the dispatcher, waited for.
  mihomo::CommandReply call(const std::string& name, boost::json::value args = boost::json::object{},
                            const mihomo::ChannelResolver& channels = {});

 private:
  runtime::Runtime runtime_;
  std::shared_ptr<mihomo::Mihomo> mihomo_;
};

mihomo::MihomoConfig pipe_config();
mihomo::MihomoConfig tcp_config(unsigned short port, std::optional<std::string> secret = kSecret);

// Polls until the condition holds or two seconds pass.
template <class F>
bool eventually(F condition) {
  return runtime::testing::holds_within(std::chrono::seconds(2), std::move(condition));
}

// A WebSocket server on loopback that plays a script to its one client.
class WsPeer {
 public:
  struct Frame {
    enum class Kind { Text, Binary, Ping };
    std::string data;
    Kind kind = Kind::Text;
  };
  // After the frames: read and answer the client's Close frame, break the
  // connection, or close it with a Close frame of the peer's own.
  enum class After { ReadAndAnswer, Break, Close };

  WsPeer(std::vector<Frame> frames, After after);
  ~WsPeer();

  unsigned short port() const { return port_; }
  // The Close frame's code and reason, once one came.
  std::optional<std::pair<int, std::string>> close_received();
  std::string target();

 private:
  void serve();

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<Frame> frames_;
  After after_;
  unsigned short port_ = 0;
  std::mutex mutex_;
  std::optional<std::pair<int, std::string>> close_;
  std::string target_;
  std::thread thread_;
};

}  // namespace mihomo_test
