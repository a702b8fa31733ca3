/*
 * Declares the meeting point between the client's COM calls and one browser page. The vtable
 * entries of the controller and webview ask usable() first, then write a public field and call the
 * matching apply function, or call a method such as navigate(). Traffic from the browser enters
 * through on_event(), while the client's handlers wait in the public event lists. Frame, filter
 * and navigation records stay private.
 */
#pragma once

#include <windows.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/webview2_abi.hpp"
#include "webview2_runtime/event_list.hpp"
#include "webview2_runtime/family.hpp"
#include "webview2_runtime/view_window.hpp"

// One webview: a Chromium page target with its DevTools session, the child
// window its screencast is painted into, and the state behind the client's
// controller, webview and settings objects. Everything runs on the
// environment's thread.
//   Host::create(family, parent, handler);  // the handler gets the controller
namespace webview2_standin {

namespace wv = platform::webview2;

class WebViewObject;

// Must live under a shared_ptr. The controller, webview and settings objects each hold one, so the
// host outlasts whichever of them the client keeps longest.
class Host : public std::enable_shared_from_this<Host> {
 public:
  static void create(const std::shared_ptr<Family>& family, HWND parent,
                     wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  ~Host();

  Family& family() { return *family_; }
  bool closed() const { return closed_; }
  // A call of the client's: checked against the thread and the close.
  HRESULT usable(std::string_view method) const;
  void on_event(const std::string& method, const boost::json::object& params);
  void browser_exited();
  const std::string& target() const { return target_; }
  // The page opened the window `target` on `url`: NewWindowRequested.
  void window_opened(const std::string& target, const std::string& url);

  // The controller.
  bool visible = true;
  // The controller's setters write bounds, zoom or scale and then call apply_bounds(), which takes
  // no arguments, so the field has to be stored first. The setters refuse a zoom or scale of zero
  // or less before it gets here.
  RECT bounds{};
  double zoom = 1.0;
  double scale = 1.0;
  HWND parent = nullptr;
  wv::Color background{255, 255, 255, 255};
  void apply_bounds();
  void apply_visible();
  void apply_background();
  void move_focus();
  void set_parent(HWND window);
  // Has to tolerate repeated calls: the client may call Close, and the controller's destructor
  // calls this again.
  void close();
  // The pointer is borrowed and may be null. A caller that hands it to the client adds a reference
  // first.
  wv::ICoreWebView2* webview_face();

  // The webview.
  bool settings[9] = {true, true, true, true, true, true, true, true, true};
  // Index into settings, and also the slot pair get<0>/put<0> of the settings vtable, so the two
  // orders have to change together.
  static constexpr int kScriptEnabled = 0;
  static constexpr int kWebMessageEnabled = 1;
  void apply_script_enabled();
  std::string source() const { return source_; }
  HRESULT navigate(std::string uri);
  void reload();
  void stop();
  HRESULT add_script(std::string script, wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done);
  void remove_script(std::string id);
  HRESULT execute_script(std::string script, wv::ICoreWebView2ExecuteScriptCompletedHandler* done);
  // Takes JSON text, not a plain string. A string message is serialized by the caller first, so hi
  // arrives here with its quotes.
  HRESULT post_json(std::string json);
  // Appends without looking for an equal entry, so adding the same pair twice stores two filters.
  void add_filter(std::string uri, wv::WebResourceContext context) { filters_.push_back({std::move(uri), context}); }
  HRESULT remove_filter(const std::string& uri, wv::WebResourceContext context);

  EventList<wv::ICoreWebView2NavigationStartingEventHandler> starting{"NavigationStarting"};
  EventList<wv::ICoreWebView2NavigationStartingEventHandler> frame_starting{"FrameNavigationStarting"};
  EventList<wv::ICoreWebView2NavigationCompletedEventHandler> completed{"NavigationCompleted"};
  EventList<wv::ICoreWebView2WebMessageReceivedEventHandler> messages{"WebMessageReceived"};
  EventList<wv::ICoreWebView2WebResourceRequestedEventHandler> resources{"WebResourceRequested"};
  EventList<wv::ICoreWebView2NewWindowRequestedEventHandler> new_windows{"NewWindowRequested"};
  EventList<wv::ICoreWebView2PermissionRequestedEventHandler> permissions{"PermissionRequested"};
  EventList<wv::ICoreWebView2ProcessFailedEventHandler> failures{"ProcessFailed"};

 private:
  struct Navigation {
    std::uint64_t id = 0;
    bool done = false;
    bool error_page = false;
    std::string error_text;
  };
  struct Filter {
    std::string uri;
    wv::WebResourceContext context;
  };

  // Private, so create() is the way in and no host can be built outside a shared_ptr by other
  // classes.
  explicit Host(std::shared_ptr<Family> family) : family_(std::move(family)) {}
  void call(std::string method, boost::json::object params, DevToolsLink::Reply reply = {});
  void attached(std::string session, wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  void request_paused(const boost::json::object& params);
  void serve(const std::string& request_id, const std::string& uri, const std::string& method,
             wv::WebResourceContext context);
  void finish_navigation(bool success, wv::WebErrorStatus status);
  void binding_called(const boost::json::object& params);
  void permission_asked(const boost::json::object& payload, std::int64_t context);
  void child_attached(const boost::json::object& params);
  void frame_arrived(const boost::json::object& params);
  void tick();
  void process_failed(wv::ProcessFailedKind kind);
  std::string frame_uri(std::int64_t context) const;

  std::shared_ptr<Family> family_;
  std::string target_;
  std::string session_;
  std::unique_ptr<ViewWindow> view_;
  // The webview object holds a shared_ptr back to this host. That makes a cycle, which keeps both
  // alive until this reference is given up.
  WebViewObject* webview_ = nullptr;  // held until close
  bool closed_ = false;
  bool crashed_ = false;
  bool frame_failed_ = false;
  std::string source_ = "about:blank";
  std::map<std::string, std::string> frame_urls_;
  std::map<std::int64_t, std::string> context_frames_;
  std::vector<Filter> filters_;
  std::uint64_t next_navigation_ = 0;
  // Empty when there is no navigation on record, so test it before reading the id or the flags.
  std::optional<Navigation> navigation_;
  bool ping_waiting_ = false;
  std::chrono::steady_clock::time_point ping_sent_;
  std::chrono::steady_clock::time_point last_unresponsive_;
};

}  // namespace webview2_standin
