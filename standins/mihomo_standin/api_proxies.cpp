#include <algorithm>
#include <charconv>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "mihomo_standin/api.hpp"
#include "mihomo_standin/json_text.hpp"
#include "mihomo_standin/records.hpp"

namespace standin {
namespace json = boost::json;
using boost::beast::http::verb;

namespace {

constexpr long long kInt16Max = 32767;
constexpr long long kInt32Max = 2147483647;

std::optional<long long> parse_bounded(const std::string& text, long long max) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  if (value > max || value < -max - 1) return std::nullopt;
  return value;
}

std::string query_value(const ApiRequest& request, const char* key) {
  auto it = request.query.find(key);
  return it == request.query.end() ? "" : it->second;
}

struct DelayQuery {
  std::string url;
  std::chrono::milliseconds timeout{};
  ExpectedStatus expected;
};

std::optional<DelayQuery> delay_query(const ApiRequest& request, long long max_timeout) {
  auto timeout = parse_bounded(query_value(request, "timeout"), max_timeout);
  if (!timeout) return std::nullopt;
  auto expected = parse_expected_status(query_value(request, "expected"));
  if (!expected) return std::nullopt;
  return DelayQuery{query_value(request, "url"), std::chrono::milliseconds(std::max(*timeout, 0LL)), *expected};
}

}  // namespace

boost::asio::awaitable<ApiReply> Api::delay(const ApiRequest& request, std::string name, long long max_timeout) {
  auto query = delay_query(request, max_timeout);
  if (!query) co_return message_reply(400, kBodyInvalid);
  auto outcome = co_await engine_.test_delay(name, query->url, query->timeout, query->expected);
  if (outcome.failure == DelayFailure::timeout) co_return message_reply(504, "Timeout");
  if (outcome.failure == DelayFailure::failed) co_return message_reply(503, "An error occurred in the delay test");
  co_return json_reply(200, json::object{{"delay", outcome.delay}});
}

ApiReply Api::select(const std::string& name, const std::string& body) {
  auto parsed = parse_json(body);
  if (!parsed.ok() || !parsed->is_object()) return message_reply(400, kBodyInvalid);
  const json::value* member = parsed->as_object().if_contains("name");
  if (member && !member->is_string()) return message_reply(400, kBodyInvalid);
  std::string choice = member ? std::string(member->as_string()) : "";
  auto model = engine_.model();
  Node* node = model->find(name);
  if (!node->group) return message_reply(400, "Must be a Selector");
  GroupType type = node->group->spec.type;
  if (type != GroupType::selector && type != GroupType::url_test && type != GroupType::fallback) {
    return message_reply(400, "Must be a Selector");
  }
  auto all = model->members(*node->group);
  if (std::find(all.begin(), all.end(), choice) == all.end()) {
    return message_reply(400, "Selector update error: proxy not exist");
  }
  model->set_choice(*node->group, choice);
  // A Fallback pinned to a member not known to be alive checks it once.
  std::string url = model->test_url(*node->group);
  Node* chosen = model->find(choice);
  if (type == GroupType::fallback && chosen && !model->alive_for(*chosen, url)) {
    boost::asio::co_spawn(engine_.io(),
                          engine_.test_delay(choice, url, std::chrono::milliseconds(5000), ExpectedStatus{}),
                          boost::asio::detached);
  }
  engine_.remember_selection(name, choice);
  return no_content();
}

ApiReply Api::unpin(const std::string& name) {
  auto model = engine_.model();
  Node* node = model->find(name);
  if (!node->group) return message_reply(400, kBodyInvalid);
  GroupType type = node->group->spec.type;
  if (type != GroupType::url_test && type != GroupType::fallback) return message_reply(400, kBodyInvalid);
  model->unpin(*node->group);
  engine_.remember_selection(name, "");
  return no_content();
}

boost::asio::awaitable<ApiReply> Api::proxies(const ApiRequest& request) {
  const auto& seg = request.segments;
  auto model = engine_.model();
  if (seg.size() == 1) {
    if (request.method != verb::get) co_return method_not_allowed();
    co_return json_reply(200, proxies_text(*model, reply_room_.take()));
  }
  Node* node = model->find(seg[1]);
  if (!node) co_return message_reply(404, kNotFound);
  if (seg.size() == 3) {
    if (request.method != verb::get) co_return method_not_allowed();
    co_return co_await delay(request, seg[1], kInt16Max);
  }
  switch (request.method) {
    case verb::get:
      co_return json_reply(200, proxy_record(*model, *node));
    case verb::put:
      co_return select(seg[1], request.body);
    case verb::delete_:
      co_return unpin(seg[1]);
    default:
      co_return method_not_allowed();
  }
}

boost::asio::awaitable<ApiReply> Api::group_delay(const ApiRequest& request, std::string name) {
  auto query = delay_query(request, kInt32Max);
  if (!query) co_return message_reply(400, kBodyInvalid);
  auto delays = co_await engine_.test_group(name, query->url, query->timeout, query->expected);
  if (delays.empty()) co_return message_reply(504, "get delay: all proxies timeout");
  json::object out;
  for (const auto& [member, delay] : delays) out[member] = delay;
  co_return json_reply(200, out);
}

boost::asio::awaitable<ApiReply> Api::groups(const ApiRequest& request) {
  const auto& seg = request.segments;
  auto model = engine_.model();
  if (seg.size() == 1) {
    if (request.method != verb::get) co_return method_not_allowed();
    json::array list;
    for (const auto& name : model->group_names()) list.push_back(proxy_record(*model, *model->find(name)));
    co_return json_reply(200, json::object{{"proxies", std::move(list)}});
  }
  Node* node = model->find(seg[1]);
  if (!node || !node->group) co_return message_reply(404, kNotFound);
  if (request.method != verb::get) co_return method_not_allowed();
  if (seg.size() == 3) co_return co_await group_delay(request, seg[1]);
  co_return json_reply(200, proxy_record(*model, *node));
}

boost::asio::awaitable<ApiReply> Api::proxy_providers(const ApiRequest& request) {
  const auto& seg = request.segments;
  auto model = engine_.model();
  if (seg.size() == 2) {
    if (request.method != verb::get) co_return method_not_allowed();
    co_return json_reply(200, proxy_providers_text(*model, reply_room_.take()));
  }
  const std::string& name = seg[2];
  std::optional<std::vector<std::string>> listed = proxy_provider_members(*model, name);
  if (!listed) co_return message_reply(404, kNotFound);
  auto real = model->proxy_providers().find(name);
  bool compatible = real == model->proxy_providers().end();
  if (seg.size() == 3) {
    if (request.method == verb::get) co_return json_reply(200, *proxy_provider_text(*model, name));
    if (request.method != verb::put) co_return method_not_allowed();
    if (compatible) co_return no_content();
    auto refreshed = co_await engine_.refresh_proxy_provider(name);
    if (!refreshed.ok()) co_return message_reply(503, refreshed.error().message());
    co_return no_content();
  }
  if (request.method != verb::get) co_return method_not_allowed();
  if (seg.size() == 4 && seg[3] == "healthcheck") {
    if (!compatible) co_await engine_.health_check_provider(name);
    co_return no_content();
  }
  if (seg.size() > 5 || (seg.size() == 5 && seg[4] != "healthcheck")) co_return page_not_found();
  const std::string& proxy = seg[3];
  bool member = std::find(listed->begin(), listed->end(), proxy) != listed->end();
  Node* node = model->find(proxy);
  if (!member || !node) co_return message_reply(404, kNotFound);
  if (seg.size() == 5) co_return co_await delay(request, proxy, kInt16Max);
  co_return json_reply(200, proxy_record(*model, *node));
}

ApiReply Api::rule_providers_get() {
  json::object providers;
  for (const auto& [name, provider] : engine_.model()->rule_providers())
    providers[name] = rule_provider_record(provider);
  return json_reply(200, json::object{{"providers", std::move(providers)}});
}

boost::asio::awaitable<ApiReply> Api::rule_provider(const ApiRequest& request) {
  const std::string& name = request.segments[2];
  if (!engine_.model()->rule_providers().count(name)) co_return message_reply(404, kNotFound);
  if (request.method != verb::put) co_return method_not_allowed();
  auto refreshed = co_await engine_.refresh_rule_provider(name);
  if (!refreshed.ok()) co_return message_reply(503, refreshed.error().message());
  co_return no_content();
}

}  // namespace standin
