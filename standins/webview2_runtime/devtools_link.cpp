/*
 * Runs a DevTools WebSocket client on an io_context of its own, driven by one worker thread.
 * open() starts run(), which connects, flushes the calls queued meanwhile and then reads until the
 * socket fails. call() posts its work to the io_context, so the id counter, the waiting replies
 * and the outgoing queue are touched by the worker alone and need no lock. Results go back through
 * hand(), which passes them to the deliver function and drops them once the link is closed.
 */
#include "webview2_runtime/devtools_link.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace webview2_standin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = asio::ip::tcp;

// Screencast frames of a large window come as a few MB of base64.
constexpr std::size_t kLargestMessage = 64 * 1024 * 1024;

}  // namespace

struct DevToolsLink::State {
  asio::io_context io;
  std::optional<beast::websocket::stream<tcp::socket>> socket;
  std::thread worker;
  Deliver deliver;
  Handlers handlers;
  std::string endpoint;
  int patience_ms = 0;
  std::int64_t next_id = 1;
  // Replies by request id. An entry leaves when its answer arrives or when fail_waiting() empties
  // the map, so a reply is handed over once at most.
  std::map<std::int64_t, Reply> waiting;
  // Serialized messages not yet written. Calls made before the handshake is done wait here until
  // run() flushes them.
  std::deque<std::string> outgoing;
  // True while a writer coroutine is at work. A Beast stream permits one async_write at a time, so
  // flush() must not start a second.
  bool writing = false;
  bool connected = false;
  std::atomic<bool> closing{false};

  // Handlers run on the deliver side, never after close().
  void hand(std::function<void()> work) {
    // Closing is tested twice: here, and through the alive flag when the work is about to run,
    // since work queued before close() may come up after it.
    if (closing) return;
    deliver([work = std::move(work), alive = alive_flag]() {
      if (*alive) work();
    });
  }
  // Shared with the queued closures, so they can still read it when this State is gone.
  std::shared_ptr<std::atomic<bool>> alive_flag = std::make_shared<std::atomic<bool>>(true);

  asio::awaitable<void> run();
  asio::awaitable<std::string> connect();
  asio::awaitable<void> read_loop();
  void flush();
  void fail_waiting(const std::string& error);
};

// Returns an empty string once the WebSocket is up, otherwise the reason. An exception anywhere in
// a round ends that round only; the next starts 200 ms later, until the deadline has passed. The
// deadline is tested after a failed round, so even a patience of 0 gets one attempt.
asio::awaitable<std::string> DevToolsLink::State::connect() {
  std::size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos) co_return "the DevTools endpoint " + endpoint + " is not host:port";
  std::string host = endpoint.substr(0, colon);
  std::string port = endpoint.substr(colon + 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
  std::string last_error;
  for (;;) {
    try {
      tcp::resolver resolver(io);
      auto found = co_await resolver.async_resolve(host, port, asio::use_awaitable);
      tcp::socket plain(io);
      co_await asio::async_connect(plain, found, asio::use_awaitable);
      http::request<http::empty_body> ask{http::verb::get, "/json/version", 11};
      ask.set(http::field::host, endpoint);
      co_await http::async_write(plain, ask, asio::use_awaitable);
      beast::flat_buffer buffer;
      http::response<http::string_body> answer;
      co_await http::async_read(plain, buffer, answer, asio::use_awaitable);
      json::object version = json::parse(answer.body()).as_object();
      // at() throws on an absent field, which sends an incomplete answer round the retry loop too.
      std::string address(version.at("webSocketDebuggerUrl").as_string());
      std::string browser(version.at("Browser").as_string());
      // ws://host:port/devtools/browser/<id>: the path after the authority.
      std::size_t path = address.find('/', address.find("://") + 3);
      plain.close();
      tcp::socket fresh(io);
      co_await asio::async_connect(fresh, found, asio::use_awaitable);
      socket.emplace(std::move(fresh));
      socket->read_message_max(kLargestMessage);
      co_await socket->async_handshake(endpoint, address.substr(path), asio::use_awaitable);
      connected = true;
      hand([this, browser] { handlers.ready(browser, ""); });
      co_return "";
    } catch (const std::exception& error) {
      last_error = error.what();
    }
    if (closing || std::chrono::steady_clock::now() > deadline) break;
    asio::steady_timer pause(io, std::chrono::milliseconds(200));
    co_await pause.async_wait(asio::use_awaitable);
  }
  co_return "no DevTools endpoint answers at " + endpoint + ": " + last_error;
}

// Has no normal exit: a failed read or a message of unexpected shape throws, and run() takes
// either as the end of the connection.
asio::awaitable<void> DevToolsLink::State::read_loop() {
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    co_await socket->async_read(buffer, asio::use_awaitable);
    json::value message = json::parse(beast::buffers_to_string(buffer.data()));
    json::object& object = message.as_object();
    if (const json::value* id = object.if_contains("id")) {
      auto found = waiting.find(id->to_number<std::int64_t>());
      if (found == waiting.end()) continue;
      Reply reply = std::move(found->second);
      waiting.erase(found);
      // Calls made without a reply are in the map as well, as empty functions, and are dropped
      // here.
      if (!reply) continue;
      std::string error;
      json::object result;
      if (const json::value* failed = object.if_contains("error")) {
        const json::value* text = failed->as_object().if_contains("message");
        // An error without message text is passed on as its whole JSON, so the caller still sees
        // what came back.
        error = text && text->is_string() ? std::string(text->as_string()) : json::serialize(*failed);
      } else if (const json::value* value = object.if_contains("result"); value && value->is_object()) {
        result = value->as_object();
      }
      hand([reply = std::move(reply), result = std::move(result), error = std::move(error)] { reply(result, error); });
      continue;
    }
    // A message without an id is an event. Its session stays empty when it concerns the browser
    // itself.
    std::string method(object.at("method").as_string());
    json::object params;
    if (const json::value* value = object.if_contains("params"); value && value->is_object())
      params = value->as_object();
    std::string session;
    if (const json::value* value = object.if_contains("sessionId"); value && value->is_string())
      session = std::string(value->as_string());
    hand([this, method = std::move(method), params = std::move(params), session = std::move(session)] {
      handlers.event(method, params, session);
    });
  }
}

void DevToolsLink::State::fail_waiting(const std::string& error) {
  std::map<std::int64_t, Reply> failed;
  // The map is emptied before the replies are handed out, so none of them can be found and
  // answered again.
  failed.swap(waiting);
  for (auto& [id, reply] : failed) {
    if (reply) hand([reply = std::move(reply), error] { reply({}, error); });
  }
}

asio::awaitable<void> DevToolsLink::State::run() {
  std::string failure = co_await connect();
  if (!failure.empty()) {
    fail_waiting(failure);
    hand([this, failure] { handlers.ready("", failure); });
    co_return;
  }
  // Calls made while connecting could not be written, because flush() does nothing until connected
  // is set.
  flush();
  try {
    co_await read_loop();
  } catch (const std::exception&) {
  }
  connected = false;
  fail_waiting("the DevTools connection ended");
  // An end brought about by close() is not reported; only one that came from the other side is.
  if (!closing) hand([this] { handlers.closed(); });
}

void DevToolsLink::State::flush() {
  if (writing || !connected || outgoing.empty()) return;
  writing = true;
  asio::co_spawn(
      io,
      [this]() -> asio::awaitable<void> {
        try {
          while (!outgoing.empty() && connected) {
            // The text moves into the coroutine's own frame, because the buffer given to
            // async_write has to stay valid until the write completes.
            std::string text = std::move(outgoing.front());
            outgoing.pop_front();
            socket->text(true);
            co_await socket->async_write(asio::buffer(text), asio::use_awaitable);
          }
        } catch (const std::exception&) {
        }
        // Nothing suspends between the loop's last test and this line, so a message queued on the
        // worker cannot slip in between and stay unsent.
        writing = false;
      },
      asio::detached);
}

std::shared_ptr<DevToolsLink> DevToolsLink::open(std::string endpoint, Deliver deliver, Handlers handlers,
                                                 int patience_ms) {
  auto state = std::make_shared<State>();
  state->endpoint = std::move(endpoint);
  state->deliver = std::move(deliver);
  state->handlers = std::move(handlers);
  state->patience_ms = patience_ms;
  // Spawned before the thread starts, since io_context::run() returns at once when it has no work.
  asio::co_spawn(state->io, state->run(), asio::detached);
  state->worker = std::thread([raw = state.get()] { raw->io.run(); });
  return std::shared_ptr<DevToolsLink>(new DevToolsLink(state));
}

void DevToolsLink::call(std::string method, json::object params, std::string session, Reply reply) {
  State* state = state_.get();
  asio::post(state->io, [state, method = std::move(method), params = std::move(params), session = std::move(session),
                         reply = std::move(reply)]() mutable {
    std::int64_t id = state->next_id++;
    json::object message{{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    if (state->closing) return;
    // Registered before the message is sent, so the answer always finds its reply.
    state->waiting[id] = std::move(reply);
    state->outgoing.push_back(json::serialize(message));
    state->flush();
  });
}

void DevToolsLink::close() {
  State* state = state_.get();
  // The first call does the work; a later one, such as the destructor's, returns here.
  if (state->closing.exchange(true)) return;
  *state->alive_flag = false;
  asio::post(state->io, [state] {
    if (state->socket) {
      beast::error_code ignored;
      state->socket->next_layer().shutdown(tcp::socket::shutdown_both, ignored);
      state->socket->next_layer().close(ignored);
    }
    state->io.stop();
  });
  if (state->worker.joinable()) {
    // A thread cannot join itself, so a close() that runs on the worker detaches it instead.
    if (state->worker.get_id() == std::this_thread::get_id()) {
      state->worker.detach();
    } else {
      state->worker.join();
    }
  }
}

DevToolsLink::~DevToolsLink() { close(); }

}  // namespace webview2_standin
