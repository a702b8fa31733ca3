#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/ip/tcp.hpp>

#include "error/result.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/task.hpp"
#include "startup/instance_record.hpp"

// The local HTTP server of the first instance on 127.0.0.1: hand-over of
// later starts (/commands/visible, /commands/scheme, token required) and the
// PAC file (/commands/pac, open).
namespace server {

// What the server asks of the rest of the client; the core lifecycle and
// window code implement it.
class ServerHooks {
 public:
  virtual ~ServerHooks() = default;
  // pac_file_content of the committed settings; nothing while unset.
  virtual runtime::Task<std::optional<std::string>> pac_file_content() = 0;
  // The mixed proxy port in effect.
  virtual runtime::Task<std::uint16_t> current_mixed_port() = 0;
  // Brings the main window back, leaving lightweight mode first; called on
  // a blocking thread, does nothing before the application handle is set.
  virtual void restore_window() = 0;
  // Opens a deep link; runs as a task of its own.
  virtual runtime::Task<void> resolve_scheme(std::string param) = 0;
};

// The two gates the routes read once per request.
struct ServerFlags {
  std::atomic<bool> app_ready{false};
  std::atomic<bool> pac_active{false};
};

// Sent (or dropped) to end a server: it stops accepting and lets the
// connections in progress finish.
using ShutdownSignal = std::monostate;

// Runs a server on the listener as a detached task of the current runtime.
// `flags` must outlive it.
void serve_embedded(boost::asio::ip::tcp::acceptor listener, std::string token, const ServerFlags& flags,
                    std::shared_ptr<ServerHooks> hooks, runtime::oneshot::Receiver<ShutdownSignal> shutdown);

// The longest request head the server reads, request line included. A deep
// link comes as the query of the request line: the longest a Windows command
// line carries is 32,767 UTF-16 units, each up to three UTF-8 bytes and each
// byte form-encoded as three characters; the headers beside it are small.
// A longer head, or one header field of 64 KiB or more, is answered 431.
inline constexpr std::uint32_t kRequestHeaderLimit = 32767 * 9 + 8 * 1024;

// The default PAC file; "%mixed-port%" stands for the mixed port in effect.
inline constexpr std::string_view kDefaultPacText =
    "function FindProxyForURL(url, host) {\n"
    "  return \"PROXY 127.0.0.1:%mixed-port%; SOCKS5 127.0.0.1:%mixed-port%; DIRECT;\";\n"
    "}\n";

// Logs the hand-over and asks the hooks to bring the window back.
void restore_from_secondary(ServerHooks& hooks);

// The process's server, started by the single-instance guard with the port
// it reserved and the record it wrote. A second start in one process shuts
// down at once.
void start_embedded_server(boost::asio::ip::tcp::acceptor listener, const InstanceRecord& record,
                           std::shared_ptr<ServerHooks> hooks);
// Signals the process's server to stop; later calls only log.
void shutdown_embedded_server();

// The port reserved by the guard, or "embedded server port is not initialized".
Result<std::uint16_t> embedded_server_port();
// Keeps the first port stored in the process.
void store_embedded_server_port(std::uint16_t port);

void mark_app_ready();
void set_pac_active(bool active);
// Logs an error when the guard reserved no port.
void embed_server();

}  // namespace server
