/*
 * Builds desktop windows, each a GTK top-level around one WebKitGTK view, and keeps them in a set
 * searched by label. Window calls reach the loop thread through query, act or, for scripts, post,
 * and GTK signals come back to listeners as WindowEvents. The windows share one web context, made
 * for the first window and dropped with the last, which serves the app's pages under its own URI
 * scheme. A page's messages go from the script handler to the system object, which delivers them
 * with the sending page's address.
 */
#include "platform/linux/gtk_windows.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/common/web_window_set.hpp"
#include "platform/linux/drawing_pool.hpp"
#include "platform/linux/gtk_loop.hpp"
#include "platform/linux/window_process_gl.hpp"

namespace platform::gtk {
namespace {

// The signal detail "::quenor" in create() must spell the same name, or page messages would not
// arrive.
constexpr char kMessageHandler[] = "quenor";

Error loop_ended() { return Error("the window loop has ended"); }
Error window_gone(std::string_view label) { return Error(fmt::format("window {:?} no longer exists", label)); }

// GDK wants channels from 0.0 to 1.0, so 255 becomes 1.0 and 51 becomes 0.2.
GdkRGBA to_gdk(Rgba color) { return GdkRGBA{color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0}; }

bool scheme_of(std::string_view uri, std::string_view scheme) {
  return uri.size() > scheme.size() && uri.starts_with(scheme) && uri[scheme.size()] == ':';
}

class GtkWebWindowSystem;

// Must be owned by a shared pointer, since the destroy and script-message handlers call
// shared_from_this(). The constructor makes no widgets; until create() runs, window_ is null and
// calls answer that the window is gone.
class GtkWebWindow final : public WebWindow, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  GtkWebWindow(std::weak_ptr<GtkWebWindowSystem> system, WindowOptions options)
      : system_(std::move(system)), label_(options.label), on_page_load_(std::move(options.on_page_load)) {}
  ~GtkWebWindow() override;

  // Makes the widgets; on the loop thread.
  void create(const WindowOptions& options, WebKitWebContext* context, std::string_view scheme);

  std::string label() const override { return label_; }

  Result<PhysicalSize> outer_size() const override {
    return query<PhysicalSize>([this]() -> Result<PhysicalSize> {
      GdkWindow* gdk = gtk_widget_get_window(window_);
      int scale = gtk_widget_get_scale_factor(window_);
      // Frame extents include the window manager's borders but mean little before the window is
      // mapped; until then the size without borders stands in.
      if (gdk && gtk_widget_get_mapped(window_)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        return physical(frame.width, frame.height, scale);
      }
      int width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
      return physical(width, height, scale);
    });
  }
  Result<PhysicalSize> inner_size() const override {
    return query<PhysicalSize>([this]() -> Result<PhysicalSize> {
      int width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
      return physical(width, height, gtk_widget_get_scale_factor(window_));
    });
  }
  Result<Position> outer_position() const override {
    return query<Position>([this]() -> Result<Position> {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
      int scale = gtk_widget_get_scale_factor(window_);
      // GTK answers in logical units, so both coordinates are scaled to physical pixels.
      return Position{x * scale, y * scale};
    });
  }
  Result<double> scale_factor() const override {
    return query<double>([this]() -> Result<double> { return double(gtk_widget_get_scale_factor(window_)); });
  }
  Result<bool> is_visible() const override {
    return query<bool>([this]() -> Result<bool> { return bool(gtk_widget_get_visible(window_)); });
  }
  Result<bool> is_focused() const override {
    return query<bool>([this]() -> Result<bool> { return bool(gtk_window_is_active(GTK_WINDOW(window_))); });
  }
  Result<bool> is_minimized() const override {
    // Answers from the last window-state event alone; unlike maximized and fullscreen, a minimize
    // that was just asked for does not count yet.
    return query<bool>([this]() -> Result<bool> { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; });
  }
  Result<bool> is_maximized() const override {
    return query<bool>([this]() -> Result<bool> { return has_state(GDK_WINDOW_STATE_MAXIMIZED); });
  }
  Result<bool> is_fullscreen() const override {
    return query<bool>([this]() -> Result<bool> { return has_state(GDK_WINDOW_STATE_FULLSCREEN); });
  }
  Result<bool> is_decorated() const override {
    return query<bool>([this]() -> Result<bool> { return bool(gtk_window_get_decorated(GTK_WINDOW(window_))); });
  }
  Result<WindowTheme> theme() const override {
    // A theme set on this window wins; without one the desktop's is reported.
    return query<WindowTheme>([this]() -> Result<WindowTheme> { return theme_ ? *theme_ : system_theme(); });
  }

  Status show() override {
    return act([this] { gtk_widget_show_all(window_); });
  }
  Status hide() override {
    return act([this] { gtk_widget_hide(window_); });
  }
  Status set_focus() override {
    return act([this] {
      gtk_window_present(GTK_WINDOW(window_));
      // Presenting raises the window; the view must also hold the focus for keys to reach the
      // page.
      gtk_widget_grab_focus(GTK_WIDGET(view_));
    });
  }
  Status minimize() override {
    return act([this] { gtk_window_iconify(GTK_WINDOW(window_)); });
  }
  Status unminimize() override {
    return act([this] { gtk_window_deiconify(GTK_WINDOW(window_)); });
  }
  Status maximize() override {
    return act([this] {
      // Noted along with the request, so is_maximized() says true right after this call, before
      // the window manager has answered.
      ask_state(GDK_WINDOW_STATE_MAXIMIZED, true);
      gtk_window_maximize(GTK_WINDOW(window_));
    });
  }
  Status unmaximize() override {
    return act([this] {
      ask_state(GDK_WINDOW_STATE_MAXIMIZED, false);
      gtk_window_unmaximize(GTK_WINDOW(window_));
    });
  }
  Status set_fullscreen(bool fullscreen) override {
    return act([this, fullscreen] {
      // Both directions are noted, so leaving fullscreen also shows at once in is_fullscreen().
      ask_state(GDK_WINDOW_STATE_FULLSCREEN, fullscreen);
      if (fullscreen) {
        gtk_window_fullscreen(GTK_WINDOW(window_));
      } else {
        gtk_window_unfullscreen(GTK_WINDOW(window_));
      }
    });
  }
  Status set_always_on_top(bool on_top) override {
    return act([this, on_top] { gtk_window_set_keep_above(GTK_WINDOW(window_), on_top); });
  }
  Status set_decorations(bool decorated) override {
    return act([this, decorated] { gtk_window_set_decorated(GTK_WINDOW(window_), decorated); });
  }
  Status set_size(LogicalSize size) override {
    return act([this, size] {
      gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(size.width), static_cast<int>(size.height));
    });
  }
  Status set_position(Position position) override {
    return act([this, position] {
      // Positions come in physical pixels and GTK moves in logical ones. The division drops
      // fractions: at scale 2, (101, 50) becomes (50, 25).
      int scale = gtk_widget_get_scale_factor(window_);
      gtk_window_move(GTK_WINDOW(window_), position.x / scale, position.y / scale);
    });
  }
  Result<bool> shows_on_a_monitor(Position position, PhysicalSize size) const override {
    return query<bool>([this, position, size]() -> Result<bool> {
      GdkDisplay* display = gtk_widget_get_display(window_);
      int scale = gtk_widget_get_scale_factor(window_);
      // Brought to logical units, as monitor geometry is. The window must overlap a monitor by at
      // least one unit: with a single monitor starting at 0, a window 800 wide counts at x = -799
      // but not at x = -800.
      GdkRectangle placed{position.x / scale, position.y / scale, static_cast<int>(size.width) / scale,
                          static_cast<int>(size.height) / scale};
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        if (gdk_rectangle_intersect(&placed, &area, nullptr)) return true;
      }
      return false;
    });
  }
  Result<PhysicalSize> work_area_size(Position position) const override {
    return query<PhysicalSize>([this, position]() -> Result<PhysicalSize> {
      GdkDisplay* display = gtk_widget_get_display(window_);
      int scale = gtk_widget_get_scale_factor(window_);
      // A point outside every monitor gets the nearest one, so null means that there is no monitor
      // at all.
      GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, position.x / scale, position.y / scale);
      if (!monitor) return Error("no screen to measure");
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      // The work area leaves out panels and docks; it is scaled back to the physical pixels
      // callers use.
      return PhysicalSize{static_cast<std::uint32_t>(area.width * scale),
                          static_cast<std::uint32_t>(area.height * scale)};
    });
  }
  Status center() override {
    return act([this] { center_on_monitor(); });
  }
  Status set_title(std::string title) override {
    // The reference to title is sound because act() returns only after the job has run or been
    // refused.
    return act([this, &title] { gtk_window_set_title(GTK_WINDOW(window_), title.c_str()); });
  }
  Status set_theme(std::optional<WindowTheme> theme) override {
    return act([this, theme] { apply_theme(theme); });
  }
  Status set_background_color(Rgba color) override {
    return act([this, color] { apply_background(color); });
  }
  Status set_webview_background_color(Rgba color) override {
    return act([this, color] {
      // Colours the web view alone; the window behind it is coloured by set_background_color().
      GdkRGBA rgba = to_gdk(color);
      webkit_web_view_set_background_color(view_, &rgba);
    });
  }
  Status start_dragging() override {
    return act([this] {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
      int x = 0, y = 0;
      // The drag needs screen coordinates, so the pointer is read relative to the window and then
      // converted. The window manager takes over the move from here, as if the primary button had
      // been pressed on a title bar.
      gdk_window_get_device_position(gtk_widget_get_window(window_), gdk_seat_get_pointer(seat), &x, &y, nullptr);
      int root_x = 0, root_y = 0;
      gdk_window_get_root_coords(gtk_widget_get_window(window_), x, y, &root_x, &root_y);
      gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, root_x, root_y, gtk_get_current_event_time());
    });
  }
  Status open_devtools() override {
    return act([this] {
      // The inspector is available only with developer extras on, so the setting comes first.
      webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);
      webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
    });
  }
  Status reload() override {
    return act([this] { webkit_web_view_reload(view_); });
  }
  Status close() override {
    return act([this] {
      // gtk_widget_destroy raises no delete-event, so the listeners are asked for their veto here,
      // as they are when the user closes the window. destroy() skips that question.
      if (!close_vetoed()) gtk_widget_destroy(window_);
    });
  }
  Status destroy() override {
    return act([this] { gtk_widget_destroy(window_); });
  }

  ListenerId on_event(std::function<void(WindowEvent&)> listener) override {
    return listeners_.add(std::move(listener));
  }
  void remove_listener(ListenerId id) override { listeners_.remove(id); }

  void evaluate_script(std::string script) override {
    // A queued script must not keep the window alive. It may run after the window has gone, so
    // both the object and view_ are checked on the loop thread, and the script is then dropped
    // without an error.
    std::weak_ptr<GtkWebWindow> self = weak_from_this();
    post([self, script = std::move(script)] {
      auto window = self.lock();
      if (!window || !window->view_) return;
      webkit_web_view_evaluate_javascript(window->view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
  }
  void post_message(std::string text) override {
    // json_string turns the text into a literal for the call, so quotes or line breaks in a
    // message do not end the argument early.
    evaluate_script("window.__QUENOR_IPC__.__deliver(" + json_string(text) + ")");
  }

 private:
  // Logical to physical size: 800 by 600 at scale 2 gives 1600 by 1200.
  static Result<PhysicalSize> physical(int width, int height, int scale) {
    return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
  }

  template <class T, class F>
  Result<T> query(F body) const {
    // Starts empty and is filled by the job on the loop thread. When invoke() returns false the
    // job never ran, so the value must not be read.
    std::optional<Result<T>> answer;
    // window_ is tested on the loop thread, where on_destroy() clears it, so it cannot vanish
    // between the test and the body.
    bool ran = invoke([&] { answer = window_ ? body() : Result<T>(window_gone(label_)); });
    if (!ran) return loop_ended();
    return std::move(*answer);
  }

  template <class F>
  Status act(F body) {
    // Starts as success and changes only when the window is gone; the body's own outcome is not
    // collected.
    Status answer;
    bool ran = invoke([&] {
      if (!window_) {
        answer = window_gone(label_);
        return;
      }
      body();
    });
    if (!ran) return loop_ended();
    return answer;
  }

  void emit(WindowEvent& event) { listeners_.emit(event); }
  bool close_vetoed() { return listeners_.close_vetoed(); }

  static WindowTheme system_theme() {
    gboolean dark = FALSE;
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name,
                 nullptr);
    // Some themes are dark by name only, such as "Adwaita-dark", so either the preference or the
    // suffix is enough. The name is a copy that has to be freed.
    bool dark_name = name && std::string_view(name).ends_with("-dark");
    g_free(name);
    return dark || dark_name ? WindowTheme::Dark : WindowTheme::Light;
  }

  // Any set of the toolkit's dark preference, even to the value it holds,
  // parses its whole theme again (about a megabyte of small blocks), which
  // then sits among the page's memory and keeps it from the system after the
  // window is gone: the page asks for its theme on every load.
  void apply_theme(std::optional<WindowTheme> theme) {
    // An empty value means following the desktop, and it is what lets on_theme_setting() report
    // changes.
    theme_ = theme;
    const gboolean dark = (theme ? *theme : system_theme()) == WindowTheme::Dark;
    gboolean held = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &held, nullptr);
    if (held == dark) return;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  }

  void apply_background(Rgba color) {
    // CSS takes the colour channels as 0 to 255 but alpha as 0 to 1, so an alpha of 51 is written
    // as 0.2. The doubled braces are fmt's escape for single ones.
    std::string css =
        fmt::format("window {{ background-color: rgba({},{},{},{}); }}", color.r, color.g, color.b, color.a / 255.0);
    // The provider is attached once and reloaded for later colours, so old rules do not pile up on
    // the window.
    if (!background_css_) {
      background_css_ = gtk_css_provider_new();
      gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(background_css_),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_css_provider_load_from_data(background_css_, css.c_str(), -1, nullptr);
  }

  void center_on_monitor() {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* gdk = gtk_widget_get_window(window_);
    // A window not yet realized has no GdkWindow to locate. The primary monitor is tried next and
    // may be unset, then the first one; with no monitor the window stays where it is.
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    // All in logical units: a window 800 wide in a work area 1920 wide starting at 0 goes to x =
    // 560.
    gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  }

  // Signal handlers, all on the loop thread.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    // TRUE stops GTK's default answer to the delete event, which is to destroy the window.
    return static_cast<GtkWebWindow*>(self)->close_vetoed();
  }
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self) {
    // Serves both focus-in and focus-out; the event's own flag tells them apart.
    WindowEvent focused{Focused{event->in != 0}};
    static_cast<GtkWebWindow*>(self)->emit(focused);
    return FALSE;
  }
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    int scale = gtk_widget_get_scale_factor(widget);
    PhysicalSize size{static_cast<std::uint32_t>(event->width * scale),
                      static_cast<std::uint32_t>(event->height * scale)};
    // Configure events come for moves as well, so only a size that differs from the last one
    // raises Resized.
    if (size != self->last_size_) {
      self->last_size_ = size;
      WindowEvent resized{Resized{size}};
      self->emit(resized);
    }
    return FALSE;
  }
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    self->state_ = event->new_window_state;
    // The window manager has now answered for the bits in changed_mask, so those requests are
    // dropped and state_ speaks for them again. Requests for other bits keep waiting.
    self->asked_ = GdkWindowState(self->asked_ & ~event->changed_mask);
    self->note_visibility();
    return FALSE;
  }
  static void on_shown_or_hidden(GtkWidget*, gpointer data) { static_cast<GtkWebWindow*>(data)->note_visibility(); }
  // A state asked for counts until the window manager answers it: a window
  // restored maximized and closed at once is still remembered maximized.
  void ask_state(GdkWindowState which, bool on) {
    // asked_ marks which bits were requested and asked_on_ the value wanted. After maximize() both
    // hold the maximized bit; after unmaximize() only asked_ does, so has_state() answers false
    // even while state_ still has the bit.
    asked_ = GdkWindowState(asked_ | which);
    asked_on_ = GdkWindowState(on ? asked_on_ | which : asked_on_ & ~which);
  }
  // Takes the requested value while a request is open and the reported state otherwise.
  bool has_state(GdkWindowState which) const { return ((asked_ & which) ? asked_on_ : state_) & which; }
  // Fires VisibilityChanged when being on screen changes.
  void note_visibility() {
    // Minimized counts as not shown. Show, hide and state signals all lead here, and comparing
    // with shown_ turns several signals about one change into a single event.
    bool shown = window_ && gtk_widget_get_visible(window_) && (state_ & GDK_WINDOW_STATE_ICONIFIED) == 0;
    if (shown == shown_) return;
    shown_ = shown;
    WindowEvent changed{VisibilityChanged{shown}};
    emit(changed);
  }
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // WebKit also signals redirects and commits; only the start and the finish are passed on.
    if (!self->on_page_load_) return;
    if (event == WEBKIT_LOAD_STARTED) self->on_page_load_(PageLoad::Started);
    if (event == WEBKIT_LOAD_FINISHED) self->on_page_load_(PageLoad::Finished);
  }
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    WindowEvent ended{PageProcessEnded{termination_reason(reason)}};
    static_cast<GtkWebWindow*>(data)->emit(ended);
  }
  static std::string termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
      case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
      case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "exceeded its memory limit";
      case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "was terminated";
    }
    // Catches a reason that the cases above do not list.
    return "ended";
  }
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint,
                           gpointer data) {
    gchar** uris = gtk_selection_data_get_uris(selection);
    // Null when the dragged data carries no list of URIs, such as plain text.
    if (!uris) return;
    FilesDropped dropped;
    for (gchar** uri = uris; *uri; ++uri) {
      // Gives null for a URI that is not a local file, such as a web link, which is then skipped;
      // g_free accepts null.
      gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
      if (path) dropped.paths.emplace_back(path);
      g_free(path);
    }
    g_strfreev(uris);
    if (dropped.paths.empty()) return;
    WindowEvent event{std::move(dropped)};
    static_cast<GtkWebWindow*>(data)->emit(event);
  }
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static void on_theme_setting(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // A window with its own theme is not affected by the desktop's change, so its listeners are
    // not told.
    if (self->theme_) return;
    WindowEvent changed{ThemeChanged{system_theme()}};
    self->emit(changed);
  }

  // Weak, so that a window does not keep the system alive; the handlers lock it and do nothing
  // further when it is gone.
  std::weak_ptr<GtkWebWindowSystem> system_;
  std::string label_;
  std::string scheme_;
  std::function<void(PageLoad)> on_page_load_;
  // Set by create() and cleared with view_ by on_destroy(). Null is the mark of a missing window
  // that query() and act() test, and it is read and written on the loop thread.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // An own reference, kept until the destructor. It outlives the widgets, so a script message can
  // still arrive when view_ is null.
  WebKitUserContentManager* content_ = nullptr;
  GtkCssProvider* background_css_ = nullptr;
  // Zero when not connected, so it is disconnected at most once.
  gulong theme_handler_ = 0;
  std::optional<WindowTheme> theme_;
  GdkWindowState state_ = GdkWindowState(0);
  GdkWindowState asked_ = GdkWindowState(0);
  GdkWindowState asked_on_ = GdkWindowState(0);
  bool shown_ = false;
  // In physical pixels, the size last reported through Resized.
  PhysicalSize last_size_;
  WindowListeners listeners_;
};

class GtkWebWindowSystem final : public GtkWindowSystem, public std::enable_shared_from_this<GtkWebWindowSystem> {
 public:
  explicit GtkWebWindowSystem(WebSettings settings) : settings_(std::move(settings)) {}
  ~GtkWebWindowSystem() override {
    // WebKit objects belong to the loop thread, so the last reference is dropped there and the
    // destructor waits for it.
    if (context_) invoke([this] { g_object_unref(context_); });
  }

  Result<std::shared_ptr<Window>> build(WindowOptions options) override {
    // Filled on the loop thread while this call waits, and read only if the job ran.
    std::optional<Result<std::shared_ptr<Window>>> built;
    bool ran = invoke([&] { built = build_here(std::move(options)); });
    if (!ran) return loop_ended();
    return std::move(*built);
  }

  std::shared_ptr<Window> find(std::string_view label) const override { return find_web(label); }

  std::shared_ptr<WebWindow> find_web(std::string_view label) const override { return windows_.find(label); }
  std::vector<std::shared_ptr<Window>> windows() const override { return windows_.all(); }
  void on_page_message(std::function<void(const std::shared_ptr<WebWindow>&, PageMessage)> handler) override {
    windows_.set_page_message(std::move(handler));
  }
  void on_window_built(std::function<void(const std::shared_ptr<WebWindow>&)> handler) override {
    windows_.set_window_built(std::move(handler));
  }
  void deliver(const std::shared_ptr<WebWindow>& window, PageMessage message) {
    windows_.deliver(window, std::move(message));
  }

  // On the loop thread. With the last window gone its web context goes
  // too, and with it the page and network processes; the next window
  // makes a new one.
  void forget(const std::string& label) {
    // Exchanging the pointer for null is what makes ensure_context() build a new context for the
    // next window.
    if (windows_.forget(label) && context_) g_object_unref(std::exchange(context_, nullptr));
  }

  const std::string& scheme() const { return settings_.scheme; }

 private:
  Result<std::shared_ptr<Window>> build_here(WindowOptions options) {
    // Windows are found and forgotten by label, so a second one under the same label is refused
    // before anything is made.
    if (find_web(options.label)) return Error(fmt::format("a window labelled {:?} already exists", options.label));
    ensure_context();
    auto window = std::make_shared<GtkWebWindow>(weak_from_this(), options);
    // The order matters: the window is findable and the built handler has run before create()
    // connects signals and loads the page, so listeners added there miss nothing. The widgets do
    // not exist yet at that point, and a query or action in that handler answers that the window
    // is gone.
    windows_.add(options.label, window);
    windows_.built(window);
    window->create(options, context_, settings_.scheme);
    return std::shared_ptr<Window>(window);
  }

  void ensure_context() {
    if (context_) return;
    // Comes before the first WebKit object of this context is made.
    keep_gl_out_of_window_process();
    std::string data = settings_.data_dir.string();
    std::string cache = settings_.cache_dir.string();
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data_manager);
    // The context holds its own reference, so this one can go.
    g_object_unref(data_manager);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Marks the app's scheme as a secure origin, so its pages are not treated like plain http, and
    // lets cross-origin requests address it. Both are settled before any page loads.
    webkit_security_manager_register_uri_scheme_as_secure(security, settings_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, settings_.scheme.c_str());
    webkit_web_context_register_uri_scheme(context_, settings_.scheme.c_str(), serve_request, this, nullptr);
  }

  static void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkWebWindowSystem*>(data);
    // Runs on the loop thread, so a slow serve() holds up every window. It is given the path
    // alone, without scheme, host or query.
    SchemeReply reply = self->settings_.serve(webkit_uri_scheme_request_get_path(request));
    // Copies the body, because WebKit may read the stream after reply has gone out of scope.
    GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(reply.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Appending keeps repeated header names as separate entries.
    for (const auto& [name, value] : reply.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The response takes ownership of the headers, which is why they are not released below with
    // the other objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  WebSettings settings_;
  WebKitWebContext* context_ = nullptr;
  WebWindowSet windows_;
};

void GtkWebWindow::create(const WindowOptions& options, WebKitWebContext* context, std::string_view scheme) {
  scheme_ = std::string(scheme);
  content_ = webkit_user_content_manager_new();
  // Limits the initialization script to pages of the app's own scheme. It runs in the top frame at
  // document start, ahead of the page's own scripts.
  std::string allowed = scheme_ + "://*/*";
  const gchar* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(options.initialization_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(content_, kMessageHandler);
  g_signal_connect(content_, "script-message-received::quenor", G_CALLBACK(on_script_message), this);

  // The context and the content manager can be set only while the view is being constructed, hence
  // g_object_new with properties.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_, nullptr));
  // The pages are lists and forms that the processor draws fast enough; a
  // GL context costs each webview process and this one tens of megabytes
  // (more with a software GL), and this process keeps the GL library's
  // relocated data after the window is gone.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(options.inner_size.width),
                              static_cast<int>(options.inner_size.height));
  GdkGeometry limits{};
  limits.min_width = static_cast<int>(options.min_inner_size.width);
  limits.min_height = static_cast<int>(options.min_inner_size.height);
  // Only the minimum is marked as valid; the other fields of limits are ignored.
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(GTK_WINDOW(window_), options.decorations);
  if (options.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
  if (options.theme) apply_theme(options.theme);
  if (options.background) {
    // Window and view paint their backgrounds separately, so both get the colour; otherwise the
    // view would show its default until the page draws.
    apply_background(*options.background);
    GdkRGBA rgba = to_gdk(*options.background);
    webkit_web_view_set_background_color(view_, &rgba);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  // Connected before the page is loaded below, so the first load signals and policy questions are
  // already handled. Each handler receives this as a plain pointer and takes no reference.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "show", G_CALLBACK(on_shown_or_hidden), this);
  g_signal_connect(window_, "hide", G_CALLBACK(on_shown_or_hidden), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
  // The settings object outlives the window, so unlike the widgets' handlers this one does not go
  // away by itself; its id is kept for disconnecting.
  theme_handler_ =
      g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), this);

  // Loading starts even for a window that stays hidden, so its page can be ready by the time
  // show() is called.
  webkit_web_view_load_uri(view_, app_page_uri(scheme_, options.app_path).c_str());
  if (options.visible) gtk_widget_show_all(window_);
}

GtkWebWindow::~GtkWebWindow() {
  GtkWidget* window = window_;
  WebKitUserContentManager* content = content_;
  GtkCssProvider* css = background_css_;
  gulong theme_handler = theme_handler_;
  void* self = this;
  // After on_destroy() only the content manager and the CSS provider are left to release. If the
  // window is still open, its signals are disconnected before it is destroyed: on_destroy() would
  // call shared_from_this() on an object that no longer has an owner.
  invoke([=] {
    if (theme_handler) g_signal_handler_disconnect(gtk_settings_get_default(), theme_handler);
    if (window) {
      g_signal_handlers_disconnect_by_data(window, self);
      gtk_widget_destroy(window);
    }
    if (content) {
      g_signal_handlers_disconnect_by_data(content, self);
      g_object_unref(content);
    }
    if (css) g_object_unref(css);
  });
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // Dropping the window from the set may release its last owner, so this reference keeps the
  // object alive to the end of the handler.
  auto keep = self->shared_from_this();
  if (self->theme_handler_) g_signal_handler_disconnect(gtk_settings_get_default(), self->theme_handler_);
  self->theme_handler_ = 0;
  // Cleared before the listeners hear of it, so a window call made from a Destroyed listener gets
  // an error instead of a dying widget.
  self->window_ = nullptr;
  self->view_ = nullptr;
  release_drawing_pool_later();
  WindowEvent destroyed{Destroyed{}};
  self->emit(destroyed);
  // Comes last, so listeners can still find the window by label while they handle Destroyed. For
  // the last window this also releases the web context.
  if (auto system = self->system_.lock()) system->forget(self->label_);
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
  // FALSE leaves the decision to WebKit. Response decisions are a different type, and the
  // navigation cast below would not hold for them.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* self = static_cast<GtkWebWindow*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only navigation within the app's scheme goes ahead. Links to other schemes are ignored, and so
  // is any request for a new window, even to an app page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && scheme_of(uri, self->scheme_)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkWebWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // The content manager outlives the view, so a late message can find no view to take an address
  // from.
  if (!self->view_) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Pages are expected to send text; any other value is dropped without an answer.
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  PageMessage message;
  message.text = text;
  g_free(text);
  // The address comes from the view and not from the message, so a page cannot claim another
  // origin in its text.
  const gchar* uri = webkit_web_view_get_uri(self->view_);
  message.page_uri = uri ? uri : "";
  // Compared with the app's root page address, which is stricter than matching the scheme alone.
  message.app_origin = message.page_uri.starts_with(app_page_uri(self->scheme_, "/"));
  if (auto system = self->system_.lock()) system->deliver(self->shared_from_this(), std::move(message));
}

}  // namespace

std::shared_ptr<GtkWindowSystem> GtkWindowSystem::make(WebSettings settings) {
  // Shared ownership is required, since build_here() hands each window a weak pointer to the
  // system.
  return std::make_shared<GtkWebWindowSystem>(std::move(settings));
}

}  // namespace platform::gtk
