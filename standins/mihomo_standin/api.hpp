#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/verb.hpp>

#include "mihomo_standin/engine.hpp"

namespace standin {

struct ApiRequest {
  boost::beast::http::verb method;
  std::vector<std::string> segments;  // path segments, each percent-decoded once
  std::map<std::string, std::string> query;
  std::string body;
  bool websocket = false;
};

enum class StreamKind { traffic, memory, logs, connections };

struct StreamSpec {
  StreamKind kind;
  Level level = Level::info;
  bool structured = false;
  std::chrono::milliseconds interval{1000};
};

struct ApiReply {
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::optional<StreamSpec> stream;  // set: the session streams instead
  std::function<void()> after;       // runs once the reply is written
};

// Memory for large reply bodies, handed from a written reply to the next
// one: a fresh buffer of tens of megabytes is paged in again every time, a
// cost the core's own pooled buffers do not have.
class ReplyRoom {
 public:
  // Smaller buffers are not kept; at most kMaxKept are.
  static constexpr std::size_t kMinBytes = 1024 * 1024;
  static constexpr std::size_t kMaxKept = 2;

  // An empty string, with the room of the largest kept buffer if any.
  std::string take();
  void give_back(std::string&& text);

 private:
  std::mutex mutex_;
  std::vector<std::string> kept_;
};

// Parses a config text with the core's log lines around it.
Result<CoreConfig> parse_logged(Log& log, std::string_view text, const std::filesystem::path& home);

// The routes of the control API over the engine.
class Api {
 public:
  Api(Engine& engine, std::string version, std::filesystem::path config_path, std::function<void()> restart);

  boost::asio::awaitable<ApiReply> handle(const ApiRequest& request);
  // Where written reply bodies go back to.
  ReplyRoom& reply_room() { return reply_room_; }

 private:
  ApiReply simple_route(const ApiRequest& request);
  ApiReply logs(const ApiRequest& request);
  boost::asio::awaitable<ApiReply> configs(const ApiRequest& request);
  boost::asio::awaitable<ApiReply> reload(const ApiRequest& request);
  ApiReply patch_configs(const ApiRequest& request);
  boost::asio::awaitable<ApiReply> proxies(const ApiRequest& request);
  boost::asio::awaitable<ApiReply> groups(const ApiRequest& request);
  boost::asio::awaitable<ApiReply> proxy_providers(const ApiRequest& request);
  ApiReply rule_providers_get();
  boost::asio::awaitable<ApiReply> rule_provider(const ApiRequest& request);
  ApiReply rules();
  ApiReply connections(const ApiRequest& request);
  // `max_timeout`: the largest timeout the route accepts.
  boost::asio::awaitable<ApiReply> delay(const ApiRequest& request, std::string name, long long max_timeout);
  boost::asio::awaitable<ApiReply> group_delay(const ApiRequest& request, std::string name);
  ApiReply select(const std::string& name, const std::string& body);
  ApiReply unpin(const std::string& name);

  Engine& engine_;
  std::string version_;
  std::filesystem::path config_path_;
  std::function<void()> restart_;
  ReplyRoom reply_room_;
};

// Shared reply shapes.
ApiReply json_reply(unsigned status, const boost::json::value& value);
// A body already written as json_text writes it.
ApiReply json_reply(unsigned status, std::string body);
ApiReply message_reply(unsigned status, std::string_view message);
ApiReply no_content();
ApiReply method_not_allowed();
ApiReply page_not_found();
inline constexpr std::string_view kBodyInvalid = "Body invalid";
inline constexpr std::string_view kNotFound = "Resource not found";

}  // namespace standin
