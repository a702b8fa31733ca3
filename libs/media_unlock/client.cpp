/*
 * Runs HTTP requests through libcurl on blocking threads and hands the answers to coroutines.
 * build() checks the proxy address and sets up the shared cookies, connections and TLS sessions;
 * send() packs a request with that state into a Job, whose call operator configures a fresh easy
 * handle, performs the transfer and sorts the outcome. Callbacks gather headers and body in a
 * Transfer that lives on the blocking thread's stack. An atomic flag is the link back: once the
 * awaiting task is gone, the progress callback stops the transfer.
 */
#include "media_unlock/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "media_unlock/text_decode.hpp"
#include "runtime/runtime_handle.hpp"

namespace media_unlock {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kKeepAliveIdleSeconds = 60;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The parameters are unsigned char because std::tolower is undefined for negative values, which
  // a plain char above 0x7F can be.
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Called from both build() and Job; call_once keeps the global setup to a single run when threads
// race.
void init_transfer_library() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// The cookie store and connection pool every transfer of one client uses.
struct CheckClient::Shared {
  CURLSH* share = nullptr;
  // One mutex per kind of shared data, indexed by the curl_lock_data value libcurl passes to the
  // callbacks.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // The body runs before the members are destroyed, so the mutexes still exist when libcurl takes
  // its locks during cleanup.
  ~Shared() {
    if (share) curl_share_cleanup(share);
  }
  // The requested access mode is ignored: readers lock exclusively too. user is the Shared object
  // registered in build().
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data].unlock(); }
};

namespace {

// What one transfer collects while it runs.
struct Transfer {
  CheckResponse response;
  std::string body;
  // Set at the blank line that ends a head, and not reset when a redirect starts another one; Job
  // therefore looks at the status as well.
  bool head_complete = false;
  std::shared_ptr<const std::atomic<bool>> abandoned;
};

// True for 1xx, 3xx and the initial 0: heads after which another answer is still expected when
// redirects are followed.
bool is_interim(std::uint16_t status) { return status < 200 || (status >= 300 && status < 400); }

// libcurl calls this once per header line. A status line opens a new head, so clearing the headers
// there leaves only those of the last answer after redirects. In "HTTP/1.1 200 OK" the space is at
// index 8 and the three characters from index 9 give 200. Every path returns the full line length,
// because a different count makes libcurl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    transfer.response.headers.clear();
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      transfer.response.status = static_cast<std::uint16_t>(std::atoi(std::string(line.substr(space + 1, 3)).c_str()));
    }
    return line.size();
  }
  // The line that ends a head is a bare CRLF, which trims to nothing.
  if (trim(line).empty()) {
    transfer.head_complete = true;
    return line.size();
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    transfer.response.headers.emplace_back(std::string(line.substr(0, colon)),
                                           std::string(trim(line.substr(colon + 1))));
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.body.append(data, size * count);
  return size * count;
}

// A non-zero return makes libcurl end the transfer with an error.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->abandoned->load() ? 1 : 0;
}

// Everything the blocking thread needs, held by value or shared ownership, because the thread may
// still be running after the awaiting task and the client are gone.
struct Job {
  CheckClient::Settings settings;
  std::shared_ptr<CheckClient::Shared> shared;
  CheckRequest request;
  std::shared_ptr<const std::atomic<bool>> abandoned;

  Result<CheckResponse> operator()() const;
};

void apply_settings(CURL* h, const Job& job) {
  const CheckRequest& request = job.request;
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, job.shared->share);
  // An empty file name reads no file but turns the cookie engine on; without it the shared cookie
  // store would go unused.
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_PROXY, job.settings.proxy.c_str());
  // An empty exemption list beats NO_PROXY from the environment.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  // The tunnel's own "200 Connection established" is not the answer.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(h, CURLOPT_USERAGENT, job.settings.user_agent.c_str());
  // Keeps libcurl from using signals for timeouts, which is needed because transfers run on
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A roots file takes precedence over the system store. Clearing CAPATH drops libcurl's default
  // certificate directory, so the file's anchors are not joined by those.
  if (job.settings.roots_file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, job.settings.roots_file->c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  } else if (job.settings.import_system_store) {
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  }
  if (request.timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  // This replaces only the verb libcurl sends, and it stays in place for redirected requests as
  // well.
  if (request.method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.body) {
    // libcurl keeps this pointer without copying, so the body must live until the transfer ends;
    // it belongs to the Job. The explicit size lets it contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
}

Result<CheckResponse> Job::operator()() const {
  init_transfer_library();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return Error("failed to create an HTTP transfer");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, curl_slist_free_all);
  bool has_accept = false;
  for (const auto& [name, value] : request.headers) {
    has_accept = has_accept || equals_ignoring_case(name, "accept");
    // curl_slist_append copies the text, so the formatted temporary may end with this statement.
    list.reset(curl_slist_append(list.release(), fmt::format("{}: {}", name, value).c_str()));
  }
  if (!has_accept) list.reset(curl_slist_append(list.release(), "Accept: */*"));
  Transfer transfer;
  transfer.abandoned = abandoned;
  char detail[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  apply_settings(h, *this);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode code = curl_easy_perform(h);
  // The buffer holds the detailed reason when libcurl wrote one; otherwise the general text for
  // the code is used.
  const std::string message = detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
  // A transfer error fails the call only if no usable head came. A 200 whose body breaks off is
  // returned with the error in body. A 302 followed by a refused connection, or by more than
  // kMaxRedirects hops, is a failure. With redirects turned off, the 302 is itself the answer and
  // is returned.
  const bool answered = transfer.head_complete && !is_interim(transfer.response.status);
  const bool unfollowed_redirect = transfer.head_complete && !request.follow_redirects;
  if (code != CURLE_OK && !answered && !unfollowed_redirect) {
    // The query stays out: it may carry a service's client token.
    const std::string shown = request.url.substr(0, request.url.find('?'));
    return Error(message).context(fmt::format("error sending request for url ({})", shown));
  }
  char* final_url = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &final_url);
  // The address belongs to the easy handle, so it is copied before the handle is cleaned up.
  transfer.response.final_url = final_url ? final_url : request.url;
  if (code != CURLE_OK) {
    // A partly received body is dropped; the caller sees only the reason.
    transfer.response.body = Error(message).context("error decoding response body");
  } else {
    transfer.response.body = std::move(transfer.body);
  }
  return std::move(transfer.response);
}

// Marks the transfer abandoned when the awaiting task unwinds, so the
// blocking thread gives it up at its next progress call.
struct AbandonOnExit {
  std::shared_ptr<std::atomic<bool>> flag;
  // Also runs after a normal finish, where the flag no longer matters because the transfer is
  // over.
  ~AbandonOnExit() { flag->store(true); }
};

}  // namespace

std::optional<std::string_view> CheckResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

// An unreadable body gives none, while an empty one is still decoded, so callers can tell the two
// apart.
std::optional<std::string> CheckResponse::text() const {
  if (!body.ok()) return std::nullopt;
  return decode_text(*body, header("content-type"));
}

CheckClient::CheckClient(Settings settings, std::shared_ptr<Shared> shared)
    : settings_(std::move(settings)), shared_(std::move(shared)) {}

CheckClient::~CheckClient() = default;

Result<std::shared_ptr<const CheckClient>> CheckClient::build(Settings settings) {
  init_transfer_library();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> proxy(curl_url(), curl_url_cleanup);
  if (!proxy) return Error("out of memory").with(BuildFailure::Proxy);
  const CURLUcode parsed = curl_url_set(proxy.get(), CURLUPART_URL, settings.proxy.c_str(), 0);
  if (parsed != CURLUE_OK) return Error(curl_url_strerror(parsed)).with(BuildFailure::Proxy);
  auto shared = std::make_shared<Shared>();
  shared->share = curl_share_init();
  if (!shared->share) return Error("failed to create the shared transfer state").with(BuildFailure::Client);
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  // The raw pointer stays valid because Shared sits on the heap and both the client and each
  // running Job hold a reference to it.
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  for (curl_lock_data data : {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION}) {
    const CURLSHcode set = curl_share_setopt(shared->share, CURLSHOPT_SHARE, data);
    if (set != CURLSHE_OK) return Error(curl_share_strerror(set)).with(BuildFailure::Client);
  }
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<const CheckClient>(new CheckClient(std::move(settings), std::move(shared)));
}

runtime::Task<Result<CheckResponse>> CheckClient::send(CheckRequest request) const {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // The guard lives in the coroutine frame. Destroying the task while it waits below destroys the
  // guard, which sets the flag the Job also holds.
  AbandonOnExit guard{flag};
  Job job{settings_, shared_, std::move(request), flag};
  co_return co_await runtime::spawn_blocking(std::move(job));
}

}  // namespace media_unlock
