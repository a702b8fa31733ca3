/*
 * Downloads the subscription over direct HTTPS, one request at a time. Fetch validates the
 * address, then loops over requests and checks each redirect target before the next one goes out.
 * Each request uses a new curl handle, while one deadline covers the whole chain. The write
 * callback stores the body of a 200 answer and stops the transfer once the size limit would be
 * passed.
 */
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "platform/trusted_roots.hpp"
#include "setup/preset/subscription.hpp"

namespace preset {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kExchangeLimit = std::chrono::seconds(25);
constexpr std::string_view kExchangeFailed = "无法直连订阅，请检查网络、HTTPS 证书和订阅地址。";
constexpr std::string_view kReadFailed = "订阅读取失败或超过 4 MiB。";

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One answer of the chain. The body is kept only for a 200 answer.
struct Answer {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::optional<std::string> location;
  std::string body;
  bool over_limit = false;
};

struct Sink {
  CURL* curl = nullptr;
  Answer* answer = nullptr;
};

// Returning fewer bytes than curl handed over makes it abort with a write error, which is how the
// limit ends a transfer. Bodies of other statuses are reported as consumed but dropped, so a 404
// can still end normally and show its status.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return bytes;
  // One byte past the limit is enough to refuse the body.
  if (sink->answer->body.size() + bytes > kMaxBodyBytes) {
    sink->answer->over_limit = true;
    return 0;
  }
  sink->answer->body.append(data, bytes);
  return bytes;
}

Answer send(std::string_view url, Clock::time_point deadline) {
  Answer answer;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    answer.code = CURLE_FAILED_INIT;
    return answer;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Zero must not reach CURLOPT_TIMEOUT_MS, where it means no timeout at all.
  if (left <= 0) {
    answer.code = CURLE_OPERATION_TIMEDOUT;
    return answer;
  }
  Sink sink{curl.get(), &answer};
  const std::string target(url);
  const std::string agent(kUserAgent);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Direct only: neither a configured nor an environment proxy.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  // curl unpacks gzip before it calls take_body, so the size limit applies to the unpacked bytes.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Only the rest of the chain's time is given: if the first request took 10 of the 25 seconds,
  // the second gets 15.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, take_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  const auto roots = platform::trusted_roots_file();
  const std::string roots_path = roots ? roots->string() : std::string();
  if (roots) curl_easy_setopt(c, CURLOPT_CAINFO, roots_path.c_str());
  if (!roots && platform::kImportSystemStore)
    curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  answer.code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  // curl owns this string and frees it with the handle, so it is copied into the answer. It is an
  // absolute URL even when the Location header was relative.
  char* location = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
    answer.location = location;
  return answer;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<std::string> Fetch(std::string_view url) {
  QN_TRY(std::string checked, URL(url));
  const auto deadline = Clock::now() + kExchangeLimit;
  std::string target = std::move(checked);
  for (std::size_t requests = 1;; ++requests) {
    Answer answer = send(target, deadline);
    if (answer.over_limit) return Error(std::string(kReadFailed));
    // A failure after a 200 head happened while reading the body.
    if (answer.code != CURLE_OK && answer.status == 200) return Error(std::string(kReadFailed));
    if (answer.code != CURLE_OK) return Error(std::string(kExchangeFailed));
    // A redirect status without a target falls through to the status message below.
    if (is_redirect(answer.status) && answer.location) {
      if (!checkRedirect(*answer.location, requests).ok()) return Error(std::string(kExchangeFailed));
      target = *answer.location;
      continue;
    }
    if (answer.status != 200) return Error(fmt::format("订阅返回 HTTP {}，请检查服务端。", answer.status));
    return std::move(answer.body);
  }
}

}  // namespace preset
