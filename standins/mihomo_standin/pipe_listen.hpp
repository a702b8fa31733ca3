#pragma once

#ifdef _WIN32

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/windows/stream_handle.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/system/error_code.hpp>

namespace standin {

// The controller's named pipe as the core serves it: byte mode, 256 KiB
// buffers, any number of instances, the security descriptor from
// LISTEN_NAMEDPIPE_SDDL or the core's default (read and write for Built-in
// Users and LocalSystem). No peer check: the descriptor is the only gate.
class PipeAcceptor {
 public:
  explicit PipeAcceptor(const boost::asio::any_io_executor& executor);
  ~PipeAcceptor();

  // Claims the name with a first instance; the name must start with \\.\pipe\.
  boost::system::error_code listen(const std::string& name);
  // The next connected client; fails once closed.
  boost::asio::awaitable<std::pair<boost::system::error_code, boost::asio::windows::stream_handle>> accept();
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace standin

namespace boost::asio::windows {

// A WebSocket over a pipe closes its transport as it would a socket's: the
// pipe has no half-close, so teardown is closing it (found by
// argument-dependent lookup).
inline void beast_close_socket(basic_stream_handle<>& pipe) {
  boost::system::error_code ignored;
  pipe.close(ignored);
}

inline void teardown(boost::beast::role_type, basic_stream_handle<>& pipe, boost::system::error_code& ec) {
  pipe.close(ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type, basic_stream_handle<>& pipe, TeardownHandler&& handler) {
  boost::system::error_code ec;
  pipe.close(ec);
  boost::asio::post(pipe.get_executor(), boost::beast::bind_front_handler(std::forward<TeardownHandler>(handler), ec));
}

}  // namespace boost::asio::windows

#endif
