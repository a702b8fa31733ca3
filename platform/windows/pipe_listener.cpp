#include "platform/pipe_listener.hpp"

#include <windows.h>

#include <exception>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>
#include <fmt/format.h>

#include "platform/identity.hpp"
#include "platform/pipe_name.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/sid.hpp"
#include "platform/windows/token.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr DWORD kBufferBytes = 64 * 1024;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Only the process user and the system may open an instance at all.
Result<windows_impl::LocalDescriptor> private_pipe_descriptor() {
  QN_TRY(std::string user, process_user_sid());
  return windows_impl::descriptor_from_sddl(fmt::format("D:P(A;;GA;;;{})(A;;GA;;;SY)", user));
}

// Waits, overlapped, for a client to open the instance.
auto wait_for_client(PipeStream& pipe) {
  return asio::async_initiate<decltype(kTuple), void(boost::system::error_code, std::size_t)>(
      [&pipe](auto handler) {
        asio::windows::overlapped_ptr op(pipe.get_executor(), std::move(handler));
        BOOL done = ::ConnectNamedPipe(pipe.native_handle(), op.get());
        DWORD error = ::GetLastError();
        if (!done && error == ERROR_PIPE_CONNECTED) {
          op.complete(boost::system::error_code{}, 0);
        } else if (!done && error != ERROR_IO_PENDING) {
          op.complete(boost::system::error_code(static_cast<int>(error), asio::error::get_system_category()), 0);
        } else {
          op.release();
        }
      },
      kTuple);
}

// The client's user, read from its own token while the server identifies as
// it (the client allows that much), or else from its process's token.
Result<std::string> client_user_sid(HANDLE pipe, DWORD pid) {
  if (::ImpersonateNamedPipeClient(pipe)) {
    HANDLE raw = nullptr;
    BOOL opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &raw);
    // Acting as someone else past this point would be a hole; a thread that
    // cannot stop is ended.
    if (!::RevertToSelf()) std::terminate();
    if (opened) {
      windows_impl::Handle token(raw);
      return windows_impl::token_user_sid(token.get());
    }
  }
  return windows_impl::process_id_user_sid(pid);
}

}  // namespace

struct PipeListener::Impl {
  Impl(const asio::any_io_executor& executor, fs::path path, windows_impl::LocalDescriptor descriptor)
      : executor(executor), path(std::move(path)), descriptor(std::move(descriptor)) {}

  // A new instance of the pipe; the first one claims the name, so a second
  // server of the same name fails with ERROR_ACCESS_DENIED.
  Status add_instance(bool first) {
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    DWORD mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    HANDLE handle = ::CreateNamedPipeW(path.c_str(), mode,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                       PIPE_UNLIMITED_INSTANCES, kBufferBytes, kBufferBytes, 0, &attributes);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD error = ::GetLastError();
      if (first && error == ERROR_ACCESS_DENIED) {
        return Error(fmt::format("pipe {} already has a server", path.string())).with(SystemError{kErrorAccessDenied});
      }
      return windows_impl::win_error(error, fmt::format("failed to create an instance of {}", path.string()));
    }
    pending.emplace(executor);
    boost::system::error_code ec;
    pending->assign(handle, ec);
    if (ec) {
      ::CloseHandle(handle);
      pending.reset();
      return windows_impl::win_error(static_cast<std::uint32_t>(ec.value()),
                                     fmt::format("failed to use an instance of {}", path.string()));
    }
    return {};
  }

  void shut() {
    closed = true;
    if (pending) {
      boost::system::error_code ignored;
      pending->close(ignored);
      pending.reset();
    }
  }

  asio::any_io_executor executor;
  fs::path path;
  windows_impl::LocalDescriptor descriptor;
  std::optional<PipeStream> pending;  // the instance waiting for the next client
  bool closed = false;
};

PipeListener::PipeListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeListener::PipeListener(PipeListener&&) noexcept = default;

PipeListener& PipeListener::operator=(PipeListener&& other) noexcept {
  if (this != &other) {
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
  auto descriptor = private_pipe_descriptor();
  if (!descriptor.ok())
    return std::move(descriptor).error().context(fmt::format("failed to create pipe {}", pipe_name));
  auto impl = std::make_unique<Impl>(executor, std::move(path), std::move(*descriptor));
  if (auto status = impl->add_instance(true); !status.ok()) {
    return std::move(status).error().context(fmt::format("failed to create pipe {}", pipe_name));
  }
  return PipeListener(std::move(impl));
}

asio::awaitable<Result<PipeConnection>> PipeListener::accept() {
  Impl* impl = impl_.get();
  for (;;) {
    if (impl->closed) co_return Error(fmt::format("pipe {} is closed", impl->path.string()));
    if (!impl->pending) QN_CO_CHECK(impl->add_instance(false));
    auto [ec, ignored] = co_await wait_for_client(*impl->pending);
    if (ec) {
      co_return windows_impl::win_error(static_cast<std::uint32_t>(ec.value()),
                                        fmt::format("failed to accept on {}", impl->path.string()));
    }
    PipeStream stream = std::move(*impl->pending);
    impl->pending.reset();
    // The next instance is there before this one is handed out, so the name
    // is never without a server a client could meet (or another could take).
    (void)impl->add_instance(false);
    // The descriptor already keeps strangers out; the client's own token is
    // checked as well, and anyone else is dropped without an answer.
    ULONG pid = 0;
    if (!::GetNamedPipeClientProcessId(stream.native_handle(), &pid) || pid == 0) continue;
    auto sid = client_user_sid(stream.native_handle(), pid);
    if (!sid.ok()) continue;
    auto trusted = windows_impl::is_trusted_sid(*sid);
    if (!trusted.ok() || !*trusted) continue;
    co_return PipeConnection{std::move(stream), PipePeer{static_cast<std::uint32_t>(pid), std::move(*sid)}};
  }
}

void PipeListener::close() { impl_->shut(); }

const fs::path& PipeListener::path() const { return impl_->path; }

}  // namespace platform
