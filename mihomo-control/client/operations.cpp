// The request operations of the core-control client, one request each.
#include <cctype>

#include <fmt/format.h>

#include "brookwend/filter.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/encoding.hpp"
#include "mihomo-control/client/error.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "mihomo-control/client/reply.hpp"
#include "mihomo-control/models/base_config.hpp"
#include "mihomo-control/models/update_channel.hpp"

namespace mihomo {
using runtime::Task;
constexpr std::string_view kLogModule = "mihomo_control::mihomo";

using namespace std::chrono_literals;

namespace {

// The request from the current snapshot; its failure ends the operation.
Result<MihomoRequest> request_for(const Mihomo& client, std::string_view method, std::string_view path) {
  // The temporary snapshot pointer lives until this call returns, so an update made meanwhile
  // can't free the settings being read.
  return Mihomo::build_request(*client.load_state(), method, path);
}

// Delay tests wait the core's own limit plus five seconds.
std::chrono::nanoseconds delay_test_timeout(std::uint32_t timeout_ms) {
  // A limit of 5000 ms gives 10 s here, so the core can report its own time-out before the client
  // gives up. The sum is done in 64-bit chrono types, so the largest 32-bit value doesn't
  // overflow.
  return std::chrono::milliseconds(timeout_ms) + 5s;
}

// Strings are taken by value because the coroutine may run after the caller's temporaries are
// gone. The client is held by reference and must live until the task has built its request.
template <class T>
Task<Result<T>> fetch_from(const Mihomo& client, std::string path, std::string failure_text,
                           RefusalText text = RefusalText::ErrorResponse) {
  QN_CO_TRY(auto request, request_for(client, "GET", path));
  co_return co_await fetch<T>(std::move(request), std::move(failure_text), text);
}

// Like fetch_from, but yields the reply's text without decoding it to a type.
Task<Result<std::string>> fetch_text_from(const Mihomo& client, std::string path, std::string failure_text,
                                          RefusalText text = RefusalText::ErrorResponse) {
  QN_CO_TRY(auto request, request_for(client, "GET", path));
  co_return co_await fetch_text(std::move(request), std::move(failure_text), text);
}

// Like fetch_text_from, but the text goes to the sink and the result tells just success or
// failure.
Task<Status> stream_from(const Mihomo& client, std::string path, std::string failure_text,
                         std::shared_ptr<BodySink> sink, RefusalText text = RefusalText::ErrorResponse) {
  QN_CO_TRY(auto request, request_for(client, "GET", path));
  co_return co_await fetch_into(std::move(request), std::move(failure_text), std::move(sink), text);
}

// For requests whose answer carries no result. The method is a view kept in the coroutine frame,
// so it has to outlive the task; the callers here pass literals.
Task<Status> execute_on(const Mihomo& client, std::string_view method, std::string path, std::string failure_text,
                        std::optional<std::chrono::nanoseconds> limit = std::nullopt) {
  QN_CO_TRY(auto request, request_for(client, method, path));
  // Without a limit, the time-out set by build_request stays.
  if (limit) request.timeout(*limit);
  co_return co_await execute(std::move(request), std::move(failure_text));
}

// A delay test that the core refuses with an ErrorResponse counts as timed
// out: delay 0. Only a refusal without one fails.
Task<Result<ProxyDelay>> delay_test(MihomoRequest request, std::string failure_text,
                                    std::function<void(const std::string&)> log_refusal) {
  // True is passed here, where the body of a success is decoded below; upgrade_core passes false
  // because it ignores that body.
  QN_CO_TRY(auto answer, co_await send_request(std::move(request), true));
  if (answer.success()) {
    auto delay = decode_body<ProxyDelay>(*answer.body);
    // An answer with a success status that doesn't decode is an HttpClient failure, not a delay of
    // 0.
    if (!delay.ok()) co_return mihomo_error(MihomoErrorKind::HttpClient, delay.error().message());
    co_return delay;
  }
  auto refusal = refusal_body(answer);
  // No message from the core could be read, so there is no sign that the node itself failed the
  // test; this is reported as an error.
  if (!refusal.ok()) co_return refusal_error(answer, failure_text);
  // The caller still gets a success, so the log is where the core's reason is kept.
  log_refusal(refusal->message);
  co_return ProxyDelay{};
}

// Taken by value, since the copy is lowered in place for a case-insensitive search.
bool contains_latest_notice(std::string message) {
  // The inner cast is needed because std::tolower is undefined for negative values, which bytes of
  // non-ASCII text can be.
  for (char& c : message) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return message.find("already using latest version") != std::string::npos;
}

}  // namespace

// Not a coroutine itself: it returns the helper's task, which refers to this object.
Task<Result<MihomoVersion>> Mihomo::get_version() const {
  return fetch_from<MihomoVersion>(*this, "/version", "get mihomo version failed, ", RefusalText::AsReceived);
}
Task<Status> Mihomo::restart() const { return execute_on(*this, "POST", "/restart", "restart core failed, "); }

// Handles its answer itself instead of going through execute, because one particular refusal gets
// its own fixed text.
Task<Status> Mihomo::upgrade_core(CoreUpdaterChannel channel, bool force) const {
  QN_CO_TRY(auto request, request_for(*this, "POST", "/upgrade"));
  // The download-like work gets 90 s in place of the default limit; the flag travels as the word
  // true or false.
  request.timeout(90s).query("channel", std::string(channel_text(channel))).query("force", force ? "true" : "false");
  QN_CO_TRY(auto answer, co_await send_request(std::move(request), false));
  if (answer.success()) co_return Status{};
  auto refusal = refusal_body(answer);
  // A refusal such as "Already using latest version" still fails the call, but with a fixed
  // lower-case payload and without the "upgrade core failed, " prefix, so callers can compare the
  // text exactly.
  if (refusal.ok() && contains_latest_notice(refusal->message)) {
    co_return mihomo_error(MihomoErrorKind::FailedResponse, "already using latest version");
  }
  // Covers the other refusals, those without a readable message included.
  co_return refusal_error(answer, "upgrade core failed, ");
}

Task<Status> Mihomo::upgrade_ui() const { return execute_on(*this, "POST", "/upgrade/ui", "upgrade ui failed, ", 90s); }
Task<Status> Mihomo::upgrade_geo() const {
  return execute_on(*this, "POST", "/upgrade/geo", "upgrade geo database failed, ", 90s);
}
Task<Status> Mihomo::update_geo() const {
  return execute_on(*this, "POST", "/configs/geo", "update geo database failed, ", 60s);
}
Task<Status> Mihomo::flush_dns() const {
  return execute_on(*this, "POST", "/cache/dns/flush", "flush dns cache failed, ");
}
Task<Status> Mihomo::flush_fakeip() const {
  return execute_on(*this, "POST", "/cache/fakeip/flush", "flush fakeip cache failed, ");
}

Task<Result<Groups>> Mihomo::get_groups() const {
  return fetch_from<Groups>(*this, "/group", "get all groups failed, ");
}

// The name is encoded for the path, so "a/b" becomes "a%2Fb" and stays one segment; the failure
// text shows it unencoded.
Task<Result<Proxy>> Mihomo::get_group_by_name(std::string group_name) const {
  return fetch_from<Proxy>(*this, "/group/" + encode_path_name(group_name),
                           fmt::format("get group[{}] failed, ", group_name));
}

// Uses fetch rather than delay_test, so a refusal by the core fails the call here instead of
// counting as delay 0.
Task<Result<GroupDelays>> Mihomo::delay_group(std::string group_name, std::string test_url,
                                              std::uint32_t timeout) const {
  QN_CO_TRY(auto request, request_for(*this, "GET", "/group/" + encode_path_name(group_name) + "/delay"));
  request.query("url", std::move(test_url)).query("timeout", std::to_string(timeout));
  // Replaces the limit from build_request, which doesn't know how long the core was told to test.
  request.timeout(delay_test_timeout(timeout));
  co_return co_await fetch<GroupDelays>(std::move(request), fmt::format("delay group[{}] failed, ", group_name));
}

Task<Result<Proxies>> Mihomo::get_proxies() const {
  return fetch_from<Proxies>(*this, "/proxies", "get all proxies failed, ", RefusalText::AsReceived);
}

// Shares path, failure text and refusal mode with get_proxies and stream_proxies_reply; change the
// three together, so that the same refusal reads the same.
Task<Result<std::string>> Mihomo::get_proxies_reply() const {
  return fetch_text_from(*this, "/proxies", "get all proxies failed, ", RefusalText::AsReceived);
}

// The sink is shared with the caller, and its contents are valid as a whole just when the returned
// status is a success.
Task<Status> Mihomo::stream_proxies_reply(std::shared_ptr<BodySink> sink) const {
  return stream_from(*this, "/proxies", "get all proxies failed, ", std::move(sink), RefusalText::AsReceived);
}

Task<Result<Proxy>> Mihomo::get_proxy_by_name(std::string proxy_name) const {
  return fetch_from<Proxy>(*this, "/proxies/" + encode_path_name(proxy_name),
                           fmt::format("get proxy[{}] failed, ", proxy_name));
}

Task<Status> Mihomo::select_node_for_group(std::string group_name, std::string node) const {
  QN_CO_TRY(auto request, request_for(*this, "PUT", "/proxies/" + encode_path_name(group_name)));
  // The node goes in the JSON body, so it is not path-encoded. It is copied, as the failure text
  // below needs it again.
  request.json_body(json::JsonObject{{"name", node}});
  co_return co_await execute(std::move(request),
                             fmt::format("select node[{}] for group[{}] failed, ", node, group_name));
}

// A DELETE on the same path that select_node_for_group writes with PUT.
Task<Status> Mihomo::unfixed_proxy(std::string group_name) const {
  return execute_on(*this, "DELETE", "/proxies/" + encode_path_name(group_name),
                    fmt::format("unfixed group[{}] failed, ", group_name));
}

Task<Result<ProxyDelay>> Mihomo::delay_proxy_by_name(std::string proxy_name, std::string test_url,
                                                     std::uint32_t timeout) const {
  QN_CO_TRY(auto request, request_for(*this, "GET", "/proxies/" + encode_path_name(proxy_name) + "/delay"));
  request.query("timeout", std::to_string(timeout)).query("url", std::move(test_url));
  request.timeout(delay_test_timeout(timeout));
  // The lambda holds proxy_name by reference. That works because this coroutine awaits delay_test,
  // so its frame and the parameter outlive the callback.
  co_return co_await delay_test(std::move(request), fmt::format("delay proxy[{}] failed, ", proxy_name),
                                [&proxy_name](const std::string& message) {
                                  QN_LOG_TARGET(logging::Level::Debug, brookwend::filter::kCoreControlTarget,
                                                "delay proxy[{}], mark it timeout, response error message: {}",
                                                proxy_name, message);
                                });
}

Task<Result<Rules>> Mihomo::get_rules() const { return fetch_from<Rules>(*this, "/rules", "get all rules failed, "); }
// Same request and failure text as get_rules; the type argument alone selects the other decoding.
Task<Result<RulesText>> Mihomo::get_rules_text() const {
  return fetch_from<RulesText>(*this, "/rules", "get all rules failed, ");
}

Task<Result<Connections>> Mihomo::get_connections() const {
  return fetch_from<Connections>(*this, "/connections", "get all connections failed, ");
}
// The bare path addresses the whole collection, while close_connection appends one id to it.
Task<Status> Mihomo::close_all_connections() const {
  return execute_on(*this, "DELETE", "/connections", "close all connections failed, ");
}
// Connection ids are the core's own (letters, digits, hyphens) and go in unchanged.
Task<Status> Mihomo::close_connection(std::string connection_id) const {
  return execute_on(*this, "DELETE", "/connections/" + connection_id, "close connection failed, ");
}

Task<Result<ProxyProviders>> Mihomo::get_proxy_providers() const {
  return fetch_from<ProxyProviders>(*this, "/providers/proxies", "get all proxy providers failed, ");
}

// The request equals that of get_proxy_providers; the filtering is done by the result type while
// decoding.
Task<Result<KeptProxyProviders>> Mihomo::get_kept_proxy_providers() const {
  return fetch_from<KeptProxyProviders>(*this, "/providers/proxies", "get all proxy providers failed, ");
}

Task<Result<std::string>> Mihomo::get_proxy_providers_reply() const {
  return fetch_text_from(*this, "/providers/proxies", "get all proxy providers failed, ");
}

// Leaves the refusal mode at its default, as the typed and text forms of this query do, unlike the
// /proxies family.
Task<Status> Mihomo::stream_proxy_providers_reply(std::shared_ptr<BodySink> sink) const {
  return stream_from(*this, "/providers/proxies", "get all proxy providers failed, ", std::move(sink));
}

Task<Result<ProxyProvider>> Mihomo::get_proxy_provider_by_name(std::string provider_name) const {
  return fetch_from<ProxyProvider>(*this, "/providers/proxies/" + encode_path_name(provider_name),
                                   fmt::format("get proxy provider[{}] failed, ", provider_name));
}

// The PUT has no body; the provider is named by the path, and the call gets 30 s.
Task<Status> Mihomo::update_proxy_provider(std::string provider_name) const {
  return execute_on(*this, "PUT", "/providers/proxies/" + encode_path_name(provider_name),
                    fmt::format("update proxy provider[{}] failed, ", provider_name), 30s);
}

// Sent as GET although no result is returned: success means that the core accepted the request,
// and the measured delays are not part of it.
Task<Status> Mihomo::healthcheck_proxy_provider(std::string provider_name) const {
  return execute_on(*this, "GET", "/providers/proxies/" + encode_path_name(provider_name) + "/healthcheck",
                    fmt::format("healthcheck proxy provider[{}] failed, ", provider_name), 60s);
}

Task<Result<ProxyDelay>> Mihomo::healthcheck_node_in_provider(std::string provider_name, std::string proxy_name,
                                                              std::string test_url, std::uint32_t timeout) const {
  // Both names are encoded separately, so a slash in either can't shift the segments: "p/1" and
  // "n" give "/providers/proxies/p%2F1/n/healthcheck".
  QN_CO_TRY(auto request, request_for(*this, "GET",
                                      fmt::format("/providers/proxies/{}/{}/healthcheck",
                                                  encode_path_name(provider_name), encode_path_name(proxy_name))));
  request.query("url", std::move(test_url)).query("timeout", std::to_string(timeout));
  request.timeout(delay_test_timeout(timeout));
  // As in delay_proxy_by_name, a refusal with a readable message becomes a delay of 0 and is
  // logged. The failure text names the node but not the provider.
  co_return co_await delay_test(std::move(request), fmt::format("healthcheck node[{}] failed, ", proxy_name),
                                [&proxy_name](const std::string& message) {
                                  QN_LOG_TARGET(logging::Level::Debug, brookwend::filter::kCoreControlTarget,
                                                "healthcheck node[{}] error: {}", proxy_name, message);
                                });
}

Task<Result<RuleProviders>> Mihomo::get_rule_providers() const {
  return fetch_from<RuleProviders>(*this, "/providers/rules", "get all rule providers failed, ");
}

// The same form and 30 s limit as update_proxy_provider, under the rules branch of the path.
Task<Status> Mihomo::update_rule_provider(std::string provider_name) const {
  return execute_on(*this, "PUT", "/providers/rules/" + encode_path_name(provider_name),
                    fmt::format("update rule provider[{}] failed, ", provider_name), 30s);
}

Task<Result<BaseConfig>> Mihomo::get_base_config() const {
  return fetch_from<BaseConfig>(*this, "/configs", "get base config failed, ");
}

// PATCH sends just what the caller put in data; nothing is merged with the current configuration
// on this side.
Task<Status> Mihomo::patch_base_config(json::JsonValue data) const {
  QN_CO_TRY(auto request, request_for(*this, "PATCH", "/configs"));
  request.json_body(data);
  co_return co_await execute(std::move(request), "patch base config failed, ");
}

// PUT on the path that patch_base_config patches. The force flag goes in the query and the file
// path in the JSON body, so the path needs no URL encoding.
Task<Status> Mihomo::reload_config(bool force, std::string config_path) const {
  QN_CO_TRY(auto request, request_for(*this, "PUT", "/configs"));
  // Gives the reload 60 s in place of the default limit.
  request.timeout(60s).query("force", force ? "true" : "false");
  request.json_body(json::JsonObject{{"path", config_path}});
  co_return co_await execute(std::move(request), "reload base config failed, ");
}

}  // namespace mihomo
