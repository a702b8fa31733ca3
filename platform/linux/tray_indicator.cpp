#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include "platform/known_folders.hpp"
#include "platform/linux/gtk_loop.hpp"
#include "platform/linux/job_thread.hpp"
#include "platform/linux/toolkit.hpp"
#include "platform/private_fs.hpp"
#include "platform/tray.hpp"

// The tray as a status-notifier item: the session's tray host (a desktop
// panel) shows its icon, title and menu, reads the menu over D-Bus and sends
// the clicks back. The host loads the icon from a file, so each picture is
// written as a PNG into a private folder under a name of its own. The item
// itself is the toolkit module's.
namespace platform {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr int kWatcherTimeoutMs = 1000;

using MenuHandler = gtk::StatusIndicator::MenuHandler;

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

class IndicatorTray final : public Tray {
 public:
  IndicatorTray(gtk::Toolkit& toolkit, std::string id, std::filesystem::path folder, std::shared_ptr<JobThread> release)
      : toolkit_(toolkit),
        id_(std::move(id)),
        folder_(std::move(folder)),
        stem_(file_stem(id_) + "-" + std::to_string(::getpid())),
        release_(std::move(release)) {}

  ~IndicatorTray() override {
    item_.reset();
    std::error_code ignored;
    if (!icon_.empty()) std::filesystem::remove(folder_ / (icon_ + ".png"), ignored);
  }

  Status show(TrayOptions options) {
    QN_TRY(std::string name, write_icon(options.icon));
    item_ = toolkit_.make_indicator({.id = id_,
                                     .icon_folder = folder_,
                                     .icon_name = std::move(name),
                                     .title = std::move(options.tooltip),
                                     .on_menu_event = std::move(options.on_menu_event)});
    return Status{};
  }

  const std::string& id() const override { return id_; }

  Status set_menu(TrayMenu menu) override {
    // Many thousand items take milliseconds to free, and the main thread
    // has just shown their successors.
    (void)release_->post([replaced = item_->set_menu(std::move(menu.items))] {});
    return Status{};
  }

  Status set_icon(RgbaImage icon) override {
    const std::string replaced = icon_;
    QN_TRY(std::string name, write_icon(icon));
    item_->set_icon(name);
    std::error_code ignored;
    if (!replaced.empty()) std::filesystem::remove(folder_ / (replaced + ".png"), ignored);
    return Status{};
  }

  Status set_tooltip(std::string tooltip) override {
    item_->set_title(tooltip);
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

  gtk::Toolkit& toolkit_;
  std::string id_;
  std::filesystem::path folder_;
  std::string stem_;
  std::unique_ptr<gtk::StatusIndicator> item_;
  std::string icon_;  // the shown picture's name
  unsigned serial_ = 0;
  std::shared_ptr<JobThread> release_;
};

class IndicatorHost final : public TrayHost {
 public:
  // Holds the session bus the indicators share, so that it stays the one
  // connection they find.
  IndicatorHost(gtk::Toolkit& toolkit, SessionBus bus, std::filesystem::path folder)
      : toolkit_(toolkit), bus_(std::move(bus)), folder_(std::move(folder)) {}

  Result<std::shared_ptr<Tray>> create(TrayOptions options) override {
    {
      std::lock_guard lock(lock_);
      if (trays_.contains(options.id)) return Error("a tray with the id " + options.id + " exists");
    }
    auto tray = std::make_shared<IndicatorTray>(toolkit_, options.id, folder_, release_);
    QN_CHECK(tray->show(std::move(options)));
    std::lock_guard lock(lock_);
    trays_.emplace(tray->id(), tray);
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
  gtk::Toolkit& toolkit_;
  SessionBus bus_;
  std::filesystem::path folder_;
  mutable std::mutex lock_;  // guards trays_
  std::map<std::string, std::shared_ptr<IndicatorTray>> trays_;
  std::shared_ptr<JobThread> release_ = std::make_shared<JobThread>();
};

}  // namespace

Result<std::shared_ptr<TrayHost>> make_desktop_tray_host() {
  QN_TRY(gtk::Toolkit * toolkit, gtk::load_toolkit());
  GError* error = nullptr;
  SessionBus bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return Error("no session bus: " + glib_message(error));
  QN_CHECK(tray_host_on_bus(bus.get()));
  QN_TRY(std::filesystem::path runtime, runtime_dir());
  std::filesystem::path folder = runtime / "tray";
  QN_CHECK(ensure_private_directory(folder));
  return std::shared_ptr<TrayHost>(std::make_shared<IndicatorHost>(*toolkit, std::move(bus), std::move(folder)));
}

}  // namespace platform
