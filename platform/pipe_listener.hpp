#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "error/result.hpp"
#include "platform/pipe_stream.hpp"

namespace platform {

// An accepted connection with the identity of the client behind it.
struct PipeConnection {
  PipeStream stream;
  PipePeer peer;
};

// The server side of a named pipe. Only the process user and the system
// (root) may connect: the endpoint is private to the user (socket 0600 in the
// 0700 runtime folder) and every accepted peer is checked again through the
// kernel's credentials of the connection; other peers are dropped unanswered.
class PipeListener {
 public:
  // Creates the endpoint. Fails with kErrorAccessDenied when another server
  // already serves the name (a stale endpoint of a dead server is replaced).
  static Result<PipeListener> create(const boost::asio::any_io_executor& executor, std::string_view pipe_name);

  PipeListener(PipeListener&&) noexcept;
  PipeListener& operator=(PipeListener&&) noexcept;
  ~PipeListener();  // closes and removes the endpoint

  // Waits for the next admitted client. Fails when the listener is closed.
  boost::asio::awaitable<Result<PipeConnection>> accept();

  // Stops listening; a pending accept fails.
  void close();

  const std::filesystem::path& path() const;

 private:
  struct Impl;
  explicit PipeListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
