// The core's live streams: opening, the reader task, closing one, closing all.
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/ranges.h>

#include "brookwend/filter.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/error.hpp"
#include "mihomo-control/client/http_client.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"

namespace mihomo {
namespace asio = boost::asio;
using runtime::Task;

namespace {

constexpr std::string_view kLogModule = "mihomo_control::mihomo";
constexpr auto kTarget = brookwend::filter::kCoreControlTarget;
constexpr std::uint16_t kNormalClosure = 1000;

std::vector<std::string> id_texts(const std::vector<StreamId>& ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.push_back(id.to_text());
  return out;
}

// Host, port and request target of a stream URL this client built.
Result<WsEndpoint> ws_endpoint(const MihomoConfig& config, const std::string& url) {
  WsEndpoint endpoint;
  std::string_view rest(url);
  rest.remove_prefix(std::string_view("ws://").size());
  std::size_t slash = rest.find('/');
  endpoint.target = std::string(rest.substr(slash));
  if (config.protocol == Protocol::LocalSocket) {
    endpoint.pipe_name = config.socket_path;
    endpoint.host_header = "localhost";
    return endpoint;
  }
  // The host is checked before it is trusted to end where the URL says.
  if (auto host = check_controller_host(*config.external_host); !host.ok()) {
    return mihomo_error(MihomoErrorKind::Websocket, "URL error: " + host.error().message());
  }
  endpoint.host = *config.external_host;
  endpoint.port = config.external_port.value_or(kDefaultExternalPort);
  endpoint.host_header = fmt::format("{}:{}", endpoint.host, endpoint.port);
  return endpoint;
}

// Removes the stream from the registry, then its stop signal unfired.
void deregister(ConnectionManager& manager, const ReaderKey& key) {
  auto writer = manager.remove(key.id);
  release_ws_reader(key);
}

Task<bool> wait_cancelled(CancelReceiver& receiver) {
  (void)co_await receiver.receive();
  co_return true;
}

Task<void> run_stream_reader(std::shared_ptr<WsSession> session, StreamId id, ReaderKey key, CancelReceiver cancel,
                             std::shared_ptr<ConnectionManager> manager, MessageChannel channel,
                             TextConversion conversion) {
  using namespace asio::experimental::awaitable_operators;
  const std::string id_text = id.to_text();
  for (;;) {
    // The stop signal is looked at first: once fired, nothing more is passed on.
    auto next = co_await (wait_cancelled(cancel) || session->read());
    if (next.index() == 0) {
      QN_LOG_TARGET(logging::Level::Debug, kTarget, "connection [{}] reader cancelled", id_text);
      auto writer = manager->remove(id);
      co_return;
    }
    ConvertedItem converted = convert_ws_item(std::get<1>(next), conversion);
    bool delivered = true;
    if (converted.body) delivered = channel(std::move(*converted.body)).ok();
    if (converted.stop) QN_LOG_TARGET(logging::Level::Debug, kTarget, "connection [{}] closed", id_text);
    if (!delivered) {
      QN_LOG_TARGET(logging::Level::Debug, kTarget, "message receiver dropped, closing websocket connection [{}]",
                    id_text);
    }
    if (converted.stop || !delivered) {
      deregister(*manager, key);
      co_return;
    }
  }
}

}  // namespace

Task<Result<StreamId>> Mihomo::open_stream(std::string path, QueryPairs query, MessageChannel channel,
                                           TextConversion conversion) {
  StateSnapshot state = load_state();
  auto id = StreamId::generate();
  if (!id.ok()) co_return mihomo_error(MihomoErrorKind::Io, id.error().message());
  QN_CO_TRY(auto url, build_ws_url(*state, path, query));
  QN_LOG_TARGET(logging::Level::Debug, kTarget, "connecting to websocket, id: {}", id->to_text());
  if (state->config.protocol == Protocol::LocalSocket) {
    if (!state->config.socket_path) co_return mihomo_error(MihomoErrorKind::Io, "missing socket path");
    QN_LOG_TARGET(logging::Level::Trace, kTarget, "starting connect to websocket by using local socket: {}",
                  *state->config.socket_path);
  } else {
    QN_LOG_TARGET(logging::Level::Debug, kTarget, "starting connect to websocket by using http");
  }
  QN_CO_TRY(auto endpoint, ws_endpoint(state->config, url));
  auto session = co_await connect_ws(co_await asio::this_coro::executor, std::move(endpoint), state->config.timeout);
  if (!session.ok()) {
    if (session.error().is<MihomoError>()) co_return std::move(session).error();
    co_return mihomo_error(MihomoErrorKind::Websocket, session.error().message());
  }

  auto writer = std::make_shared<StreamWriter>();
  writer->session = *session;
  auto [sender, receiver] = runtime::oneshot::channel<json::Unit>();
  ReaderKey key = ReaderKey::make(*connection_manager_, *id);
  connection_manager_->insert(*id, std::move(writer));
  register_ws_reader(key, std::move(sender));
  runtime::RuntimeHandle::current().spawn(run_stream_reader(std::move(*session), *id, key, std::move(receiver),
                                                            connection_manager_, std::move(channel), conversion));
  co_return *id;
}

Task<Status> Mihomo::disconnect(StreamId id, std::optional<std::uint64_t> force_timeout_ms) {
  const std::string id_text = id.to_text();
  QN_LOG_TARGET(logging::Level::Debug, kTarget, "disconnecting connection: {}", id_text);
  auto writer = connection_manager_->get(id);
  if (!writer) {
    QN_LOG_TARGET(logging::Level::Debug, kTarget, "connection not found: {}", id_text);
    co_return mihomo_error(MihomoErrorKind::ConnectionNotFound, id_text);
  }
  QN_LOG_TARGET(logging::Level::Debug, kTarget, "send close message");
  {
    auto guard = co_await (*writer)->lock.lock();
    // A failure to send is of no consequence: the stream ends either way.
    (void)co_await (*writer)->session->send_close(kNormalClosure, "Disconnected by client");
  }
  writer.reset();
  if (force_timeout_ms) {
    QN_LOG_TARGET(logging::Level::Trace, kTarget, "force close after wait {}ms", *force_timeout_ms);
    co_await runtime::sleep(std::chrono::milliseconds(*force_timeout_ms));
    if (connection_manager_->contains(id)) {
      QN_LOG_TARGET(logging::Level::Debug, kTarget, "ws not received close message, force close");
      cancel_ws_reader(ReaderKey::make(*connection_manager_, id));
    }
  }
  QN_LOG_TARGET(logging::Level::Debug, kTarget, "close ws connection: {} finished", id_text);
  co_return Status{};
}

void Mihomo::clear_all_ws_connections() {
  QN_LOG_TARGET(logging::Level::Debug, kTarget, "start to clear all websocket connections");
  std::vector<StreamId> ids = connection_manager_->keys();
  QN_LOG_TARGET(logging::Level::Trace, kTarget, "manage_ids: {}", id_texts(ids));
  auto writers = connection_manager_->clear();
  writers.clear();
  QN_LOG_TARGET(logging::Level::Trace, kTarget, "clear all done, manager_ids: {}",
                id_texts(connection_manager_->keys()));
  for (const auto& id : ids) cancel_ws_reader(ReaderKey::make(*connection_manager_, id));
}

}  // namespace mihomo
