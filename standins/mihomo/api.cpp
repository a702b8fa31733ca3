/*
 * Maps parsed API requests to ApiReply values for the core's HTTP interface. Api::handle
 * dispatches on the path segments first and the method second, answering fixed routes itself and
 * awaiting the configs, proxies, group and provider handlers for the rest. Live data comes from
 * the engine, while small builders shape the JSON, text and empty replies. Streaming routes send
 * nothing here: they return a StreamSpec inside the reply that describes what is to be streamed.
 * parse_logged wraps the config parser with progress lines in the log.
 */
#include "mihomo/api.hpp"

#include <chrono>

#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "mihomo/json_text.hpp"
#include "mihomo/records.hpp"

namespace standin {
namespace json = boost::json;
using boost::beast::http::verb;

ApiReply json_reply(unsigned status, const json::value& value) {
  ApiReply reply;
  reply.status = status;
  reply.body = json_text(value);
  return reply;
}

ApiReply message_reply(unsigned status, std::string_view message) {
  ApiReply reply;
  reply.status = status;
  reply.body = message_body(message);
  return reply;
}

// A 204 carries no body, so the content type is cleared along with it.
ApiReply no_content() {
  ApiReply reply;
  reply.status = 204;
  reply.content_type.clear();
  return reply;
}

ApiReply method_not_allowed() {
  ApiReply reply;
  reply.status = 405;
  reply.content_type.clear();
  return reply;
}

ApiReply page_not_found() {
  ApiReply reply;
  reply.status = 404;
  reply.body = "404 page not found\n";
  reply.content_type = "text/plain; charset=utf-8";
  return reply;
}

// The start line is logged even when parsing then fails; the mode lines and the total appear only
// on success. The cast truncates, so 1.9 ms is logged as 1ms.
Result<CoreConfig> parse_logged(Log& log, std::string_view text, const std::filesystem::path& home) {
  auto start = std::chrono::steady_clock::now();
  log.info("Start initial configuration in progress");
  auto config = parse_config(text, home);
  if (!config.ok()) return config;
  log.info("Geodata Loader mode: " + config->settings.geodata_loader);
  log.info("Geosite Matcher implementation: " + config->settings.geosite_matcher);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  log.info(fmt::format("Initial configuration complete, total time: {}ms", took.count()));
  return config;
}

Api::Api(Engine& engine, std::string version, std::filesystem::path config_path, std::function<void()> restart)
    : engine_(engine), version_(std::move(version)), config_path_(std::move(config_path)), restart_(std::move(restart)) {}

namespace {

StreamSpec stream_of(StreamKind kind) {
  StreamSpec spec;
  spec.kind = kind;
  return spec;
}

ApiReply stream_reply(StreamSpec spec) {
  ApiReply reply;
  reply.stream = spec;
  return reply;
}

}  // namespace

// A known path with the wrong method gives 405, and a path that matches no branch falls through to
// the 404 at the end. The request is held by reference across co_await, so the caller must keep it
// alive until the coroutine finishes.
boost::asio::awaitable<ApiReply> Api::handle(const ApiRequest& request) {
  const auto& seg = request.segments;
  const std::string first = seg.empty() ? "" : seg[0];
  // Runs make only when the method matches, so routes with side effects, such as closing a
  // connection, do nothing on a 405.
  auto only = [&](verb method, auto&& make) -> ApiReply {
    return request.method == method ? make() : method_not_allowed();
  };
  if (seg.empty()) co_return only(verb::get, [] { return json_reply(200, json::object{{"hello", "mihomo"}}); });
  if (seg.size() == 1) {
    if (first == "version") {
      co_return only(verb::get, [&] { return json_reply(200, json::object{{"meta", true}, {"version", version_}}); });
    }
    if (first == "traffic") co_return only(verb::get, [] { return stream_reply(stream_of(StreamKind::traffic)); });
    if (first == "memory") co_return only(verb::get, [] { return stream_reply(stream_of(StreamKind::memory)); });
    if (first == "logs") {
      if (request.method != verb::get) co_return method_not_allowed();
      StreamSpec spec = stream_of(StreamKind::logs);
      auto level = request.query.find("level");
      // Without a level the spec keeps its default; a level that parse_level does not know is a
      // 400.
      if (level != request.query.end()) {
        auto parsed = parse_level(level->second);
        if (!parsed) co_return message_reply(400, kBodyInvalid);
        spec.level = *parsed;
      }
      // Any format other than "structured" selects the plain form instead of failing.
      auto format = request.query.find("format");
      spec.structured = format != request.query.end() && format->second == "structured";
      co_return stream_reply(spec);
    }
    if (first == "configs") co_return co_await configs(request);
    if (first == "proxies") co_return co_await proxies(request);
    if (first == "group") co_return co_await groups(request);
    if (first == "rules") co_return only(verb::get, [&] { return rules(); });
    if (first == "connections") co_return connections(request);
    if (first == "restart") {
      co_return only(verb::post, [&] {
        ApiReply reply = json_reply(200, json::object{{"status", "ok"}});
        // The callback is handed over in the reply, not called, so the answer is complete before a
        // restart can begin.
        reply.after = restart_;
        return reply;
      });
    }
    if (first == "upgrade") {
      co_return only(verb::post, [] { return message_reply(500, "update error: already using latest version"); });
    }
  }
  // Proxy provider paths of any depth go to their own handler, while rule provider paths stop at
  // one name: a fourth segment ends in the 404.
  if (first == "providers" && seg.size() >= 2) {
    if (seg[1] == "proxies") co_return co_await proxy_providers(request);
    if (seg[1] == "rules") {
      if (seg.size() == 2) co_return only(verb::get, [&] { return rule_providers_get(); });
      if (seg.size() == 3) co_return co_await rule_provider(request);
    }
  }
  if (first == "configs" && seg.size() == 2 && seg[1] == "geo") co_return only(verb::post, [] { return no_content(); });
  if (first == "upgrade" && seg.size() == 2 && (seg[1] == "geo" || seg[1] == "ui")) {
    if (seg[1] == "geo") co_return only(verb::post, [] { return no_content(); });
    co_return only(verb::post, [] { return message_reply(500, "update ui error: external-ui is not configured"); });
  }
  // Accepts /proxies/NAME and /proxies/NAME/delay, and the same for group; any other third segment
  // is a 404.
  if ((first == "proxies" && (seg.size() == 2 || (seg.size() == 3 && seg[2] == "delay"))) ||
      (first == "group" && (seg.size() == 2 || (seg.size() == 3 && seg[2] == "delay")))) {
    if (first == "proxies") co_return co_await proxies(request);
    co_return co_await groups(request);
  }
  if (first == "connections" && seg.size() == 2) {
    co_return only(verb::delete_, [&] {
      // The reply is 204 whatever close finds for this id.
      engine_.connections().close(seg[1]);
      return no_content();
    });
  }
  if (first == "cache" && seg.size() == 3 && seg[2] == "flush" && (seg[1] == "fakeip" || seg[1] == "dns")) {
    co_return only(verb::post, [] { return no_content(); });
  }
  co_return page_not_found();
}

ApiReply Api::rules() {
  json::array list;
  const auto& rules = engine_.rules();
  for (std::size_t i = 0; i < rules.size(); ++i) list.push_back(rule_record(rules[i], i));
  return json_reply(200, json::object{{"rules", std::move(list)}});
}

// DELETE closes every connection. GET returns one snapshot, or a stream description when the
// request is a websocket upgrade.
ApiReply Api::connections(const ApiRequest& request) {
  if (request.method == verb::delete_) {
    engine_.connections().close_all();
    return no_content();
  }
  if (request.method != verb::get) return method_not_allowed();
  if (request.websocket) {
    StreamSpec spec = stream_of(StreamKind::connections);
    auto interval = request.query.find("interval");
    if (interval != request.query.end()) {
      try {
        // The interval is in milliseconds: 500 means two updates a second. stoll throws on text
        // without a leading number and on overflow, and both become a 400, as do zero and negative
        // values.
        spec.interval = std::chrono::milliseconds(std::stoll(interval->second));
      } catch (const std::exception&) {
        return message_reply(400, kBodyInvalid);
      }
      if (spec.interval.count() <= 0) return message_reply(400, kBodyInvalid);
    }
    return stream_reply(spec);
  }
  return json_reply(200, engine_.connections().snapshot(engine_.statistics().memory_sample()));
}

}  // namespace standin
