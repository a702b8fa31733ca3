#include "mihomo_standin/api.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>

#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "mihomo_standin/json_text.hpp"
#include "mihomo_standin/records.hpp"

namespace standin {
namespace json = boost::json;
using boost::beast::http::verb;

ApiReply json_reply(unsigned status, const json::value& value) { return json_reply(status, json_text(value)); }

ApiReply json_reply(unsigned status, std::string body) {
  ApiReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

ApiReply message_reply(unsigned status, std::string_view message) {
  ApiReply reply;
  reply.status = status;
  reply.body = message_body(message);
  return reply;
}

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

std::string ReplyRoom::take() {
  std::lock_guard lock(mutex_);
  if (kept_.empty()) return {};
  auto largest = std::max_element(kept_.begin(), kept_.end(), [](const std::string& a, const std::string& b) {
    return a.capacity() < b.capacity();
  });
  std::string out = std::move(*largest);
  kept_.erase(largest);
  return out;
}

void ReplyRoom::give_back(std::string&& text) {
  if (text.capacity() < kMinBytes) return;
  text.clear();
  std::lock_guard lock(mutex_);
  if (kept_.size() < kMaxKept) kept_.push_back(std::move(text));
}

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
    : engine_(engine),
      version_(std::move(version)),
      config_path_(std::move(config_path)),
      restart_(std::move(restart)) {}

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

namespace {

ApiReply only(const ApiRequest& request, verb method, const std::function<ApiReply()>& make) {
  return request.method == method ? make() : method_not_allowed();
}

bool is_path(const ApiRequest& request, std::initializer_list<std::string_view> parts) {
  return std::equal(request.segments.begin(), request.segments.end(), parts.begin(), parts.end());
}

}  // namespace

boost::asio::awaitable<ApiReply> Api::handle(const ApiRequest& request) {
  const auto& seg = request.segments;
  if (seg.empty())
    co_return only(request, verb::get, [] { return json_reply(200, json::object{{"hello", "mihomo"}}); });
  const std::string& first = seg[0];
  bool named = seg.size() == 2 || (seg.size() == 3 && seg[2] == "delay");
  if (first == "configs" && seg.size() == 1) co_return co_await configs(request);
  if (first == "proxies" && (seg.size() == 1 || named)) co_return co_await proxies(request);
  if (first == "group" && (seg.size() == 1 || named)) co_return co_await groups(request);
  if (first == "providers" && seg.size() >= 2 && seg[1] == "proxies") co_return co_await proxy_providers(request);
  if (is_path(request, {"providers", "rules"}))
    co_return only(request, verb::get, [&] { return rule_providers_get(); });
  if (first == "providers" && seg.size() == 3 && seg[1] == "rules") co_return co_await rule_provider(request);
  if (first == "connections" && seg.size() <= 2) co_return connections(request);
  co_return simple_route(request);
}

// Routes that answer at once and take no names.
ApiReply Api::simple_route(const ApiRequest& request) {
  if (is_path(request, {"version"})) {
    return only(request, verb::get, [&] {
      return json_reply(200, json::object{{"meta", true}, {"version", version_}});
    });
  }
  if (is_path(request, {"traffic"}))
    return only(request, verb::get, [] { return stream_reply(stream_of(StreamKind::traffic)); });
  if (is_path(request, {"memory"}))
    return only(request, verb::get, [] { return stream_reply(stream_of(StreamKind::memory)); });
  if (is_path(request, {"logs"})) return only(request, verb::get, [&] { return logs(request); });
  if (is_path(request, {"rules"})) return only(request, verb::get, [&] { return rules(); });
  if (is_path(request, {"restart"})) {
    return only(request, verb::post, [&] {
      ApiReply reply = json_reply(200, json::object{{"status", "ok"}});
      reply.after = restart_;
      return reply;
    });
  }
  if (is_path(request, {"upgrade"})) {
    return only(request, verb::post, [] { return message_reply(500, "update error: already using latest version"); });
  }
  if (is_path(request, {"upgrade", "ui"})) {
    return only(request, verb::post,
                [] { return message_reply(500, "update ui error: external-ui is not configured"); });
  }
  // Geodata is not kept, so there is nothing to download or flush.
  if (is_path(request, {"configs", "geo"}) || is_path(request, {"upgrade", "geo"}) ||
      is_path(request, {"cache", "fakeip", "flush"}) || is_path(request, {"cache", "dns", "flush"})) {
    return only(request, verb::post, [] { return no_content(); });
  }
  return page_not_found();
}

ApiReply Api::logs(const ApiRequest& request) {
  StreamSpec spec = stream_of(StreamKind::logs);
  auto level = request.query.find("level");
  if (level != request.query.end()) {
    auto parsed = parse_level(level->second);
    if (!parsed) return message_reply(400, kBodyInvalid);
    spec.level = *parsed;
  }
  auto format = request.query.find("format");
  spec.structured = format != request.query.end() && format->second == "structured";
  return stream_reply(spec);
}

ApiReply Api::rules() {
  json::array list;
  const auto& rules = engine_.rules();
  for (std::size_t i = 0; i < rules.size(); ++i) list.push_back(rule_record(rules[i], i));
  return json_reply(200, json::object{{"rules", std::move(list)}});
}

ApiReply Api::connections(const ApiRequest& request) {
  if (request.segments.size() == 2) {
    return only(request, verb::delete_, [&] {
      engine_.connections().close(request.segments[1]);
      return no_content();
    });
  }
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
