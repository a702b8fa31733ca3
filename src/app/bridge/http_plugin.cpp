/*
 * Carries out one HTTP request for a page with a curl handle of its own and answers with a JSON
 * text of status, final address, headers and body. The arguments are turned into curl options
 * first, then the transfer runs to its end on the calling thread. During it the two callbacks fill
 * one Exchange on the caller's stack, which is read once the transfer is over. Strings given as
 * options are copied by curl, but the header list and the request body are not, so both must live
 * until the transfer ends.
 */
#include "app/bridge/http_plugin.hpp"

#include <curl/curl.h>

#include <memory>

#include <boost/json.hpp>

#include "app/bridge/plugin_args.hpp"
#include "app/context/scope_check.hpp"
#include "brookwend/path_utf8.hpp"
#include "platform/trusted_roots.hpp"

namespace bridge {
namespace {

// 33,554,432 bytes; a body of exactly this size still passes.
constexpr std::size_t kBodyLimit = 32 * 1024 * 1024;

struct Exchange {
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool too_large = false;
};

// The size is tested before anything is appended. With 33,554,000 bytes held, a chunk of 1,000
// would pass the limit, so nothing is kept and 0 is returned; a count other than the one delivered
// makes curl abort the transfer. The flag tells this abort from other write errors.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->body.size() + size * count > kBodyLimit) {
    exchange->too_large = true;
    return 0;
  }
  exchange->body.append(data, size * count);
  return size * count;
}

// Header lines of the last response only: a new status line starts over.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) exchange->headers.clear();
  // The first colon splits the line, so "Content-Type: text/html\r\n" becomes "Content-Type" and
  // "text/html". The blank line that ends the headers has no colon and is passed over.
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    // A name that comes twice is kept as two pairs, in the order received.
    exchange->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Header names and values a page may send: no line breaks that would add
// headers of their own.
bool plain_header(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

void set_login(CURL* curl, const json::JsonValue* auth, CURLoption user, CURLoption password) {
  if (!auth) return;
  // The temporary string lives until the call returns, which is enough because curl copies it. A
  // missing name or password is sent as empty.
  curl_easy_setopt(curl, user, optional_text(*auth, "username").value_or("").c_str());
  curl_easy_setopt(curl, password, optional_text(*auth, "password").value_or("").c_str());
}

}  // namespace

Result<std::string> http_fetch(const PluginRequest& request) {
  QN_TRY(auto url, required_text(request.args, "url"));
  // A refused address ends the call here, before a handle is made or a byte is sent.
  QN_CHECK(app_context::check_url(request.scopes, url));
  const std::string method = optional_text(request.args, "method").value_or("GET");
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Error("the HTTP client could not be made");
  CURL* handle = curl.get();
  Exchange exchange;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for its timeouts, which matters as plugin bodies run on pool
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
  // The platform's verifier decides which authorities a page's HTTPS request trusts.
  if (auto roots = platform::trusted_roots_file()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, brookwend::path_utf8(*roots).c_str());
    // Clears curl's built-in certificate directory, which would otherwise add its authorities to
    // those of the file.
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  } else if (platform::kImportSystemStore) {
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  }
  // Counted in milliseconds, with any fraction cut off: 1500.7 becomes 1500. Without this argument
  // only connecting is limited, to 30 seconds, and the transfer itself may take any time.
  if (const auto* timeout = member(request.args, "timeout"); timeout && timeout->is_number())
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout->to_number<double>()));
  // A request without a proxy goes direct: the environment's proxy is not the page's choice.
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  if (const auto* proxy = member(request.args, "proxy")) {
    // A proxy given without a "url" fails the call instead of letting the request go direct.
    QN_TRY(auto proxy_url, required_text(*proxy, "url"));
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy_url.c_str());
    set_login(handle, member(*proxy, "basicAuth"), CURLOPT_PROXYUSERNAME, CURLOPT_PROXYPASSWORD);
  }
  if (const auto* auth = member(request.args, "basicAuth")) {
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    set_login(handle, auth, CURLOPT_USERNAME, CURLOPT_PASSWORD);
  }
  std::unique_ptr<curl_slist, ListDeleter> headers;
  if (const auto* given = member(request.args, "headers"); given && given->is_object()) {
    for (const auto& [name, value] : given->as_object()) {
      if (!value.is_string() || !plain_header(name) || !plain_header(value.as_string()))
        return Error("invalid header `" + std::string(name) + "`");
      std::string line = std::string(name) + ": " + std::string(value.as_string());
      // The list is released before appending because curl_slist_append returns the same head for
      // a list that already has entries. Resetting to that head while still owning it would free
      // the list in use.
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  }
  const std::optional<std::string> body = optional_text(request.args, "body");
  if (body) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
    // The explicit length lets a body contain zero bytes; without it curl would measure the text
    // up to the first one.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  const CURLcode done = curl_easy_perform(handle);
  // Tested before the curl code, since the abort in on_body also makes the transfer fail and would
  // otherwise be reported as a plain sending error.
  if (exchange.too_large) return Error("the response body is larger than " + std::to_string(kBodyLimit) + " bytes");
  // Only a failed transfer is an error here. A 404 or 500 is a completed one, and the page gets it
  // as an answer with that status.
  if (done != CURLE_OK)
    return Error(std::string("error sending request for url (") + url + "): " + curl_easy_strerror(done));
  long status = 0;
  char* final_url = nullptr;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // The pointer belongs to the handle, so it must be copied into the answer before the handle is
  // cleaned up. After redirects it names the last address reached.
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &final_url);
  boost::json::array header_list;
  for (auto& [name, value] : exchange.headers) header_list.push_back(boost::json::array{name, value});
  boost::json::object answer{{"status", status},
                             {"url", final_url ? final_url : url},
                             {"headers", std::move(header_list)},
                             {"body", exchange.body}};
  return boost::json::serialize(answer);
}

}  // namespace bridge
