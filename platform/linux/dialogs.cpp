#include "platform/dialogs.hpp"

#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include <boost/json.hpp>

// After Boost: the X headers define macros such as Bool.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/known_folders.hpp"
#include "platform/linux/test_hooks.hpp"

namespace platform {
namespace fs = std::filesystem;
namespace {

// The toolkit is used from the sequence's thread and from a popup's thread,
// never at the same time; one lock keeps it so.
std::mutex& toolkit_lock() {
  static std::mutex lock;
  return lock;
}

bool toolkit_ready() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

bool responder_set() { return linux_impl::test_hook_set("dialog-responder"); }

fs::path responder_dir() {
  auto root = platform_root();
  fs::path dir = root.ok() ? *root / "dialogs" : fs::path("dialogs");
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

void append_line(const fs::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << line << '\n';
}

int default_button(std::uint32_t style) {
  if ((style & 0xF) != kMbYesNo) return kIdOk;
  return (style & kMbDefButton2) != 0 ? kIdNo : kIdYes;
}

// The first waiting answer, taken off the list.
std::optional<int> next_answer(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  in.close();
  if (lines.empty()) return std::nullopt;
  std::ofstream out(file, std::ios::trunc | std::ios::binary);
  for (std::size_t i = 1; i < lines.size(); ++i) out << lines[i] << '\n';
  try {
    return std::stoi(lines.front());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

int recorded_box(const MessageBoxParams& params) {
  const fs::path dir = responder_dir();
  boost::json::object shown{{"owner", params.owner},
                            {"caption", params.caption},
                            {"text", params.text},
                            {"style", params.style},
                            {"icon", params.icon_name}};
  append_line(dir / "shown", boost::json::serialize(shown));
  return next_answer(dir / "answers").value_or(default_button(params.style));
}

GtkMessageType message_type(std::uint32_t style) {
  switch (style & 0xF0) {
    case kMbIconError:
      return GTK_MESSAGE_ERROR;
    case kMbIconWarning:
      return GTK_MESSAGE_WARNING;
    case kMbIconInformation:
      return GTK_MESSAGE_INFO;
    default:
      return GTK_MESSAGE_OTHER;
  }
}

// Message dialogs no longer draw an image of their own: it goes in front of
// the text, in the box that holds the message area.
void show_image(GtkWidget* dialog, GtkWidget* image) {
  GtkWidget* text = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GtkWidget* row = gtk_widget_get_parent(text);
  if (!GTK_IS_BOX(row)) {
    gtk_widget_destroy(image);
    return;
  }
  gtk_widget_set_valign(image, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(row), image, 0);
  gtk_widget_show(image);
}

void show_user_icon(GtkWidget* dialog, std::span<const std::uint8_t> png) {
  if (png.empty()) return;
  GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  if (pixbuf == nullptr) return;
  show_image(dialog, gtk_image_new_from_pixbuf(pixbuf));
  gtk_window_set_icon(GTK_WINDOW(dialog), pixbuf);
  g_object_unref(pixbuf);
}

// The system's own icons of the warning, error and information boxes.
void show_system_icon(GtkWidget* dialog, std::uint32_t style) {
  const char* name = nullptr;
  switch (style & 0xF0) {
    case kMbIconError:
      name = "dialog-error";
      break;
    case kMbIconWarning:
      name = "dialog-warning";
      break;
    case kMbIconInformation:
      name = "dialog-information";
      break;
    default:
      return;
  }
  show_image(dialog, gtk_image_new_from_icon_name(name, GTK_ICON_SIZE_DIALOG));
}

void own_by(GtkWidget* dialog, WindowId owner) {
  if (owner == 0) return;
  gtk_widget_realize(dialog);
  GdkDisplay* display = gtk_widget_get_display(dialog);
  if (!GDK_IS_X11_DISPLAY(display)) return;
  GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(owner));
  if (foreign == nullptr) return;
  gdk_window_set_transient_for(gtk_widget_get_window(dialog), foreign);
  g_object_unref(foreign);
}

int toolkit_box(const MessageBoxParams& params) {
  std::lock_guard guard(toolkit_lock());
  if (!toolkit_ready()) return default_button(params.style);
  const bool yes_no = (params.style & 0xF) == kMbYesNo;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(params.style),
                                             yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", params.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), params.caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  if ((params.style & kMbUserIcon) != 0) {
    show_user_icon(dialog, params.icon_png);
  } else {
    show_system_icon(dialog, params.style);
  }
  if (yes_no) {
    gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                    (params.style & kMbDefButton2) != 0 ? GTK_RESPONSE_NO : GTK_RESPONSE_YES);
  }
  own_by(dialog, params.owner);
  if ((params.style & kMbSetForeground) != 0) gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  switch (response) {
    case GTK_RESPONSE_YES:
      return kIdYes;
    case GTK_RESPONSE_NO:
      return kIdNo;
    case GTK_RESPONSE_OK:
      return kIdOk;
    default:
      // Closing the window answers as the default button would.
      return default_button(params.style);
  }
}

class RecordedPopup final : public PopupWindow {
 public:
  void pump_messages() override {}
};

class ToolkitPopup final : public PopupWindow {
 public:
  explicit ToolkitPopup(GtkWidget* window) : window_(window) {}
  ~ToolkitPopup() override {
    std::lock_guard guard(toolkit_lock());
    gtk_widget_destroy(window_);
    while (gtk_events_pending()) gtk_main_iteration();
  }
  void pump_messages() override {
    std::lock_guard guard(toolkit_lock());
    while (gtk_events_pending()) gtk_main_iteration();
  }

 private:
  GtkWidget* window_;
};

}  // namespace

int message_box(const MessageBoxParams& params) {
  if (responder_set()) return recorded_box(params);
  return toolkit_box(params);
}

std::optional<ScreenSize> primary_screen_size() {
  if (responder_set()) {
    std::ifstream in(responder_dir() / "screen");
    ScreenSize size{1024, 768};
    if (in) in >> size.width >> size.height;
    return size;
  }
  std::lock_guard guard(toolkit_lock());
  if (!toolkit_ready()) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (monitor == nullptr) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return ScreenSize{area.width, area.height};
}

Result<std::unique_ptr<PopupWindow>> PopupWindow::create(const std::string& text, int x, int y, int width, int height) {
  if (responder_set()) {
    append_line(responder_dir() / "popups", text);
    return std::unique_ptr<PopupWindow>(std::make_unique<RecordedPopup>());
  }
  std::lock_guard guard(toolkit_lock());
  if (!toolkit_ready()) return Error("no display to show the popup on");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_TOOLTIP);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkWidget* frame = gtk_frame_new(nullptr);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_container_add(GTK_CONTAINER(frame), label);
  gtk_container_add(GTK_CONTAINER(window), frame);
  gtk_widget_show_all(window);
  return std::unique_ptr<PopupWindow>(std::make_unique<ToolkitPopup>(window));
}

}  // namespace platform
