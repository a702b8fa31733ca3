/*
 * Serves a Windows named pipe to Asio coroutines by keeping an unconnected instance ready in
 * Impl::pending. listen() has to succeed before accept(), because it stores the name and security
 * descriptor that add_instance() reuses for later instances. accept() waits on the pending
 * instance, moves it out to the caller and creates its successor. close() sets a flag and closes
 * the pending instance, so a wait in progress ends with operation_aborted.
 */
#include "mihomo_standin/pipe_listen.hpp"

#ifdef _WIN32

#include <windows.h>
#include <sddl.h>

#include <cstdlib>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>

namespace standin {
namespace asio = boost::asio;
using asio::windows::stream_handle;

namespace {

constexpr DWORD kBufferBytes = 256 * 1024;
constexpr const char* kDefaultSddl = "D:PAI(A;OICI;GWGR;;;BU)(A;OICI;GWGR;;;SY)";
constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

boost::system::error_code last_error() {
  return {static_cast<int>(::GetLastError()), asio::error::get_system_category()};
}

std::wstring widen(const std::string& text) {
  // The first call only measures and the second fills the buffer. The length is passed explicitly,
  // so no terminator is counted or written, and empty text gives an empty string.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

auto wait_for_client(stream_handle& pipe) {
  constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
  return asio::async_initiate<decltype(kTuple), void(boost::system::error_code, std::size_t)>(
      [&pipe](auto handler) {
        asio::windows::overlapped_ptr op(pipe.get_executor(), std::move(handler));
        BOOL done = ::ConnectNamedPipe(pipe.native_handle(), op.get());
        // Read at once, before another system call can overwrite the thread's error value.
        DWORD error = ::GetLastError();
        // A client may connect between CreateNamedPipeW and this call. Windows then reports
        // ERROR_PIPE_CONNECTED and queues no completion, so the handler has to be completed by
        // hand or the coroutine would wait forever.
        if (!done && error == ERROR_PIPE_CONNECTED) {
          op.complete(boost::system::error_code{}, 0);
        } else if (!done && error != ERROR_IO_PENDING) {
          op.complete(boost::system::error_code(static_cast<int>(error), asio::error::get_system_category()), 0);
        } else {
          // The system now holds the OVERLAPPED until the connect finishes. Without the release,
          // op's destructor would free it while still in use.
          op.release();
        }
      },
      kTuple);
}

}  // namespace

struct PipeAcceptor::Impl {
  explicit Impl(const asio::any_io_executor& executor) : executor(executor) {}
  ~Impl() {
    shut();
    if (descriptor) ::LocalFree(descriptor);
  }

  boost::system::error_code add_instance() {
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    HANDLE handle = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                       kBufferBytes, kBufferBytes, 0, &attributes);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    pending.emplace(executor);
    boost::system::error_code ec;
    pending->assign(handle, ec);
    // A failed assign leaves the handle unowned, so it is closed here, and pending is emptied so
    // that accept() tries again.
    if (ec) {
      ::CloseHandle(handle);
      pending.reset();
    }
    return ec;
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
  std::wstring name;
  // Allocated by the SDDL conversion in listen(), hence freed with LocalFree.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::optional<stream_handle> pending;  // the instance the next client meets
  bool closed = false;
};

PipeAcceptor::PipeAcceptor(const asio::any_io_executor& executor) : impl_(std::make_unique<Impl>(executor)) {}
PipeAcceptor::~PipeAcceptor() = default;

boost::system::error_code PipeAcceptor::listen(const std::string& name) {
  // The bare prefix is refused too, since it names no pipe.
  if (name.rfind(kPipePrefix, 0) != 0 || name.size() == kPipePrefix.size()) return asio::error::invalid_argument;
  const char* sddl = std::getenv("LISTEN_NAMEDPIPE_SDDL");
  std::wstring text = widen(sddl && *sddl ? sddl : kDefaultSddl);
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &impl_->descriptor,
                                                              nullptr)) {
    return last_error();
  }
  impl_->name = widen(name);
  return impl_->add_instance();
}

asio::awaitable<std::pair<boost::system::error_code, stream_handle>> PipeAcceptor::accept() {
  Impl* impl = impl_.get();
  if (impl->closed)
    co_return std::pair{boost::system::error_code(asio::error::operation_aborted), stream_handle(impl->executor)};
  // Empty when creating the successor failed at the end of the previous accept(). That error was
  // dropped there, so it surfaces here if the retry fails as well.
  if (!impl->pending) {
    if (auto ec = impl->add_instance()) co_return std::pair{ec, stream_handle(impl->executor)};
  }
  auto [ec, ignored] = co_await wait_for_client(*impl->pending);
  // Checked again after the suspension: shut() may have run meanwhile and emptied pending, which
  // the next line dereferences.
  if (impl->closed)
    co_return std::pair{boost::system::error_code(asio::error::operation_aborted), stream_handle(impl->executor)};
  stream_handle client = std::move(*impl->pending);
  impl->pending.reset();
  // The next instance is up before this one is served, so a client never
  // finds the name without a server.
  (void)impl->add_instance();
  co_return std::pair{ec, std::move(client)};
}

void PipeAcceptor::close() { impl_->shut(); }

}  // namespace standin

#endif
