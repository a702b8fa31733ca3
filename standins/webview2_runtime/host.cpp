/*
 * Drives one browser page as a webview: it creates and attaches a DevTools target, turns the
 * protocol's events into the client's COM events and the client's requests into protocol calls.
 * create() leads to attached(), which registers the session; from then on on_event() is the entry
 * for what the page does, and tick() watches whether it still answers. Client handlers run inside
 * raise() and may close the host, so code that goes on working with the page afterwards tests
 * closed_ first. close() ends all of it and may be called repeatedly.
 */
#include "webview2_runtime/host.hpp"

#include <cmath>
#include <cstdio>

#include <boost/beast/core/detail/base64.hpp>
#include <fmt/format.h>

#include "webview2_runtime/objects.hpp"
#include "webview2_runtime/page_shim.hpp"
#include "webview2_runtime/text.hpp"

namespace webview2_standin {
namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

// A page that has not answered a ping for this long is reported, and again
// as long as it stays so, as WebView2 does while a page is busy.
constexpr auto kUnresponsiveAfter = std::chrono::seconds(4);

// Objects the stand-in made for one call, released after it.
template <class T>
struct Made {
  T* object;
  // Gives up the reference the object was created with. One that a handler kept with its own
  // AddRef lives on.
  ~Made() { object->release(); }
  T* operator->() const { return object; }
};

// A missing key and a value that is not a string both give an empty text, so callers cannot tell
// them apart from an empty value.
std::string text_of(const json::object& object, std::string_view key) {
  const json::value* value = object.if_contains(key);
  return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

wv::WebResourceContext context_of(std::string_view type) {
  static const std::pair<std::string_view, int> kTypes[] = {
      {"Document", 1},   {"Stylesheet", 2}, {"Image", 3},           {"Media", 4},     {"Font", 5},
      {"Script", 6},     {"XHR", 7},        {"Fetch", 8},           {"TextTrack", 9}, {"EventSource", 10},
      {"WebSocket", 11}, {"Manifest", 12},  {"SignedExchange", 13}, {"Ping", 14},     {"CSPViolationReport", 15}};
  for (const auto& [name, value] : kTypes) {
    if (name == type) return static_cast<wv::WebResourceContext>(value);
  }
  // A type not in the table gets the value 16.
  return static_cast<wv::WebResourceContext>(16);
}

// WebView2's filter wildcards: '*' stands for any run of characters.
bool matches(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (matches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  // Other characters are compared literally and with case, '?' among them.
  return !text.empty() && pattern[0] == text[0] && matches(pattern.substr(1), text.substr(1));
}

// Compares the whole error text, so "net::ERR_TIMED_OUT" gives 7, while a name outside the table
// gives the unknown status.
wv::WebErrorStatus status_of(std::string_view error) {
  static const std::pair<std::string_view, int> kErrors[] = {{"net::ERR_ABORTED", 14},
                                                             {"net::ERR_NAME_NOT_RESOLVED", 13},
                                                             {"net::ERR_CONNECTION_REFUSED", 12},
                                                             {"net::ERR_TIMED_OUT", 7},
                                                             {"net::ERR_CONNECTION_RESET", 10},
                                                             {"net::ERR_CONNECTION_ABORTED", 9},
                                                             {"net::ERR_INTERNET_DISCONNECTED", 11},
                                                             {"net::ERR_CERT_DATE_INVALID", 2},
                                                             {"net::ERR_CERT_COMMON_NAME_INVALID", 1},
                                                             {"net::ERR_CERT_AUTHORITY_INVALID", 5},
                                                             {"net::ERR_INVALID_RESPONSE", 8},
                                                             {"net::ERR_TOO_MANY_REDIRECTS", 15}};
  for (const auto& [name, value] : kErrors) {
    if (name == error) return static_cast<wv::WebErrorStatus>(value);
  }
  return wv::kWebErrorUnknown;
}

std::string base64(std::string_view data) {
  namespace b64 = boost::beast::detail::base64;
  std::string out(b64::encoded_size(data.size()), '\0');
  out.resize(b64::encode(out.data(), data.data(), data.size()));
  return out;
}

std::string unbase64(std::string_view data) {
  namespace b64 = boost::beast::detail::base64;
  // decoded_size() is an upper bound, so the text is cut to the bytes really written: "TQ=="
  // reserves 3 and keeps 1.
  std::string out(b64::decoded_size(data.size()), '\0');
  out.resize(b64::decode(out.data(), data.data(), data.size()).first);
  return out;
}

// "Name: value" lines as the protocol's header entries.
json::array header_entries(std::string_view lines) {
  // Takes lines ending in "\n" or "\r\n", the last one also without an end. "A: b\r\nbad\r\n"
  // yields the single entry A with value "b".
  json::array entries;
  while (!lines.empty()) {
    std::size_t end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    // A line without a colon, or without a name before it, is left out rather than failing the
    // response.
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    entries.push_back(json::object{{"name", line.substr(0, colon)}, {"value", value}});
  }
  return entries;
}

std::string origin_of(std::string_view url) {
  std::size_t authority = url.find("://");
  if (authority == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, url.find('/', authority + 3)));
}

bool apps_use_light_theme() {
  // Stays 1 when the registry value cannot be read, so light is the default.
  DWORD light = 1;
  DWORD size = sizeof(light);
  ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                 L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return light != 0;
}

}  // namespace

// Runs three protocol steps, one in the reply of the other: create the target, attach to it, start
// the screencast. The callbacks hold the host strongly, because until the controller object is
// made nothing else keeps it alive.
void Host::create(const std::shared_ptr<Family>& family, HWND parent,
                  wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  auto host = std::shared_ptr<Host>(new Host(family));
  host->parent = parent;
  handler->lpVtbl->unknown.AddRef(handler);
  // Ends the creation: it calls the handler and gives back the reference taken above. It must run
  // once on a path, which is why the failure branches return with it.
  auto finish = [handler](HRESULT result, wv::ICoreWebView2Controller* controller) {
    handler->lpVtbl->Invoke(handler, result, controller);
    handler->lpVtbl->unknown.Release(handler);
  };
  family->link->call("Target.createTarget", {{"url", "about:blank"}}, "",
                     [host, finish](const json::object& result, const std::string& error) {
                       if (!error.empty()) return finish(E_FAIL, nullptr);
                       host->target_ = text_of(result, "targetId");
                       // With flatten, the page's messages travel over the same socket, marked
                       // with the session id that call() adds.
                       host->family_->link->call(
                           "Target.attachToTarget", {{"targetId", host->target_}, {"flatten", true}}, "",
                           [host, finish](const json::object& attached, const std::string& failed) {
                             if (!failed.empty()) return finish(E_FAIL, nullptr);
                             host->attached(text_of(attached, "sessionId"), nullptr);
                             // The session's set-up runs in order; its last answer ends it.
                             host->call("Page.startScreencast", {{"format", "png"}, {"everyNthFrame", 1}},
                                        [host, finish](const json::object&, const std::string& last) {
                                          if (!last.empty()) return finish(E_FAIL, nullptr);
                                          Made<ControllerObject> controller{new ControllerObject(host)};
                                          // The controller is released when this reply returns, so
                                          // the client has to take its own reference inside the
                                          // handler.
                                          finish(S_OK, controller->face());
                                        });
                           });
                     });
}

void Host::attached(std::string session, wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) {
  session_ = std::move(session);
  // Registered before the first call below, because dispatch() drops events whose session it does
  // not know.
  family_->sessions[session_] = weak_from_this();
  family_->open_hosts.insert(this);
  // The view gets a weak reference: it is owned by the host, and a strong one would keep the host
  // alive for good.
  view_ = std::make_unique<ViewWindow>(parent, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->tick();
  });
  webview_ = new WebViewObject(shared_from_this());
  call("Page.enable", {});
  call("Runtime.enable", {});
  call("Inspector.enable", {});
  // The binding is the page's way to call out; what it sends arrives in binding_called(). It and
  // the shim are installed before the client can navigate.
  call("Runtime.addBinding", {{"name", kBinding}});
  call("Page.addScriptToEvaluateOnNewDocument", {{"source", kPageShim}});
  // Two kinds of requests are paused: documents, for the starting events, and addresses on the
  // carrier domain, which stand for the client's schemes. The rest load without a stop here.
  json::array patterns{
      json::object{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}},
      json::object{{"urlPattern", fmt::format("https://*{}/*", kCarrierDomain)}, {"requestStage", "Request"}}};
  call("Fetch.enable", {{"patterns", std::move(patterns)}});
  // Children are held at their start until child_attached() lets them run, so without that handler
  // frames and workers would hang.
  call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
  // A page's new windows are not attached to it: they are seen as targets.
  family_->link->call("Target.setDiscoverTargets", {{"discover", true}}, "");
  call("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
  // Pages follow the system's app theme, as WebView2's do.
  json::object scheme{{"name", "prefers-color-scheme"}, {"value", apps_use_light_theme() ? "light" : "dark"}};
  call("Emulation.setEmulatedMedia", {{"features", json::array{std::move(scheme)}}});
}

Host::~Host() {
  if (!closed_) close();
}

// Checks the thread, then whether the host is closed. Only the second turns into an error code;
// the result of the thread check is not used here.
HRESULT Host::usable(std::string_view method) const {
  rules::on_thread(family_->thread, method);
  if (!closed_) return S_OK;
  rules::broken(rules::kClosedRule, fmt::format("{} called after Close", method));
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

void Host::call(std::string method, json::object params, DevToolsLink::Reply reply) {
  // Without a browser no answer can come, so the reply runs at once, inside this call. Callers
  // have to expect it before call() returns.
  if (family_->browser_gone) {
    if (reply) reply({}, "the browser has gone");
    return;
  }
  family_->link->call(std::move(method), std::move(params), session_, std::move(reply));
}

wv::ICoreWebView2* Host::webview_face() { return webview_ ? webview_->face() : nullptr; }

void Host::on_event(const std::string& method, const json::object& params) {
  if (closed_) return;
  if (method == "Fetch.requestPaused") return request_paused(params);
  if (method == "Page.frameNavigated") {
    const json::object& frame = params.at("frame").as_object();
    std::string url = text_of(frame, "url");
    // Recorded for child frames as well, since frame_uri() looks up the address of the frame a
    // message came from.
    frame_urls_[text_of(frame, "id")] = url;
    if (frame.if_contains("parentId")) return;
    // The browser's own error page: source_ keeps the address shown before, and the mark makes the
    // load event that follows count as a failure.
    if (url.starts_with("chrome-error:")) {
      if (navigation_) navigation_->error_page = true;
      return;
    }
    source_ = family_->schemes.to_client(url);
    return;
  }
  if (method == "Page.loadEventFired") {
    bool failed = navigation_ && navigation_->error_page;
    return finish_navigation(!failed, failed ? status_of(navigation_->error_text) : wv::kWebErrorUnknown);
  }
  if (method == "Runtime.executionContextCreated") {
    const json::object& context = params.at("context").as_object();
    if (const json::value* aux = context.if_contains("auxData"); aux && aux->is_object()) {
      // Links a script context to its frame, the first half of the lookup in frame_uri().
      context_frames_[context.at("id").to_number<std::int64_t>()] = text_of(aux->as_object(), "frameId");
    }
    return;
  }
  if (method == "Runtime.bindingCalled") return binding_called(params);
  if (method == "Inspector.targetCrashed") {
    // Stops tick() from pinging a page that can no longer answer.
    crashed_ = true;
    return process_failed(wv::kRenderProcessExited);
  }
  if (method == "Target.attachedToTarget") return child_attached(params);
  if (method == "Page.screencastFrame") return frame_arrived(params);
}

// A paused request stays paused until it is continued, failed or fulfilled, so a path through here
// has to end in one of these unless the host was closed. A document is first offered to the
// client, which may cancel it; then the address decides between the network and serve().
void Host::request_paused(const json::object& params) {
  std::string request_id = text_of(params, "requestId");
  const json::object& request = params.at("request").as_object();
  std::string url = text_of(request, "url");
  std::string uri = family_->schemes.to_client(url);
  std::string type = text_of(params, "resourceType");
  if (type == "Document") {
    // The page's main frame has the same id as its target, which tells a navigation of the page
    // from one of a frame inside it.
    bool top = text_of(params, "frameId") == target_;
    Made<StartingArgs> args{new StartingArgs(family_->owner(), uri,
                                             params.if_contains("redirectedRequestId") != nullptr, ++next_navigation_)};
    // Starts a new record, so a completion from now on carries this id. It is stored before the
    // event, since a handler may already act on the navigation.
    if (top) navigation_ = Navigation{args->id, false, false, {}};
    raise(top ? starting : frame_starting, webview_face(), args->face());
    // A handler may have closed the host, and then the target is being closed along with its
    // request.
    if (closed_) return;
    if (args->cancel) {
      family_->link->call("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Aborted"}}, session_);
      // Reported right away for the page itself; a cancelled frame raises no completion.
      if (top) finish_navigation(false, wv::kWebErrorOperationCanceled);
      return;
    }
  }
  // Tested on the browser's form of the address, as the client's form no longer shows the carrier
  // domain.
  if (!family_->schemes.carried(url)) {
    call("Fetch.continueRequest", {{"requestId", request_id}});
    return;
  }
  serve(request_id, uri, text_of(request, "method"), context_of(type));
}

// Offers the request to the client and answers the browser with the response it set.
void Host::serve(const std::string& request_id, const std::string& uri, const std::string& method,
                 wv::WebResourceContext context) {
  bool filtered = false;
  for (const Filter& filter : filters_) {
    if (matches(filter.uri, uri) && (filter.context == wv::kWebResourceContextAll || filter.context == context)) {
      filtered = true;
    }
  }
  ResponseObject* response = nullptr;
  Made<ResourceArgs> args{new ResourceArgs(family_->owner(), uri, method, context)};
  // Without a matching filter the event is not raised, so no response can be set and the request
  // fails below.
  if (filtered) {
    raise(resources, webview_face(), args->face());
    response = args->response();
  }
  if (closed_) return;
  // Nothing else can load the client's scheme: unanswered, the request fails.
  if (!response) {
    call("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Failed"}});
    return;
  }
  json::object fulfil{{"requestId", request_id},
                      {"responseCode", response->status},
                      {"responseHeaders", header_entries(response->headers)},
                      {"body", base64(response->body())}};
  if (!response->reason.empty()) fulfil["responsePhrase"] = response->reason;
  call("Fetch.fulfillRequest", std::move(fulfil));
}

void Host::finish_navigation(bool success, wv::WebErrorStatus status) {
  // A navigation can end through the load event, a failed Page.navigate or a cancel. The first to
  // come reports it and the others stop here.
  if (!navigation_ || navigation_->done) return;
  // Marked before the event, so a handler that causes another finish does not raise it twice.
  navigation_->done = true;
  Made<CompletedArgs> args{new CompletedArgs(family_->owner(), success, status, navigation_->id)};
  raise(completed, webview_face(), args->face());
}

std::string Host::frame_uri(std::int64_t context) const {
  auto frame = context_frames_.find(context);
  // A context not recorded falls back to the page's address, and so does a frame without a known
  // one.
  if (frame == context_frames_.end()) return family_->schemes.to_client(source_);
  auto url = frame_urls_.find(frame->second);
  return url == frame_urls_.end() ? source_ : family_->schemes.to_client(url->second);
}

void Host::binding_called(const json::object& params) {
  if (text_of(params, "name") != kBinding) return;
  boost::system::error_code bad;
  // The payload is text from the page, so it is parsed with an error code: malformed text is
  // ignored instead of throwing.
  json::value payload = json::parse(text_of(params, "payload"), bad);
  if (bad || !payload.is_object()) return;
  std::int64_t context = params.at("executionContextId").to_number<std::int64_t>();
  const json::object& message = payload.as_object();
  std::string kind = text_of(message, "kind");
  if (kind == "permission") return permission_asked(message, context);
  // The setting is read for each message, so switching it off works at once. Permission requests,
  // returned above, do not depend on it.
  if (kind != "message" || !settings[kWebMessageEnabled]) return;
  Made<MessageArgs> args{new MessageArgs(family_->owner(), frame_uri(context), text_of(message, "json"))};
  raise(messages, webview_face(), args->face());
}

// Asks the client, then answers the page's request by its id through a script call. The id is the
// page's own and is returned unchanged.
void Host::permission_asked(const json::object& payload, std::int64_t context) {
  std::string permission = text_of(payload, "permission");
  std::int64_t id = payload.at("id").to_number<std::int64_t>();
  // COREWEBVIEW2_PERMISSION_KIND: notifications 4, clipboard read 6.
  bool notifications = permission == "notifications";
  std::string uri = frame_uri(context);
  Made<PermissionArgs> args{new PermissionArgs(family_->owner(), uri, notifications ? 4 : 6, true)};
  raise(permissions, webview_face(), args->face());
  if (closed_) return;
  // A client that decides nothing leaves notifications at "default", but the clipboard at
  // "denied".
  std::string state = args->state == wv::kPermissionAllow  ? "granted"
                      : args->state == wv::kPermissionDeny ? "denied"
                      : notifications                      ? "default"
                                                           : "denied";
  // May run after a round trip to the browser, so it looks again whether the host still exists and
  // is open.
  auto answer = [this, weak = weak_from_this(), id, state, context] {
    auto self = weak.lock();
    if (!self || closed_) return;
    call("Runtime.evaluate",
         {{"expression", fmt::format("window.{}({}, \"{}\")", kAnswer, id, state)}, {"contextId", context}});
  };
  // Only an allowed request changes the browser's permissions, and the page hears of it after the
  // browser has replied, so the grant comes before the page acts on it. Other outcomes are
  // answered at once.
  if (args->state != wv::kPermissionAllow) return answer();
  // The grant needs the origin the browser knows, so the client's address is turned back first.
  std::string origin = origin_of(family_->schemes.to_browser(uri));
  family_->link->call(
      "Browser.grantPermissions",
      {{"origin", origin}, {"permissions", json::array{notifications ? "notifications" : "clipboardReadWrite"}}}, "",
      [answer](const json::object&, const std::string&) { answer(); });
}

// Frames and workers of the page, held at their start by the auto-attach.
void Host::child_attached(const json::object& params) {
  family_->link->call("Runtime.runIfWaitingForDebugger", {}, text_of(params, "sessionId"));
}

// The window already exists as a target when this runs. If no handler marks the event as handled,
// it is left open.
void Host::window_opened(const std::string& target, const std::string& url) {
  if (closed_) return;
  Made<NewWindowArgs> args{new NewWindowArgs(family_->owner(), family_->schemes.to_client(url), true)};
  raise(new_windows, webview_face(), args->face());
  // Handled without a webview of the client's: no window opens.
  if (args->handled) family_->link->call("Target.closeTarget", {{"targetId", target}}, "");
}

void Host::frame_arrived(const json::object& params) {
  // Acknowledged before decoding, because Chromium holds back further frames until it has the
  // answer. The sessionId here belongs to the screencast, not to the DevTools session.
  call("Page.screencastFrameAck", {{"sessionId", params.at("sessionId")}});
  // With a view, show_frame() runs for each frame, also after a failure; frame_failed_ only limits
  // the message to one.
  if (!view_ || view_->show_frame(unbase64(text_of(params, "data"))) || frame_failed_) return;
  frame_failed_ = true;
  std::fprintf(stderr, "webview2 stand-in: a screencast frame does not decode, the page is not painted\n");
}

void Host::tick() {
  if (closed_ || crashed_ || family_->browser_gone) return;
  auto now = Clock::now();
  if (ping_waiting_) {
    // Both spans have to pass: for a ping sent at 0 s, with no report shortly before, the first
    // tick from 4 s on reports it. If that is at 4 s, the next follows from 8 s while the ping
    // stays unanswered.
    if (now - ping_sent_ < kUnresponsiveAfter || now - last_unresponsive_ < kUnresponsiveAfter) return;
    last_unresponsive_ = now;
    process_failed(wv::kRenderProcessUnresponsive);
    return;
  }
  ping_waiting_ = true;
  ping_sent_ = now;
  // One ping is out at a time. Any reply counts, even an error, since it shows that something
  // still answers.
  call("Runtime.evaluate", {{"expression", "0"}}, [weak = weak_from_this()](const json::object&, const std::string&) {
    if (auto self = weak.lock()) self->ping_waiting_ = false;
  });
}

void Host::process_failed(wv::ProcessFailedKind kind) {
  Made<FailedArgs> args{new FailedArgs(family_->owner(), kind)};
  raise(failures, webview_face(), args->face());
}

void Host::browser_exited() {
  if (closed_) return;
  process_failed(wv::kBrowserProcessExited);
}

void Host::apply_bounds() {
  if (view_) view_->place(bounds);
  LONG width = bounds.right - bounds.left;
  LONG height = bounds.bottom - bounds.top;
  // Empty bounds move the view but send nothing, so the page keeps its last size.
  if (width <= 0 || height <= 0) return;
  // The page's CSS pixels are the bounds' pixels over the scale and zoom.
  double factor = scale * zoom;
  // Bounds 1200 wide at scale 1.5 and zoom 1 give 800 CSS pixels with a device factor of 1.5, so
  // the picture is again 1200 wide. Rounding could reach 0 for tiny bounds, hence the lower limit
  // of 1.
  call("Emulation.setDeviceMetricsOverride", {{"width", std::max<long>(1, std::lround(width / factor))},
                                              {"height", std::max<long>(1, std::lround(height / factor))},
                                              {"deviceScaleFactor", factor},
                                              {"mobile", false}});
  // Started again with the new limits, which are in the bounds' pixels and not in CSS pixels.
  call("Page.startScreencast", {{"format", "png"}, {"everyNthFrame", 1}, {"maxWidth", width}, {"maxHeight", height}});
}

void Host::apply_visible() {
  if (view_) view_->set_visible(visible);
}

void Host::apply_background() {
  // The color channels stay at 0 to 255, while alpha is sent as a fraction: 255 becomes 1, 51
  // becomes 0.2 and 0 is fully transparent.
  call("Emulation.setDefaultBackgroundColorOverride",
       {{"color", {{"r", background.R}, {"g", background.G}, {"b", background.B}, {"a", background.A / 255.0}}}});
}

void Host::move_focus() {
  if (view_) view_->take_focus();
}

void Host::set_parent(HWND window) {
  parent = window;
  if (view_) view_->set_parent(window);
}

void Host::apply_script_enabled() {
  // The protocol's switch disables, the client's setting enables, hence the negation.
  call("Emulation.setScriptExecutionDisabled", {{"value", !settings[kScriptEnabled]}});
}

// S_OK means that the command was sent. A failure to load comes later, as a completed event with
// its status.
HRESULT Host::navigate(std::string uri) {
  // An address needs a scheme: "about:blank" passes, "example.com" is refused.
  if (uri.find(':') == std::string::npos) return E_INVALIDARG;
  call("Page.navigate", {{"url", family_->schemes.to_browser(uri)}},
       [weak = weak_from_this()](const json::object& result, const std::string& error) {
         auto self = weak.lock();
         // A navigation the client cancelled in the starting event has already been completed and
         // is not reported again.
         if (!self || !self->navigation_ || self->navigation_->done) return;
         // Failure shows in two ways: the protocol call itself failed, or it succeeded and its
         // result carries an errorText.
         std::string failure = error.empty() ? text_of(result, "errorText") : error;
         if (failure.empty()) return;
         self->navigation_->error_text = failure;
         self->finish_navigation(false, status_of(failure));
       });
  return S_OK;
}

void Host::reload() { call("Page.reload", {}); }

void Host::stop() { call("Page.stopLoading", {}); }

HRESULT Host::add_script(std::string script,
                         wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  // The handler is optional. When given, it is held until the answer, which releases it.
  if (done) done->lpVtbl->unknown.AddRef(done);
  auto answer = [done](HRESULT result, const std::string& id) {
    if (!done) return;
    // A named copy, because the pointer passed to Invoke must stay valid during the call.
    std::wstring wide = utf16(id);
    done->lpVtbl->Invoke(done, result, SUCCEEDED(result) ? wide.c_str() : nullptr);
    done->lpVtbl->unknown.Release(done);
  };
  // A fault the tests ask for: the script cannot be added.
  if (family_->fault("AddScriptToExecuteOnDocumentCreated")) {
    // Posted instead of called, so the handler does not run before this method has returned, just
    // as with a real answer.
    family_->queue->post([answer] { answer(E_ABORT, ""); });
    return S_OK;
  }
  call("Page.addScriptToEvaluateOnNewDocument", {{"source", script}},
       [answer](const json::object& result, const std::string& error) {
         answer(error.empty() ? S_OK : E_FAIL, text_of(result, "identifier"));
       });
  return S_OK;
}

void Host::remove_script(std::string id) { call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", id}}); }

HRESULT Host::execute_script(std::string script, wv::ICoreWebView2ExecuteScriptCompletedHandler* done) {
  if (done) done->lpVtbl->unknown.AddRef(done);
  call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}},
       [done](const json::object& result, const std::string& error) {
         if (!done) return;
         // Stays "null" when the script throws or its result has no value, as with undefined.
         // Otherwise the value is given as JSON: 1+1 yields 2, and a string keeps its quotes.
         std::string value = "null";
         const json::value* returned = result.if_contains("result");
         if (error.empty() && !result.if_contains("exceptionDetails") && returned && returned->is_object()) {
           if (const json::value* inner = returned->as_object().if_contains("value")) value = json::serialize(*inner);
         }
         std::wstring wide = utf16(value);
         // Only a failed protocol call gives E_FAIL; a script that throws is still S_OK with
         // "null".
         done->lpVtbl->Invoke(done, error.empty() ? S_OK : E_FAIL, wide.c_str());
         done->lpVtbl->unknown.Release(done);
       });
  return S_OK;
}

// Sends the text as a quoted string literal, so {"a":1} reaches the page's function as text and
// cannot end the expression early. The test in front of the call makes it do nothing in a document
// that lacks the function.
HRESULT Host::post_json(std::string text) {
  boost::system::error_code bad;
  // Parsed for validation only; the result is thrown away and the client's text is sent as it
  // came.
  json::parse(text, bad);
  if (bad) return E_INVALIDARG;
  // Delivered to whatever document the page shows now, as WebView2 does.
  call("Runtime.evaluate",
       {{"expression", fmt::format("window.{0} && window.{0}({1})", kDeliver, json::serialize(json::string(text)))}});
  return S_OK;
}

HRESULT Host::remove_filter(const std::string& uri, wv::WebResourceContext context) {
  for (auto filter = filters_.begin(); filter != filters_.end(); ++filter) {
    // Removes one entry with exactly this text and context, so a filter added twice has to be
    // removed twice.
    if (filter->uri == uri && filter->context == context) {
      filters_.erase(filter);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

void Host::close() {
  if (closed_) return;
  // Keeps the host alive to the end of this method, as the releases below may drop the last other
  // reference. It is null when the destructor calls.
  auto keep = weak_from_this().lock();
  // Set before the rest, so that a nested close() returns at once and events still arriving are
  // ignored.
  closed_ = true;
  // Sent without the page's session, since the browser closes the target.
  if (!family_->browser_gone) family_->link->call("Target.closeTarget", {{"targetId", target_}}, "");
  family_->sessions.erase(session_);
  family_->open_hosts.erase(this);
  view_.reset();
  starting.clear();
  frame_starting.clear();
  completed.clear();
  messages.clear();
  resources.clear();
  new_windows.clear();
  permissions.clear();
  failures.clear();
  filters_.clear();
  // The member is cleared before the release, so webview_face() already gives null to code that
  // runs during it.
  if (WebViewObject* webview = std::exchange(webview_, nullptr)) webview->release();
  // Comes last: the check needs this host out of open_hosts and its own references given up.
  family_->check_release_when_done();
}

}  // namespace webview2_standin
