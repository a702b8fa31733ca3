// The curl functions this program calls, bound to libcurl when the first of
// them runs. If the library cannot be loaded every call fails the way libcurl
// fails without memory or support, so callers report their usual errors.
#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <cstdarg>
#include <string>
#include <string_view>

#include "logging/log.hpp"

namespace {

constexpr std::string_view kLogModule = "curl_loader";
constexpr const char* kLibrary = "libcurl.so.4";
constexpr const char* kNotLoaded = "libcurl could not be loaded; reinstall the program";

// Holds the real library's entry points. decltype takes the pointer types from curl.h without
// referring to the symbols themselves, which matters because functions of the same names are
// defined below.
struct Api {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_share_init) share_init = nullptr;
  decltype(&curl_share_setopt) share_setopt = nullptr;
  decltype(&curl_share_cleanup) share_cleanup = nullptr;
  decltype(&curl_share_strerror) share_strerror = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_strerror) url_strerror = nullptr;
  // Set once all the pointers are bound. The wrappers test this flag and not the single pointers,
  // so a half-filled table is not used.
  bool loaded = false;
  std::string failure;
};

// The cast is unchecked, so name and slot must belong together; a mismatched pair would still bind
// and go wrong at the call.
template <class Fn>
bool bind(void* library, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(::dlsym(library, name));
  return slot != nullptr;
}

bool bind_all(void* library, Api& api) {
  // The chain stops at the first missing name, which leaves dlerror() in load() describing that
  // very lookup.
  return bind(library, "curl_global_init", api.global_init) && bind(library, "curl_easy_init", api.easy_init) &&
         bind(library, "curl_easy_setopt", api.easy_setopt) && bind(library, "curl_easy_perform", api.easy_perform) &&
         bind(library, "curl_easy_getinfo", api.easy_getinfo) && bind(library, "curl_easy_cleanup", api.easy_cleanup) &&
         bind(library, "curl_easy_strerror", api.easy_strerror) &&
         bind(library, "curl_slist_append", api.slist_append) &&
         bind(library, "curl_slist_free_all", api.slist_free_all) && bind(library, "curl_share_init", api.share_init) &&
         bind(library, "curl_share_setopt", api.share_setopt) &&
         bind(library, "curl_share_cleanup", api.share_cleanup) &&
         bind(library, "curl_share_strerror", api.share_strerror) && bind(library, "curl_url", api.url) &&
         bind(library, "curl_url_set", api.url_set) && bind(library, "curl_url_cleanup", api.url_cleanup) &&
         bind(library, "curl_url_strerror", api.url_strerror);
}

Api load() {
  Api api;
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
  // the library's curl names out of the global lookup. The handle is not closed, because the
  // pointers stay in use until the program ends.
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    api.failure = ::dlerror();
  } else if (!bind_all(library, api)) {
    api.failure = std::string(kLibrary) + " lacks a function this program calls: " + ::dlerror();
  } else {
    api.loaded = true;
    return api;
  }
  QN_LOG_ERROR(logging::LogCategory::Network, "HTTP requests are unavailable: {}", api.failure);
  return api;
}

const Api& api() {
  // Initialised once, with concurrent first callers waiting. A failed load is kept too, so the
  // error is logged once and there is no second attempt. Nothing that load() calls, logging
  // included, may use the curl functions below, since that would re-enter this initialisation.
  static const Api loaded = load();
  return loaded;
}

// libcurl opens its connections inheritable; a program started by any thread
// during a transfer would keep the connection open.
curl_socket_t open_cloexec_socket(void*, curlsocktype, curl_sockaddr* address) {
  // The flag goes in with socket() itself, because a separate fcntl() would leave a moment in
  // which another thread's fork and exec could inherit the descriptor.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Needs a loaded table, which curl_easy_init checks first.
CURL* new_easy_handle() {
  CURL* handle = api().easy_init();
  if (handle == nullptr) return nullptr;
  // Set before the caller sees the handle, so its transfers open sockets this way unless the
  // caller sets another function.
  api().easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &open_cloexec_socket);
  return handle;
}

}  // namespace

extern "C" {

// Names stand in parentheses where curl.h also defines them as macros.

CURLcode curl_global_init(long flags) { return api().loaded ? api().global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return api().loaded ? new_easy_handle() : nullptr; }

// The option's number says which type its one argument has.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
  if (!api().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result;
  // libcurl numbers its options in bands of 10000 by argument type. CURLOPT_TIMEOUT is 13 and is
  // read as long, CURLOPT_URL is 10002 and is read as a pointer, CURLOPT_INFILESIZE_LARGE is 30115
  // and is read as curl_off_t. Function options, from 20000, and blobs, from 40000, take the last
  // branch. Reading a type from va_list that does not match the argument is undefined behaviour.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = api().easy_setopt(handle, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = api().easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    result = api().easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

CURLcode curl_easy_perform(CURL* handle) { return api().loaded ? api().easy_perform(handle) : CURLE_FAILED_INIT; }

// Every piece of information is written through the one pointer given.
CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
  if (!api().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  CURLcode result = api().easy_getinfo(handle, info, va_arg(args, void*));
  va_end(args);
  return result;
}

void curl_easy_cleanup(CURL* handle) {
  // Without the library curl_easy_init gave out no handle, so there is nothing to free.
  if (api().loaded) api().easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) { return api().loaded ? api().easy_strerror(code) : kNotLoaded; }

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  // Null is also libcurl's answer when memory runs out; the caller then still owns the old list.
  return api().loaded ? api().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (api().loaded) api().slist_free_all(list);
}

CURLSH* curl_share_init() { return api().loaded ? api().share_init() : nullptr; }

// Sharing and unsharing take a lock kind as an int; the rest take pointers.
CURLSHcode(curl_share_setopt)(CURLSH* share, CURLSHoption option, ...) {
  if (!api().loaded) return CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode result;
  // The lock kind arrives as int, so the long that curl_easy_setopt reads for its numeric options
  // would be the wrong type here.
  if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
    result = api().share_setopt(share, option, va_arg(args, int));
  } else {
    result = api().share_setopt(share, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  return api().loaded ? api().share_cleanup(share) : CURLSHE_NOT_BUILT_IN;
}

const char* curl_share_strerror(CURLSHcode code) { return api().loaded ? api().share_strerror(code) : kNotLoaded; }

CURLU* curl_url() { return api().loaded ? api().url() : nullptr; }

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
  return api().loaded ? api().url_set(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_url_cleanup(CURLU* url) {
  if (api().loaded) api().url_cleanup(url);
}

const char* curl_url_strerror(CURLUcode code) { return api().loaded ? api().url_strerror(code) : kNotLoaded; }

}  // extern "C"
