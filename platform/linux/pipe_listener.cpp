/*
 * Serves a named pipe as a Unix domain stream socket bound to a filesystem path. Creation runs in
 * a fixed order: the name becomes a path, an endpoint left at that path is probed and cleared, and
 * then the socket is opened, bound, made owner-only and only after that set to listen. Accepting
 * loops until a peer passes the credential check; closing or destroying the listener closes the
 * socket and removes the path. The device and inode noted after the bind tie that removal to the
 * endpoint this listener made.
 */
#include "platform/pipe_listener.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "platform/linux/local_socket.hpp"
#include "platform/linux/os_error.hpp"
#include "platform/pipe_name.hpp"
#include "platform/system_error.hpp"

namespace platform {
namespace asio = boost::asio;
using asio::local::stream_protocol;
namespace fs = std::filesystem;

namespace {

Error access_denied(std::string message) { return Error(std::move(message)).with(SystemError{kErrorAccessDenied}); }

// Like a first pipe instance on Windows: a live server keeps its name, and an
// endpoint left behind by a server that died is cleared away.
Status claim_endpoint(const fs::path& path, std::string_view pipe_name) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link at the path is judged as itself and fails the
  // socket test below instead of leading the probe elsewhere.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return linux_impl::os_error(errno, fmt::format("failed to inspect {}", path.string()));
  }
  if (!S_ISSOCK(st.st_mode)) {
    return access_denied(fmt::format("{} is in the way of pipe {}", path.string(), pipe_name));
  }
  auto attempt = linux_impl::try_connect_local(path);
  // EAGAIN on a Unix socket means that the backlog is full: a server is there but busy, so it
  // counts as live just like a successful connect.
  if (attempt.fd >= 0 || attempt.error == EAGAIN) {
    if (attempt.fd >= 0) ::close(attempt.fd);
    return access_denied(fmt::format("pipe {} already has a server", pipe_name));
  }
  // ECONNREFUSED is the one error that leads on to the unlink; any other ends the claim and leaves
  // the path as it was.
  if (attempt.error != ECONNREFUSED) {
    return linux_impl::os_error(attempt.error, fmt::format("failed to probe pipe {}", pipe_name));
  }
  // The path may have vanished since the lstat; a free name is the wanted result, so ENOENT counts
  // as success.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return linux_impl::os_error(errno, fmt::format("failed to remove stale {}", path.string()));
  }
  return {};
}

}  // namespace

struct PipeListener::Impl {
  explicit Impl(const asio::any_io_executor& executor) : acceptor(executor) {}

  // Removes the endpoint only while it is still the one this listener bound:
  // a later server may have replaced it.
  void remove_endpoint() {
    if (!bound) return;
    // Cleared before the unlink, so a second call, such as the destructor's after close(), returns
    // at once.
    bound = false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) {
      ::unlink(path.c_str());
    }
  }

  Status listen();

  void shut() {
    boost::system::error_code ec;
    // The error-code overload does not throw on a failed close, which matters because this also
    // runs in the destructor and in the noexcept move assignment.
    acceptor.close(ec);
    remove_endpoint();
  }

  stream_protocol::acceptor acceptor;
  fs::path path;
  dev_t device = 0;
  ino_t inode = 0;
  bool bound = false;
};

Status PipeListener::Impl::listen() {
  boost::system::error_code ec;
  // Reads ec at the time of the call, so each step must leave its error there first; the chmod
  // step copies errno into ec for that reason.
  auto fail = [&](std::string_view step) {
    return linux_impl::os_error(ec.value(), fmt::format("failed to {} {}", step, path.string()));
  };
  acceptor.open(stream_protocol(), ec);
  if (ec) return fail("open");
  acceptor.bind(stream_protocol::endpoint(path.native()), ec);
  // bind creates the socket file and refuses a path that exists, so a server that bound after
  // claim_endpoint looked is reported as access denied, like one found by the probe.
  if (ec == boost::system::errc::address_in_use) {
    return access_denied(fmt::format("{} was taken by another server", path.string()));
  }
  if (ec) return fail("bind");
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    device = st.st_dev;
    inode = st.st_ino;
    bound = true;
  }
  // Connections are refused until listen, so nobody gets in before this.
  if (::chmod(path.c_str(), 0600) != 0) {
    ec.assign(errno, boost::system::system_category());
    return fail("make private");
  }
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen on");
  return {};
}

PipeListener::PipeListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeListener::PipeListener(PipeListener&&) noexcept = default;

PipeListener& PipeListener::operator=(PipeListener&& other) noexcept {
  if (this != &other) {
    // Destroying an Impl does not remove its path, so the old endpoint is shut before the pointer
    // is replaced.
    if (impl_) impl_->shut();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

PipeListener::~PipeListener() {
  if (impl_) impl_->shut();
}

Result<PipeListener> PipeListener::create(const asio::any_io_executor& executor, std::string_view pipe_name) {
  QN_TRY(auto path, pipe_path(pipe_name));
  QN_CHECK(claim_endpoint(path, pipe_name));
  auto impl = std::make_unique<Impl>(executor);
  impl->path = std::move(path);
  if (auto status = impl->listen(); !status.ok()) {
    // A step after the bind may have failed, and then the new endpoint must be removed again.
    impl->shut();
    return std::move(status).error().context(fmt::format("failed to create pipe {}", pipe_name));
  }
  return PipeListener(std::move(impl));
}

asio::awaitable<Result<PipeConnection>> PipeListener::accept() {
  // Read once at the start, so moving the listener during the wait does no harm; the Impl itself
  // must live until the coroutine ends.
  Impl* impl = impl_.get();
  for (;;) {
    auto [ec, socket] = co_await impl->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      co_return linux_impl::os_error(ec.value(), fmt::format("failed to accept on {}", impl->path.string()));
    }
    // Only the process user and root can reach the endpoint at all; the
    // kernel's word on the connection is checked as well, and a stranger is
    // dropped without an answer.
    auto peer = linux_impl::peer_credentials(socket.native_handle());
    if (!peer.ok() || !linux_impl::is_trusted_peer(*peer)) continue;
    co_return PipeConnection{std::move(socket), linux_impl::pipe_peer(*peer)};
  }
}

void PipeListener::close() { impl_->shut(); }

const fs::path& PipeListener::path() const { return impl_->path; }

}  // namespace platform
