/*
 * Reads test hooks from the environment, hands out scripted faults and logs requests.
 * from_environment() fills the fault list once, and take_fault() then uses it up by counting down
 * each rule's remaining uses. log_request() works independently of the faults and does nothing
 * without a log path.
 */
#include "mihomo_standin/faults.hpp"

#include <cstdlib>
#include <cstdio>

#include <boost/json/object.hpp>

#include "mihomo_standin/json_text.hpp"

namespace standin {
namespace json = boost::json;

namespace {

std::string text_of(const json::object& object, const char* key) {
  const json::value* v = object.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : "";
}

// The fallback also covers values of another kind, such as 1.5 or "5"; only JSON integers are
// taken.
long long number_of(const json::object& object, const char* key, long long fallback) {
  const json::value* v = object.if_contains(key);
  return v && (v->is_int64() || v->is_uint64()) ? v->to_number<long long>() : fallback;
}

bool path_matches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*')
    return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == path;
}

// The token query value is the secret; it never reaches the log.
std::string redact_token(const std::string& query) {
  std::string out;
  std::size_t start = 0;
  while (start <= query.size() && !query.empty()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    // "token=abc&level=info" becomes "level=info". The key must match exactly, so "tokens=1" is
    // kept.
    if (pair.rfind("token=", 0) != 0 && pair != "token") {
      if (!out.empty()) out += '&';
      out += pair;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

TestSupport TestSupport::from_environment() {
  TestSupport support;
  if (const char* log = std::getenv("QUENOR_CORE_REQUEST_LOG")) support.request_log_ = log;
  const char* faults = std::getenv("QUENOR_CORE_FAULTS");
  // The log path is already set by now, so logging works without any faults and also when their
  // JSON is rejected.
  if (!faults) return support;
  auto parsed = parse_json(faults);
  if (!parsed.ok() || !parsed->is_object()) {
    std::fprintf(stderr, "QUENOR_CORE_FAULTS is not a JSON object; ignored\n");
    return support;
  }
  const json::object& root = parsed->as_object();
  support.ready_after_ = std::chrono::milliseconds(number_of(root, "ready_after_ms", 0));
  const json::value* routes = root.if_contains("routes");
  if (!routes || !routes->is_array()) return support;
  for (const auto& item : routes->as_array()) {
    if (!item.is_object()) continue;
    const json::object& r = item.as_object();
    Fault fault;
    fault.method = text_of(r, "method");
    fault.path = text_of(r, "path");
    fault.status = static_cast<unsigned>(number_of(r, "status", 0));
    fault.body = text_of(r, "body");
    fault.delay = std::chrono::milliseconds(number_of(r, "delay_ms", 0));
    // An absent "times" leaves the limit unset, meaning no limit, while an explicit 0 gives a rule
    // that never fires.
    if (r.contains("times")) fault.times = static_cast<int>(number_of(r, "times", 0));
    support.faults_.push_back(std::move(fault));
  }
  return support;
}

// Rules are tried in list order, and an empty method matches any method. A used-up rule is passed
// over, so a rule with times 1 followed by another for the same path gives the first answer once
// and the second from then on.
std::optional<Fault> TestSupport::take_fault(const std::string& method, const std::string& path) {
  for (auto& fault : faults_) {
    if (!fault.method.empty() && fault.method != method) continue;
    if (!path_matches(fault.path, path)) continue;
    if (fault.times && *fault.times <= 0) continue;
    if (fault.times) --*fault.times;
    // Returns a copy, so the caller can hold it across waits while the stored count goes on
    // changing.
    return fault;
  }
  return std::nullopt;
}

void TestSupport::log_request(const std::string& method, const std::string& path, const std::string& query,
                              const std::map<std::string, std::string>& headers, const std::string& body) {
  if (request_log_.empty()) return;
  json::object shown_headers;
  for (const auto& [name, value] : headers) {
    // The comparison is case-sensitive, so callers must pass header names in lower case for the
    // credentials to be left out.
    if (name == "authorization") continue;
    shown_headers[name] = value;
  }
  json::object line{{"method", method},
                    {"path", path},
                    {"query", redact_token(query)},
                    {"headers", std::move(shown_headers)},
                    {"body", body}};
  // Opened in append mode for each request and closed on return, so a reader sees the entry
  // without waiting for the process to end.
  std::ofstream out(request_log_, std::ios::app);
  out << json_text(line);
}

}  // namespace standin
