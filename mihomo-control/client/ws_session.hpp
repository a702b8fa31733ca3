#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "error/result.hpp"
#include "mihomo-control/client/stream_messages.hpp"
#include "mihomo-control/client/ws_socket.hpp"
#include "runtime/mutex.hpp"
#include "runtime/task.hpp"

namespace mihomo {

using WsStream = boost::beast::websocket::stream<WsSocket>;
using StreamStrand = boost::asio::strand<boost::asio::any_io_executor>;

// One open WebSocket to the core. Its socket lives on a strand of its own;
// the reader and the one writer (the Close frame) run their operations
// there, so reading never waits for writing. The connection closes when the
// last holder lets go.
class WsSession {
 public:
  WsSession(StreamStrand strand, std::unique_ptr<WsStream> ws);
  ~WsSession();
  WsSession(const WsSession&) = delete;
  WsSession& operator=(const WsSession&) = delete;

  // The next message, a Close frame or a read failure.
  runtime::Task<WsItem> read();
  // Starts the closing handshake with the given code and reason; does not
  // wait for the core's answer.
  runtime::Task<Status> send_close(std::uint16_t code, std::string reason);

 private:
  runtime::Task<WsItem> read_on_strand();
  runtime::Task<Status> close_on_strand(std::uint16_t code, std::string reason);

  StreamStrand strand_;
  std::unique_ptr<WsStream> ws_;
  std::atomic<bool> close_sent_{false};
};

// The write half as the stream registry holds it, behind its own async mutex.
struct StreamWriter {
  std::shared_ptr<WsSession> session;
  runtime::Mutex lock;
};

// Where a stream connects: TCP host and port, or the controller pipe.
struct WsEndpoint {
  std::optional<std::string> pipe_name;
  std::string host;
  std::uint16_t port = 0;
  std::string host_header;
  std::string target;  // path and query
};

// Connects and runs the client handshake within `limit`, on a new strand of
// `executor`. Failures: the pipe's failure as the caller maps it (payload
// PipeConnectFailure) or the WebSocket layer's text.
struct PipeConnectFailure {
  std::string pipe_name;
  std::string system_error;
};
runtime::Task<Result<std::shared_ptr<WsSession>>> connect_ws(boost::asio::any_io_executor executor, WsEndpoint endpoint,
                                                             std::chrono::nanoseconds limit);

}  // namespace mihomo
