/*
 * Keeps one probed pipe client for the process and sends the service's requests through it. Each
 * request first calls acquire_client, which returns the cached client if it belongs to the calling
 * runtime and otherwise builds and probes a new one. The slot itself holds the client only weakly;
 * a task spawned on the runtime owns it through KeepAlive, so the cache ends with that runtime.
 * send_request empties the slot after a transport failure, and set_config empties it when the
 * settings change. The slot's mutex guards all of this but is not held while an ordinary request
 * is under way.
 */
#include "service-ipc/client.hpp"

#include <cstdint>
#include <mutex>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/mutex.hpp"
#include "service-ipc/pipe_server_check.hpp"

namespace tarnwell_service_ipc::client {
namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace {

constexpr std::string_view kLogModule = "tarnwell_service_ipc::client";
constexpr std::string_view kLogTarget = "tarnwell_service_ipc::client";

// The keep-alive task's hold on its client. Aborting drops the reference at
// once, from any runtime; the task itself ends with its runtime, which also
// marks it finished.
class KeepAlive {
 public:
  explicit KeepAlive(std::shared_ptr<ServiceClient> client) : client_(std::move(client)) {}
  // May run more than once, from the slot and from the ending task; later calls change nothing.
  void abort() {
    std::lock_guard guard(lock_);
    client_.reset();
    finished_ = true;
  }
  bool finished() const {
    std::lock_guard guard(lock_);
    return finished_;
  }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<ServiceClient> client_;
  bool finished_ = false;
};

// The one cached client of the process.
struct ClientSlot {
  // Guards the fields below, so it must be held around empty() too.
  runtime::Mutex lock;
  // Zero stands for no runtime.
  std::uintptr_t runtime_id = 0;
  // Weak, so that an ended runtime's client goes away once its last caller lets go of it.
  std::weak_ptr<ServiceClient> client;
  std::shared_ptr<KeepAlive> keep_alive;
  // Survives empty(), so a client built after a failure uses the same settings.
  std::optional<IpcConfig> settings;

  void empty() {
    if (keep_alive) keep_alive->abort();
    keep_alive.reset();
    client.reset();
    runtime_id = 0;
  }

  // Never destroyed, so tasks still running while the process exits can go on using it.
  static ClientSlot& global() {
    static ClientSlot* slot = new ClientSlot();
    return *slot;
  }
};

// Whole seconds print as seconds and the rest as milliseconds, cut off below that: 1 s gives "1s",
// 1500 ms gives "1500ms".
std::string duration_text(std::chrono::nanoseconds d) {
  if (d % std::chrono::seconds(1) == std::chrono::nanoseconds(0)) {
    return fmt::format("{}s", std::chrono::duration_cast<std::chrono::seconds>(d).count());
  }
  return fmt::format("{}ms", std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The address of the execution context serves as the runtime's identity. A later runtime may get
// the same address, which is why acquire_client also asks whether the keep-alive has finished.
runtime::Task<std::uintptr_t> current_runtime_id() {
  auto executor = co_await asio::this_coro::executor;
  co_return reinterpret_cast<std::uintptr_t>(&executor.context());
}

// Holds the client for as long as its runtime runs (or until aborted).
runtime::Task<void> keep_alive(std::shared_ptr<KeepAlive> hold) {
  // The destructor runs both when the coroutine returns and when a stopping runtime destroys its
  // suspended frame, so the client is dropped either way.
  struct EndWithRuntime {
    std::shared_ptr<KeepAlive> hold;
    ~EndWithRuntime() { hold->abort(); }
  } end{std::move(hold)};
  // This timer never expires in practice; the wait ends by cancellation, which redirect_error
  // turns into an error code instead of an exception.
  asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  boost::system::error_code ec;
  co_await forever.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

platform::HttpRequest build(IpcMethod method, std::string_view path) {
  platform::HttpRequest request;
  request.method_string(method_text(method));
  request.target(path);
  return request;
}

void attach_json(platform::HttpRequest& request, std::string body) {
  request.set(http::field::content_type, "application/json");
  request.body() = std::move(body);
}

runtime::Task<Result<std::shared_ptr<ServiceClient>>> build_and_probe(const IpcConfig& config) {
  QN_LOG_TARGET(logging::Level::Debug, kLogTarget, "Connecting to IPC at {}", kServicePipe);
  QN_LOG_TARGET(logging::Level::Debug, kLogTarget, "Using config: {}", debug_text(config));
  platform::PipeHttpOptions options;
  options.attempt_timeout = config.default_timeout;
  options.max_attempts = config.max_retries;
  options.retry_delay = config.retry_delay;
  options.check_server = execution::verify_service_pipe_server;
  // A service whose process has ended answers no later attempt either: the
  // start-up settings would otherwise keep a request (a quit's core stop
  // among them) trying for some ten seconds.
  options.server_ended = execution::service_pipe_ended;
  QN_CO_TRY(auto transport,
            platform::PipeHttpClient::create(co_await asio::this_coro::executor, std::string(kServicePipe), options));
  // The probe counts as passed once a reply arrives; its status and body are not looked at here.
  auto probe = build(IpcMethod::Get, route_of(IpcCommand::Magic).path);
  probe.set(kMagicHeader, kMagicValue);
  auto answered = co_await transport->send(std::move(probe), std::nullopt);
  if (!answered.ok()) {
    std::string text = answered.error().chain();
    QN_LOG_TARGET(logging::Level::Warn, kLogTarget, "Failed to connect to IPC server: {}", text);
    co_return Error(fmt::format("Failed to connect to IPC server: {}", text));
  }
  co_return std::make_shared<ServiceClient>(ServiceClient{std::move(transport)});
}

}  // namespace

std::string debug_text(const IpcConfig& config) {
  return fmt::format("IpcConfig {{ default_timeout: {}, max_retries: {}, retry_delay: {} }}",
                     duration_text(config.default_timeout), config.max_retries, duration_text(config.retry_delay));
}

// Callers already holding the old client keep it for their requests; the next acquire_client
// builds one with the new settings.
runtime::Task<void> set_config(IpcConfig config) {
  ClientSlot& slot = ClientSlot::global();
  auto guard = co_await slot.lock.lock();
  slot.empty();
  slot.settings = config;
}

runtime::Task<Result<std::shared_ptr<ServiceClient>>> acquire_client() {
  const std::uintptr_t id = co_await current_runtime_id();
  ClientSlot& slot = ClientSlot::global();
  // An uncontended lock is taken at once; waiting would cost every request a
  // trip through the scheduler.
  std::optional<runtime::MutexGuard> guard = slot.lock.try_lock();
  if (!guard) {
    auto waited = co_await slot.lock.lock();
    guard.emplace(std::move(waited));
  }
  // All three must hold, and the weak pointer must still yield a client; the lock stays held
  // through the probe below, so concurrent callers wait for its result instead of each probing.
  if (slot.runtime_id == id && slot.keep_alive && !slot.keep_alive->finished()) {
    if (auto cached = slot.client.lock()) co_return cached;
  }
  // Emptying first means that a failed probe leaves nothing cached and the next call tries again.
  slot.empty();
  const IpcConfig config = slot.settings.value_or(IpcConfig{});
  QN_CO_TRY(auto client, co_await build_and_probe(config));
  // The KeepAlive must exist before the weak pointer is stored, as the slot has no other lasting
  // hold on the client.
  slot.keep_alive = std::make_shared<KeepAlive>(client);
  runtime::RuntimeHandle::current().spawn(keep_alive(slot.keep_alive));
  slot.client = client;
  slot.runtime_id = id;
  co_return client;
}

runtime::Task<Result<platform::HttpResponse>> send_request(std::shared_ptr<ServiceClient> client,
                                                           platform::HttpRequest request,
                                                           std::optional<std::chrono::nanoseconds> timeout) {
  // Sent without the slot's lock, so requests do not queue behind one another here.
  auto response = co_await client->transport->send(std::move(request), timeout);
  if (response.ok()) co_return response;
  ClientSlot& slot = ClientSlot::global();
  // Taken only after a failure; other callers may have replaced the client in the meantime.
  auto guard = co_await slot.lock.lock();
  // Only the very client that failed is evicted: a newer one stays.
  if (slot.client.lock() == client) slot.empty();
  co_return response;
}

// Changes the request in place and returns the same one for chaining.
platform::HttpRequest& with_protocol_header(platform::HttpRequest& request) {
  request.set(kProtocolHeader, ProtocolVersion::client().to_text());
  return request;
}

// The body must already contain the credentials, as the request template arranges. Only the
// caller's timeout is passed on, not the route's, and the HTTP status is left unexamined.
runtime::Task<Result<std::string>> send_authenticated(IpcMethod method, IpcCommand command, std::string body,
                                                      std::optional<std::chrono::nanoseconds> timeout) {
  QN_CO_TRY(auto client, co_await acquire_client());
  auto request = build(method, route_of(command).path);
  with_protocol_header(request);
  attach_json(request, std::move(body));
  QN_CO_TRY(auto response, co_await send_request(client, std::move(request), timeout));
  co_return std::move(response.body());
}

runtime::Task<Result<Response<ProtocolInfo>>> get_version() {
  QN_CO_TRY(auto client, co_await acquire_client());
  auto request = build(IpcMethod::Get, route_of(IpcCommand::Version).path);
  request.set(kMagicHeader, kMagicValue);
  QN_CO_TRY(auto response, co_await send_request(client, std::move(request), std::nullopt));
  // A reply that does not decode comes back as an error through the same Result as a transport
  // failure.
  co_return Response<ProtocolInfo>::deserialize(response.body());
}

// Needs no credentials: the probe header and the protocol header go along with the requirements as
// a JSON body.
runtime::Task<Result<InstallationStatus>> installation_status(std::vector<CoreRequirement> requirements,
                                                              bool want_service_digest) {
  QN_CO_TRY(auto client, co_await acquire_client());
  const CommandRoute& route = route_of(IpcCommand::Installation);
  auto request = build(route.method, route.path);
  with_protocol_header(request);
  request.set(kMagicHeader, kMagicValue);
  request.set(kDigestHeader, want_service_digest ? "true" : "false");
  attach_json(request, to_body_text(json::to_value(requirements)));
  // Uses the route's own timeout, unlike send_authenticated.
  QN_CO_TRY(auto response, co_await send_request(client, std::move(request), route.timeout));
  QN_CO_TRY(auto reply, Response<InstallationStatus>::deserialize(response.body()));
  // Tested before the data, so a refusal without data still reports its reason: code 3 with
  // message "busy" gives "installation inspection rejected: busy (3)".
  if (reply.code != 0)
    co_return Error(fmt::format("installation inspection rejected: {} ({})", reply.message, reply.code));
  if (!reply.data) co_return Error("service omitted installation status");
  co_return std::move(*reply.data);
}

}  // namespace tarnwell_service_ipc::client
