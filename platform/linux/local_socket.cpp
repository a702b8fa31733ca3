#include "platform/linux/local_socket.hpp"

#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/linux/unix_sid.hpp"

namespace platform::linux_impl {

ConnectAttempt try_connect_local(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& native = path.native();
  if (native.size() >= sizeof(address.sun_path)) return {-1, ENAMETOOLONG};
  std::memcpy(address.sun_path, native.c_str(), native.size() + 1);

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, errno};
  // A Unix stream connect completes at once or fails at once; with a full
  // backlog the non-blocking form answers EAGAIN instead of waiting.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    int error = errno;
    ::close(fd);
    return {-1, error};
  }
  return {fd, 0};
}

Result<ucred> peer_credentials(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return os_error(errno, "failed to read the peer's credentials");
  }
  return peer;
}

bool is_trusted_peer(const ucred& peer) { return peer.uid == geteuid() || peer.uid == 0; }

PipePeer pipe_peer(const ucred& peer) {
  return PipePeer{static_cast<std::uint32_t>(peer.pid), unix_user_sid(peer.uid)};
}

Result<PipeStream> adopt_connected(const boost::asio::any_io_executor& executor, int fd, std::string_view pipe_name) {
  PipeStream stream(executor);
  boost::system::error_code ec;
  stream.assign(boost::asio::local::stream_protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return os_error(ec.value(), fmt::format("failed to connect to pipe {}", pipe_name));
  }
  return stream;
}

}  // namespace platform::linux_impl
