/*
 * Performs HTTP transfers with libcurl on blocking worker threads and offers them as coroutines.
 * build_client resolves the proxy route and fixes the settings; get and stream then pack a copy of
 * them into a job for spawn_blocking. In the job, perform collects a bounded body, while
 * perform_stream passes head and chunks to a sink. The callbacks end a transfer early by their
 * return value and leave a flag in the transfer's state, which is read before libcurl's own result
 * code.
 */
#include "utils/network/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "config/mixed_port.hpp"
#include "brookwend/path_utf8.hpp"
#include "platform/trusted_roots.hpp"
#include "runtime/runtime_handle.hpp"
#include "sysproxy/sysproxy.hpp"
#include "utils/mask_url.hpp"
#include "utils/network/builtin_roots.hpp"
#include "utils/network/proxy_bypass.hpp"

namespace network {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kKeepAliveSeconds = 60;
// Upper bound for connecting, even when the whole request may take longer.
constexpr std::uint64_t kMaxConnectSeconds = 30;

// Jobs can start on several threads at once, and the global setup has to be finished before the
// first handle is made; call_once makes the others wait.
void init_transfer_library() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// What one transfer collects while it runs.
struct Transfer {
  std::size_t max_bytes = 0;
  FailedStatusBody failed_status = FailedStatusBody::Read;
  HttpResponse response;
  bool head_complete = false;  // the final response's head has arrived
  // Set by on_body when it refuses a chunk; perform needs it to tell this abort from a network
  // failure.
  bool over_limit = false;
  // Set by on_header for a deliberate abort that counts as a successful reply without a body.
  bool skipped_body = false;
};

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Interim 1xx and all 3xx heads are not final. In a chain of 100, 302 and 200, only the head of
// the 200 completes the response.
bool is_final(std::uint16_t status) { return status >= 200 && !(status >= 300 && status < 400); }

enum class HeadLine { Status, Field, End };

// One header line into the response being read.
HeadLine read_head_line(std::string_view line, HttpResponse& response) {
  // A status line opens a new head. Clearing the headers here drops those of an earlier redirect
  // or interim response, so only the last head remains.
  if (line.starts_with("HTTP/")) {
    response.headers = HeaderMap{};
    const auto space = line.find(' ');
    // Takes the three characters after the first space, which works with and without a minor
    // version: "HTTP/1.1 404 Not Found" and "HTTP/2 404" both give 404.
    response.status = static_cast<std::uint16_t>(std::atoi(std::string(line.substr(space + 1, 3)).c_str()));
    return HeadLine::Status;
  }
  // libcurl passes the line with its line break, so the blank line that closes a head is empty
  // only after trimming.
  if (trim(line).empty()) return HeadLine::End;
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    response.headers.add(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return HeadLine::Field;
}

// libcurl calls this once per header line, without a terminating zero. Returning anything but the
// line's length aborts the transfer, which is how an unwanted body is refused before it is read.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (read_head_line(line, transfer.response) == HeadLine::End) {
    if (!is_final(transfer.response.status)) return line.size();
    transfer.head_complete = true;
    const bool success = transfer.response.status >= 200 && transfer.response.status < 300;
    // Only a caller that asked for Skip loses the body; with Read, the body of a failed status is
    // collected like any other.
    if (!success && transfer.failed_status == FailedStatusBody::Skip) {
      transfer.skipped_body = true;
      return 0;
    }
    return line.size();
  }
  return line.size();
}

// A streamed transfer: the head goes to the sink once, then every chunk.
struct StreamTransfer {
  // Shared with the caller, so the sink lives as long as the transfer that writes to it.
  std::shared_ptr<BodySink> sink;
  HttpResponse head;
  bool head_complete = false;
  bool stopped = false;
};

// Calls on_head only for a final head, so the sink does not see redirects. A false answer stops
// the transfer before any chunk.
std::size_t on_stream_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<StreamTransfer*>(user);
  const std::string_view line(data, size * count);
  if (read_head_line(line, transfer.head) != HeadLine::End || !is_final(transfer.head.status)) return line.size();
  transfer.head_complete = true;
  if (transfer.sink->on_head(transfer.head.status, transfer.head.headers)) return line.size();
  transfer.stopped = true;
  return 0;
}

std::size_t on_stream_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<StreamTransfer*>(user);
  const std::size_t length = size * count;
  // The view is valid only during this call; libcurl reuses its buffer afterwards.
  if (transfer.sink->on_chunk(std::string_view(data, length))) return length;
  transfer.stopped = true;
  return 0;
}

// libcurl also calls this while no data arrives, so a sink can stop a stalled transfer that would
// never reach on_stream_body. A non-zero return aborts.
int on_stream_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<StreamTransfer*>(user);
  if (!transfer.sink->stopped()) return 0;
  transfer.stopped = true;
  return 1;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Checked before appending, so the stored body never grows past the limit, and a body of exactly
  // the limit passes. With a limit of 10 and 8 bytes held, a chunk of 2 fits and one of 3 aborts.
  if (transfer.response.body.size() + length > transfer.max_bytes) {
    transfer.over_limit = true;
    return 0;
  }
  transfer.response.body.append(data, length);
  return length;
}

// Builds an error whose inner message is libcurl's detail and whose outer one depends on the
// phase. The attached TransferFailure and RequestPhase can be found again by callers further up.
Error transfer_error(CURLcode code, const char* detail, RequestPhase phase, std::string_view url) {
  // libcurl does not fill the detail buffer for every failure; the general text of the code stands
  // in then.
  std::string message = detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
  std::string outer = phase == RequestPhase::Send
                          ? fmt::format("error sending request for url ({})", help::mask_url(url))
                          : std::string("error decoding response body");
  return Error(std::move(message))
      .with(TransferFailure{static_cast<int>(code), curl_easy_strerror(code)})
      .with(phase)
      .context(std::move(outer));
}

// Picks one source of trust, in this order: no checks at all, the built-in roots, the platform's
// roots file, the system store. Each earlier choice returns, so accept_invalid_certs outranks the
// built-in roots.
void apply_trust(CURL* easy, const HttpClient::Settings& settings, const std::string& builtin_pem) {
  if (settings.accept_invalid_certs) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    return;
  }
  if (settings.builtin_roots == UseBuiltinRoots::Yes) {
    // NOCOPY makes libcurl keep the pointer, so the PEM string must outlive the transfer. The
    // callers hold a shared pointer to it for that reason.
    curl_blob blob{const_cast<char*>(builtin_pem.data()), builtin_pem.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    // Clears the default certificate folder, which would otherwise be trusted in addition to the
    // blob.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    return;
  }
  if (auto store = platform::trusted_roots_file()) {
    // The temporary string may go right away, because libcurl copies string options.
    curl_easy_setopt(easy, CURLOPT_CAINFO, brookwend::path_utf8(*store).c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    return;
  }
  if (platform::kImportSystemStore)
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
}

void apply_settings(CURL* easy, const HttpClient::Settings& settings) {
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  const char* protocols = settings.https_only ? "https" : "http,https";
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects have their own protocol list; without this line https_only would not bind them to
  // the same choice.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  // Sets the lowest version accepted; newer ones are still negotiated.
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Keeps libcurl from using signals for timeouts, which do not work reliably with transfers on
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy switches proxies off, the environment's too.
  curl_easy_setopt(easy, CURLOPT_PROXY, settings.proxy ? settings.proxy->c_str() : "");
  if (!settings.no_proxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, settings.no_proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
  // The connect limit is the smaller of both values: a timeout of 5 gives 5, while 120 or none
  // gives 30.
  const std::uint64_t connect = std::min(settings.timeout_seconds.value_or(kMaxConnectSeconds), kMaxConnectSeconds);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connect));
  // Without a timeout the option stays unset, and libcurl puts no limit on the total time.
  if (settings.timeout_seconds) curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(*settings.timeout_seconds));
}

// Blocks its thread until the transfer ends, so it must run on a blocking worker. Any final HTTP
// status is a success here; judging it is left to the caller.
Result<HttpResponse> perform(const HttpClient::Settings& settings, const std::string& url,
                             const std::vector<std::pair<std::string, std::string>>& headers, std::size_t max_bytes,
                             FailedStatusBody failed_status) {
  init_transfer_library();
  EasyHandle easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return Error("failed to create an HTTP client");
  HeaderList list(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : headers) {
    // libcurl appends to the old list and returns its head. The list is released first, because
    // reset would otherwise free nodes that are still in use.
    list.reset(curl_slist_append(list.release(), fmt::format("{}: {}", name, value).c_str()));
  }
  // Held to the end of the function: the handle only points into this text, and the set may be
  // replaced meanwhile.
  const std::shared_ptr<const std::string> roots = builtin_roots();
  // Zeroed so that transfer_error can recognise a buffer libcurl left untouched.
  char detail[CURL_ERROR_SIZE] = {};
  Transfer transfer{max_bytes, failed_status, {}, false, false, false};
  CURL* h = easy.get();
  apply_settings(h, settings);
  apply_trust(h, settings, *roots);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  const CURLcode code = curl_easy_perform(h);
  // Must precede the check of the code: the callback's abort makes libcurl report an error, yet
  // status and headers are complete and wanted.
  if (transfer.skipped_body) return std::move(transfer.response);
  // Also an abort of our own, so the result names the limit instead of libcurl's write error.
  // BodyLimitExceeded lets callers recognise it.
  if (transfer.over_limit) {
    return Error(fmt::format("body exceeds the {} byte limit", max_bytes))
        .with(BodyLimitExceeded{max_bytes})
        .with(RequestPhase::Body)
        .context("error decoding response body");
  }
  if (code != CURLE_OK) {
    // Once the final head has arrived, a failure belongs to the body; before that, to sending the
    // request.
    return transfer_error(code, detail, transfer.head_complete ? RequestPhase::Body : RequestPhase::Send, url);
  }
  return std::move(transfer.response);
}

// The streaming twin of perform: it has no size limit and hands the status to the sink instead of
// returning it.
Status perform_stream(const HttpClient::Settings& settings, const std::string& url,
                      const std::vector<std::pair<std::string, std::string>>& headers, std::shared_ptr<BodySink> sink) {
  init_transfer_library();
  EasyHandle easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return Error("failed to create an HTTP client");
  HeaderList list(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : headers) {
    list.reset(curl_slist_append(list.release(), fmt::format("{}: {}", name, value).c_str()));
  }
  const std::shared_ptr<const std::string> roots = builtin_roots();
  char detail[CURL_ERROR_SIZE] = {};
  StreamTransfer transfer{std::move(sink), {}, false, false};
  CURL* h = easy.get();
  apply_settings(h, settings);
  apply_trust(h, settings, *roots);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_stream_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_stream_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // The progress callback below runs only when progress is switched on.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_stream_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode code = curl_easy_perform(h);
  // Covers a stop by the head, a chunk or the progress callback, ahead of the error code that the
  // abort caused.
  if (transfer.stopped) return Error("the transfer was stopped");
  if (code != CURLE_OK) {
    return transfer_error(code, detail, transfer.head_complete ? RequestPhase::Body : RequestPhase::Send, url);
  }
  return Status{};
}

// The job owns everything it uses, so it does not depend on the coroutine frame that started it.
auto stream_job(HttpClient::Settings settings, std::string url,
                std::vector<std::pair<std::string, std::string>> headers, std::shared_ptr<BodySink> sink) {
  return [settings = std::move(settings), url = std::move(url), headers = std::move(headers), sink = std::move(sink)] {
    return perform_stream(settings, url, headers, sink);
  };
}

// Made outside the coroutine: g++ 12 copies strings captured by a lambda
// built inside one with their small-string buffers still in the frame.
auto transfer_job(HttpClient::Settings settings, std::string url,
                  std::vector<std::pair<std::string, std::string>> headers, std::size_t max_bytes,
                  FailedStatusBody failed_status) {
  return [settings = std::move(settings), url = std::move(url), headers = std::move(headers), max_bytes,
          failed_status] { return perform(settings, url, headers, max_bytes, failed_status); };
}

struct Proxying {
  // None means a direct connection; apply_settings turns it into an empty proxy string.
  std::optional<std::string> proxy;
  std::string no_proxy;
};

runtime::Task<Proxying> proxy_for(ProxyRoute route) {
  // Built in place and returned whole: g++ 12 frees the strings of a
  // returned aggregate's temporaries too early.
  Proxying proxying;
  switch (route) {
    case ProxyRoute::None:
      break;
    case ProxyRoute::Localhost:
      // The port is read when the client is built, so a later change of port needs a new client.
      proxying.proxy = fmt::format("http://127.0.0.1:{}", co_await mixed_port::current_mixed_port());
      break;
    case ProxyRoute::System: {
      // Reading the system's settings may block, so it runs on a worker as well.
      auto job = [] { return sysproxy::Sysproxy::read_registry(); };
      auto read = co_await runtime::spawn_blocking(std::move(job));
      // A failed read, a disabled proxy and an empty host all fall back to a direct connection.
      if (!read.ok() || !read->enable || read->host.empty()) break;
      const bool ipv6 = read->host.find(':') != std::string::npos;
      proxying.proxy = ipv6 ? fmt::format("http://[{}]:{}", read->host, read->port)
                            : fmt::format("http://{}:{}", read->host, read->port);
      // The hosts the system's proxy leaves out go direct here too: with the
      // default list a subscription on this machine never meets the core.
      proxying.no_proxy = no_proxy_list(read->bypass);
      break;
    }
  }
  co_return proxying;
}

}  // namespace

// Allows tab and printable ASCII. Line breaks are refused, since they would end the header line
// and begin another. An empty value passes.
bool is_valid_header_value(std::string_view value) {
  return std::ranges::all_of(value, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

Error invalid_header_value() { return Error("failed to parse header value"); }

runtime::Task<Result<HttpResponse>> HttpClient::get(std::string url,
                                                    std::vector<std::pair<std::string, std::string>> headers,
                                                    std::size_t max_bytes, FailedStatusBody failed_status) const {
  // The job takes a copy of settings_, so the running transfer does not read from the client.
  auto job = transfer_job(settings_, std::move(url), std::move(headers), max_bytes, failed_status);
  co_return co_await runtime::spawn_blocking(std::move(job));
}

runtime::Task<Status> HttpClient::stream(std::string url, std::vector<std::pair<std::string, std::string>> headers,
                                         std::shared_ptr<BodySink> sink) const {
  auto job = stream_job(settings_, std::move(url), std::move(headers), std::move(sink));
  co_return co_await runtime::spawn_blocking(std::move(job));
}

// The proxy is resolved once, and every request of the returned client uses the same route.
runtime::Task<Result<HttpClient>> build_client(const FetchOptions& options, UseBuiltinRoots roots) {
  HttpClient::Settings settings;
  Proxying proxying = co_await proxy_for(options.route);
  settings.proxy = std::move(proxying.proxy);
  settings.no_proxy = std::move(proxying.no_proxy);
  settings.user_agent = options.user_agent.value_or(std::string(kDefaultUserAgent));
  // Checked here so that a bad user agent fails before any request is made.
  if (!is_valid_header_value(settings.user_agent)) co_return invalid_header_value();
  settings.accept_invalid_certs = options.accept_invalid_certs;
  settings.builtin_roots = roots;
  settings.timeout_seconds = options.timeout_seconds;
  settings.https_only = options.https_only;
  co_return HttpClient(std::move(settings));
}

}  // namespace network
