/*
 * Sends WebDAV requests through libcurl and follows redirects itself. send moves the request to a
 * blocking thread, where perform makes a new easy handle for each hop, fills a Transfer through
 * the curl callbacks and either returns the answer or goes on to the next URL. The handles are
 * short-lived, but the agent's Pool lets them share connections, DNS results and TLS sessions.
 * Following redirects here, not in curl, is what lets the credentials be decided anew for each
 * hop. An atomic flag links the waiting coroutine to the transfer, so dropping the first stops the
 * second.
 */
#include "core/backup/dav_agent.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "brookwend/path_utf8.hpp"
#include "platform/trusted_roots.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/mask_url.hpp"

namespace backup {
namespace {

constexpr int kMaxChain = 4;

void init_transfer_library() {
  // curl's global setup is meant to run once per process, however many agents are made and on
  // whichever threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string dav_segment(std::string_view segment) {
  std::string out;
  // The loop works on bytes, not characters, so "é" in UTF-8 becomes "%C3%A9". The unsigned type
  // matters: a negative char would not format as two hex digits. A "/" inside a segment becomes
  // "%2F" and cannot split it.
  for (unsigned char c : segment) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

namespace {

// scheme://host:port, with the default port filled in.
std::optional<std::string> origin_of(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  std::string port(parsed->port());
  // Filling in the port makes an https URL without one equal to the same URL with ":443", so the
  // comparison in perform does not take them for two origins.
  if (port.empty()) port = parsed->scheme() == "https" ? "443" : "80";
  return fmt::format("{}://{}:{}", parsed->scheme(), parsed->encoded_host(), port);
}

struct Transfer {
  const std::atomic<bool>* cancelled = nullptr;
  DavResponse response;
  std::string location;
  std::size_t sent = 0;
  std::string_view body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // One transfer can bring several header blocks, for example an interim 100 before the final 200.
  // Each status line starts afresh, so only the last block's values remain.
  if (line.starts_with("HTTP/")) {
    transfer.response.content_type.clear();
    transfer.location.clear();
    return line.size();
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  std::string name(line.substr(0, colon));
  // Header names are case-insensitive, and HTTP/2 sends them in lower case, so they are compared
  // in that form.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  if (name == "content-type") transfer.response.content_type = std::string(value);
  if (name == "location") transfer.location = std::string(value);
  // curl takes any count other than the one it passed in as a failure and aborts, so lines of no
  // interest are reported as consumed too.
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.response.body.append(data, size * count);
  return size * count;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  // Hands out the body piece by piece. Once sent has reached the body's size, n is 0, which tells
  // curl that the upload is complete.
  const std::size_t n = std::min(size * count, transfer.body.size() - transfer.sent);
  std::memcpy(buffer, transfer.body.data() + transfer.sent, n);
  transfer.sent += n;
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A value other than 0 makes curl abort the transfer, and perform then returns it as an error.
  return static_cast<Transfer*>(user)->cancelled->load() ? 1 : 0;
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

// Gives curl its shared caches and the locks around them. curl keeps the address of this object
// for the callbacks, so it must stay in place as long as the share handle lives.
struct DavAgent::Pool {
  Pool() : share(curl_share_init()) {
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Pool() { curl_share_cleanup(share); }
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    // Each kind of shared data maps to one of the mutexes, and unlock must use the same mapping.
    // Shared access takes the exclusive lock as well.
    static_cast<Pool*>(user)->mutexes[data % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->mutexes[data % kLocks].unlock();
  }

  static constexpr int kLocks = 8;
  CURLSH* share;
  std::mutex mutexes[kLocks];
};

std::string dav_url(std::string_view base_url, std::string_view path) {
  std::string url(base_url);
  std::string_view rest = path;
  // With the path "a b//c/", the pieces are "a b", an empty one, "c" and nothing more, so
  // "/a%20b/c" is appended and the line after the loop adds the last "/". The path "/" appends a
  // single "/", and an empty path leaves the base URL as it is.
  while (!rest.empty()) {
    const std::size_t cut = rest.find('/');
    const std::string_view piece = rest.substr(0, cut);
    if (!piece.empty()) url += "/" + dav_segment(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (path.ends_with('/')) url += "/";
  return url;
}

DavAgent::DavAgent(DavAgentSettings settings) : settings_(std::move(settings)), pool_(std::make_unique<Pool>()) {
  init_transfer_library();
}

// Defined here because destroying the unique_ptr needs the complete Pool, which the header only
// declares.
DavAgent::~DavAgent() = default;

Result<DavResponse> DavAgent::perform(const DavRequest& request, const std::atomic<bool>& cancelled) const {
  // A base URL that does not parse gives nullopt, and then no hop gets credentials. The check
  // below tests home first, since two nullopt values would compare equal.
  const std::optional<std::string> home = origin_of(settings_.base_url);
  std::string url = request.url;
  const auto started = std::chrono::steady_clock::now();
  // One round per request. With a limit of 4, the fifth request may still bring a normal answer,
  // but a redirect in it is an error.
  for (int requested = 1;; ++requested) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return Error("failed to create an HTTP client");
    CURL* h = easy.get();
    // A new Transfer per hop drops the body of the redirect answer and sets sent back to 0, so the
    // request body is sent again from its start.
    Transfer transfer{&cancelled, {}, {}, 0, request.body};
    HeaderList headers(nullptr, curl_slist_free_all);
    for (const auto& [name, value] : request.headers) {
      // Appending to an empty list returns a new head, so ownership is released to curl and taken
      // back with the result. The list must live until the transfer ends, because curl does not
      // copy it.
      headers.reset(curl_slist_append(headers.release(), fmt::format("{}: {}", name, value).c_str()));
    }
    // curl adds "Expect: 100-continue" to large bodies; the server's answer
    // comes either way.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    char detail[CURL_ERROR_SIZE] = {};
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // The time limit covers the whole chain: with 30000 ms allowed and 12000 ms spent on earlier
    // hops, 18000 ms are left. The lower bound of 1 is needed because curl reads 0 as no limit at
    // all.
    const long left = std::max<long>(1, static_cast<long>((settings_.timeout - spent).count()));
    curl_easy_setopt(h, CURLOPT_SHARE, pool_->share);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Transfers run on worker threads, where curl must not use signals for its timeouts.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // An empty string turns proxies off, also those named in environment variables, which curl
    // would otherwise follow.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, left);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Progress is off by default in curl, and without it on_progress would not be called and
    // cancelling would have no effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    if (request.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (!request.body.empty()) {
      // Upload mode alone would send PUT; the custom method set above replaces the verb, so a
      // PROPFIND with a body goes out under its own name.
      curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
      curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
      curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    if (auto trusted = platform::trusted_roots_file()) {
      curl_easy_setopt(h, CURLOPT_CAINFO, brookwend::path_utf8(*trusted).c_str());
      // Clears curl's default certificate folder, so that it does not add roots to those in the
      // file.
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    } else if (platform::kImportSystemStore) {
      curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    }
    // The credentials go only where the base URL points: never to another
    // origin a redirect names, nor from https down to http.
    if (home && origin_of(url) == home) {
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(h, CURLOPT_USERNAME, settings_.username.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, settings_.password.c_str());
    }
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
      // The buffer holds curl's detailed message but can stay empty, and then the general text for
      // the code is used.
      const std::string why = detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
      return Error(why).context(fmt::format("error sending request for url ({})", help::mask_url(url)));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<std::uint16_t>(status);
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // Other statuses, 304 among them, and redirects without a Location header go back to the
    // caller as ordinary answers.
    if (!redirect || transfer.location.empty()) return std::move(transfer.response);
    if (requested > kMaxChain) return Error("重定向次数过多");
    char* next = nullptr;
    // curl resolves a relative Location against the current URL here. The string belongs to the
    // handle, so it is copied into url before this round ends and frees the handle.
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    if (!next) return std::move(transfer.response);
    url = next;
  }
}

namespace {

// Sets the flag when the waiting task goes away before the transfer ends.
struct CancelOnDrop {
  // Shared with the blocking job, which can still be running after the coroutine frame is gone.
  std::shared_ptr<std::atomic<bool>> flag;
  bool finished = false;
  ~CancelOnDrop() {
    if (!finished) flag->store(true);
  }
};

}  // namespace

runtime::Task<Result<DavResponse>> DavAgent::send(DavRequest request) const {
  CancelOnDrop cancel{std::make_shared<std::atomic<bool>>(false)};
  // The job holds its own reference to the agent, so the settings and the pool outlive the
  // transfer even when the caller lets go of the agent. The agent must therefore be owned by a
  // shared_ptr, or shared_from_this throws.
  auto work = job(shared_from_this(), std::move(request), cancel.flag);
  Result<DavResponse> response = co_await runtime::spawn_blocking(std::move(work));
  // Reached only when the job has ended. If the coroutine is destroyed while it waits, this is
  // skipped and the destructor of cancel sets the flag.
  cancel.finished = true;
  co_return response;
}

}  // namespace backup
