#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/global_shortcut.hpp"
#include "platform/known_folders.hpp"
#include "platform/linux/gtk_loop.hpp"
#include "platform/linux/x_keysym.hpp"
#include "platform/private_fs.hpp"
#include "platform/tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

// The tray as a status-notifier item: the session's tray host (a desktop
// panel) shows its icon, title and menu, reads the menu over D-Bus and sends
// the clicks back. The host loads the icon from a file, so each picture is
// written as a PNG into a private folder under a name of its own.
namespace platform {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr int kWatcherTimeoutMs = 1000;

using MenuHandler = std::function<void(std::string_view menu_id)>;

std::string glib_message(GError* error) {
  std::string text = error != nullptr ? error->message : "no reason given";
  if (error != nullptr) g_error_free(error);
  return text;
}

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using SessionBus = std::unique_ptr<GDBusConnection, Unref>;

// Whether a tray host is on the session bus: the watcher answers and says a
// host has registered with it.
Status tray_host_on_bus(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kWatcherTimeoutMs, nullptr, &error);
  if (answer == nullptr) {
    g_clear_error(&error);
    return Error("no tray host on the session bus");
  }
  GVariant* boxed = nullptr;
  g_variant_get(answer, "(v)", &boxed);
  const bool registered = g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
  g_variant_unref(boxed);
  g_variant_unref(answer);
  if (!registered) return Error("no tray host on the session bus");
  return Status{};
}

// Picture names are icon names to the host: plain letters, digits and dashes.
std::string file_stem(std::string_view id) {
  std::string stem;
  for (char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    stem += plain ? c : '_';
  }
  return stem;
}

Result<std::string> png_bytes(const RgbaImage& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
    return Error("icon buffer size mismatch");
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                               static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return Error("the icon could not be encoded: " + glib_message(error));
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

// A half-written picture is not left for the host to find.
Status write_private(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  QN_TRY(File file, create_private_file(path));
  Status written = file.write_all(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (written.ok()) written = file.close();
  if (!written.ok()) std::filesystem::remove(path, ignored);
  return written;
}

// The accelerator as the toolkit's key and modifiers; nothing for a text
// the accelerator syntax does not take.
bool accelerator_keys(const std::string& text, guint& key, GdkModifierType& modifiers) {
  Result<Shortcut> parsed = parse_accelerator(text);
  if (!parsed.ok()) return false;
  key = static_cast<guint>(keysym_of(parsed->key));
  unsigned mask = 0;
  if (parsed->modifiers & kModShift) mask |= GDK_SHIFT_MASK;
  if (parsed->modifiers & kModControl) mask |= GDK_CONTROL_MASK;
  if (parsed->modifiers & kModAlt) mask |= GDK_MOD1_MASK;
  if (parsed->modifiers & kModWin) mask |= GDK_SUPER_MASK;
  modifiers = static_cast<GdkModifierType>(mask);
  return key != 0 && gtk_accelerator_valid(key, modifiers);
}

// What a clickable entry reports, kept on its widget.
struct Entry {
  std::shared_ptr<const MenuHandler> handler;
  std::string id;
  bool checked = false;
};

void on_activate(GtkMenuItem* widget, gpointer data) {
  const auto& entry = *static_cast<const Entry*>(data);
  // The toolkit flips a check item as it is clicked; what it shows changes
  // only when the menu is set again. Setting it back activates it once more.
  if (GTK_IS_CHECK_MENU_ITEM(widget)) {
    g_signal_handlers_block_by_func(widget, reinterpret_cast<gpointer>(&on_activate), data);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked);
    g_signal_handlers_unblock_by_func(widget, reinterpret_cast<gpointer>(&on_activate), data);
  }
  if (*entry.handler) (*entry.handler)(entry.id);
}

GtkWidget* menu_of(const std::vector<MenuItem>& items, GtkAccelGroup* keys,
                   const std::shared_ptr<const MenuHandler>& handler);

GtkWidget* widget_of(const MenuItem& item, GtkAccelGroup* keys, const std::shared_ptr<const MenuHandler>& handler) {
  if (item.kind == MenuItemKind::Separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = item.kind == MenuItemKind::Check ? gtk_check_menu_item_new_with_label(item.text.c_str())
                                                       : gtk_menu_item_new_with_label(item.text.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.kind == MenuItemKind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu_of(item.items, keys, handler));
    return widget;
  }
  if (item.kind == MenuItemKind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
  guint key = 0;
  GdkModifierType modifiers{};
  if (item.accelerator && accelerator_keys(*item.accelerator, key, modifiers))
    gtk_widget_add_accelerator(widget, "activate", keys, key, modifiers, GTK_ACCEL_VISIBLE);
  auto* entry = new Entry{handler, item.id, item.checked};
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_activate), entry,
      [](gpointer data, GClosure*) { delete static_cast<Entry*>(data); }, GConnectFlags{});
  return widget;
}

GtkWidget* menu_of(const std::vector<MenuItem>& items, GtkAccelGroup* keys,
                   const std::shared_ptr<const MenuHandler>& handler) {
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), keys);
  for (const MenuItem& item : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget_of(item, keys, handler));
  return menu;
}

class IndicatorTray final : public Tray {
 public:
  IndicatorTray(std::string id, std::filesystem::path folder, MenuHandler on_menu_event)
      : id_(std::move(id)),
        folder_(std::move(folder)),
        stem_(file_stem(id_) + "-" + std::to_string(::getpid())),
        handler_(std::make_shared<const MenuHandler>(std::move(on_menu_event))) {}

  ~IndicatorTray() override {
    std::error_code ignored;
    if (!icon_.empty()) std::filesystem::remove(folder_ / (icon_ + ".png"), ignored);
    if (indicator_ == nullptr) return;
    // The indicator's objects belong to the toolkit's loop; once that has
    // ended the process is going and they go with it.
    AppIndicator* indicator = indicator_;
    if (gtk::on_loop_thread()) {
      g_object_unref(indicator);
      return;
    }
    (void)gtk::post([indicator] { g_object_unref(indicator); });
  }

  Status show(const TrayOptions& options) {
    QN_TRY(std::string name, write_icon(options.icon));
    indicator_ = app_indicator_new_with_path(id_.c_str(), name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             folder_.c_str());
    app_indicator_set_title(indicator_, options.tooltip.c_str());
    QN_CHECK(set_menu(TrayMenu{}));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return Status{};
  }

  const std::string& id() const override { return id_; }

  Status set_menu(TrayMenu menu) override {
    GtkAccelGroup* keys = gtk_accel_group_new();
    GtkWidget* shown = menu_of(menu.items, keys, handler_);
    // The items' labels let go of the keys as the menu is destroyed, so the
    // keys outlive the menu's own hold on them.
    g_object_set_data_full(G_OBJECT(shown), "quenor-keys", keys, g_object_unref);
    gtk_widget_show_all(shown);
    app_indicator_set_menu(indicator_, GTK_MENU(shown));
    return Status{};
  }

  Status set_icon(RgbaImage icon) override {
    const std::string replaced = icon_;
    QN_TRY(std::string name, write_icon(icon));
    app_indicator_set_icon_full(indicator_, name.c_str(), nullptr);
    std::error_code ignored;
    if (!replaced.empty()) std::filesystem::remove(folder_ / (replaced + ".png"), ignored);
    return Status{};
  }

  Status set_tooltip(std::string tooltip) override {
    app_indicator_set_title(indicator_, tooltip.c_str());
    return Status{};
  }

  // The host opens the menu on every click, whatever the setting.
  Status set_show_menu_on_left_click(bool) override { return Status{}; }

 private:
  // Hosts keep pictures by name, so every picture gets a new one.
  Result<std::string> write_icon(const RgbaImage& icon) {
    QN_TRY(std::string bytes, png_bytes(icon));
    std::string name = stem_ + "-" + std::to_string(++serial_);
    QN_CHECK(write_private(folder_ / (name + ".png"), bytes));
    icon_ = name;
    return name;
  }

  std::string id_;
  std::filesystem::path folder_;
  std::string stem_;
  std::shared_ptr<const MenuHandler> handler_;
  AppIndicator* indicator_ = nullptr;
  std::string icon_;  // the shown picture's name
  unsigned serial_ = 0;
};

class IndicatorHost final : public TrayHost {
 public:
  // Holds the session bus the indicators share, so that it stays the one
  // connection they find.
  IndicatorHost(SessionBus bus, std::filesystem::path folder) : bus_(std::move(bus)), folder_(std::move(folder)) {}

  Result<std::shared_ptr<Tray>> create(TrayOptions options) override {
    {
      std::lock_guard lock(lock_);
      if (trays_.contains(options.id)) return Error("a tray with the id " + options.id + " exists");
    }
    auto tray = std::make_shared<IndicatorTray>(options.id, folder_, std::move(options.on_menu_event));
    QN_CHECK(tray->show(options));
    std::lock_guard lock(lock_);
    trays_.emplace(options.id, tray);
    return std::shared_ptr<Tray>(tray);
  }

  std::shared_ptr<Tray> find(std::string_view id) const override {
    std::lock_guard lock(lock_);
    auto it = trays_.find(std::string(id));
    return it == trays_.end() ? nullptr : it->second;
  }

  Status run_on_main(std::function<void()> job) override {
    if (!gtk::post(std::move(job))) return Error("the main loop has ended");
    return Status{};
  }

 private:
  SessionBus bus_;
  std::filesystem::path folder_;
  mutable std::mutex lock_;  // guards trays_
  std::map<std::string, std::shared_ptr<IndicatorTray>> trays_;
};

}  // namespace

Result<std::shared_ptr<TrayHost>> make_desktop_tray_host() {
  GError* error = nullptr;
  SessionBus bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return Error("no session bus: " + glib_message(error));
  QN_CHECK(tray_host_on_bus(bus.get()));
  QN_TRY(std::filesystem::path runtime, runtime_dir());
  std::filesystem::path folder = runtime / "tray";
  QN_CHECK(ensure_private_directory(folder));
  return std::shared_ptr<TrayHost>(std::make_shared<IndicatorHost>(std::move(bus), std::move(folder)));
}

}  // namespace platform
