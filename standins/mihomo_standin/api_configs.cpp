#include <algorithm>
#include <fstream>
#include <sstream>

#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "mihomo_standin/ascii.hpp"
#include "mihomo_standin/api.hpp"
#include "mihomo_standin/json_text.hpp"
#include "mihomo_standin/records.hpp"

namespace standin {
namespace json = boost::json;
using boost::beast::http::verb;

namespace {

// One PATCH key applied to the settings; false when its value has the wrong
// type or an invalid spelling.
struct Patcher {
  Settings& s;
  const json::object& body;

  bool integer(const char* key, int& out) {
    const json::value* v = body.if_contains(key);
    if (!v || v->is_null()) return true;
    if (!v->is_int64() && !v->is_uint64()) return false;
    out = static_cast<int>(v->to_number<std::int64_t>());
    return true;
  }
  bool boolean(const char* key, bool& out) {
    const json::value* v = body.if_contains(key);
    if (!v || v->is_null()) return true;
    if (!v->is_bool()) return false;
    out = v->as_bool();
    return true;
  }
  bool text(const char* key, std::string& out) {
    const json::value* v = body.if_contains(key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = std::string(v->as_string());
    return true;
  }
  bool list(const char* key, json::value& out) {
    const json::value* v = body.if_contains(key);
    if (!v || v->is_null()) return true;
    if (!v->is_array()) return false;
    for (const auto& item : v->as_array()) {
      if (!item.is_string()) return false;
    }
    out = *v;
    return true;
  }
  // `enable` absent reads as false; other absent keys keep their value.
  bool merge(const char* key, json::object& out) {
    const json::value* v = body.if_contains(key);
    if (!v || v->is_null()) return true;
    if (!v->is_object()) return false;
    for (const auto& [k, value] : v->as_object()) out[k] = value;
    if (!v->as_object().contains("enable")) out["enable"] = false;
    return true;
  }
  bool mode() {
    std::string m;
    if (!text("mode", m)) return false;
    if (m.empty() && !body.contains("mode")) return true;
    m = ascii_lower(m);
    if (m != "rule" && m != "global" && m != "direct") return false;
    s.mode = m;
    return true;
  }
  bool log_level(Log& log) {
    std::string level;
    if (!text("log-level", level)) return false;
    if (!body.contains("log-level") || body.at("log-level").is_null()) return true;
    auto parsed = parse_level(ascii_lower(level));
    if (!parsed) return false;
    s.log_level = *parsed;
    log.set_level(*parsed);
    return true;
  }
};

}  // namespace

boost::asio::awaitable<ApiReply> Api::configs(const ApiRequest& request) {
  switch (request.method) {
    case verb::get:
      co_return json_reply(200, config_record(engine_));
    case verb::put:
      co_return co_await reload(request);
    case verb::patch:
      co_return patch_configs(request);
    default:
      co_return method_not_allowed();
  }
}

boost::asio::awaitable<ApiReply> Api::reload(const ApiRequest& request) {
  auto parsed = parse_json(request.body);
  if (!parsed.ok() || !parsed->is_object()) co_return message_reply(400, kBodyInvalid);
  const json::object& body = parsed->as_object();
  std::string path;
  std::string payload;
  for (auto [key, out] : {std::pair{"path", &path}, std::pair{"payload", &payload}}) {
    const json::value* v = body.if_contains(key);
    if (v && !v->is_null() && !v->is_string()) co_return message_reply(400, kBodyInvalid);
    if (v && v->is_string()) *out = std::string(v->as_string());
  }
  auto force = request.query.find("force");
  bool forced = force != request.query.end() && force->second == "true";
  std::string text = payload;
  if (text.empty()) {
    std::filesystem::path file = path.empty() ? config_path_ : std::filesystem::path(path);
    if (!file.is_absolute()) co_return message_reply(400, "path is not a absolute path");
    auto read = read_config_file(file);
    if (!read.ok()) co_return message_reply(400, read.error().message());
    text = std::move(*read);
  }
  auto config = parse_logged(engine_.log(), text, engine_.home());
  if (!config.ok()) {
    engine_.log().error(config.error().message());
    co_return message_reply(400, config.error().message());
  }
  engine_.install(std::move(*config), forced);
  co_await engine_.load_providers();
  co_return no_content();
}

ApiReply Api::patch_configs(const ApiRequest& request) {
  auto parsed = parse_json(request.body);
  if (!parsed.ok() || !parsed->is_object()) return message_reply(400, kBodyInvalid);
  Settings next = engine_.settings();
  Patcher p{next, parsed->as_object()};
  bool ok = p.integer("port", next.port) && p.integer("socks-port", next.socks_port) &&
            p.integer("redir-port", next.redir_port) && p.integer("tproxy-port", next.tproxy_port) &&
            p.integer("mixed-port", next.mixed_port) && p.boolean("allow-lan", next.allow_lan) &&
            p.text("bind-address", next.bind_address) && p.list("lan-allowed-ips", next.lan_allowed_ips) &&
            p.list("lan-disallowed-ips", next.lan_disallowed_ips) &&
            p.list("skip-auth-prefixes", next.skip_auth_prefixes) && p.mode() && p.boolean("ipv6", next.ipv6) &&
            p.boolean("sniffing", next.sniffing) && p.boolean("tcp-concurrent", next.tcp_concurrent) &&
            p.text("interface-name", next.interface_name) && p.merge("tun", next.tun) &&
            p.merge("tuic-server", next.tuic_server) && p.text("ss-config", next.ss_config) &&
            p.text("vmess-config", next.vmess_config);
  Level previous_level = engine_.log().level();
  if (!ok || !p.log_level(engine_.log())) {
    engine_.log().set_level(previous_level);
    return message_reply(400, kBodyInvalid);
  }
  engine_.settings() = std::move(next);
  engine_.apply_listeners();
  return no_content();
}

}  // namespace standin
