#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/known_folders.hpp"
#include "platform/linux/glib_module.hpp"
#include "platform/linux/gtk_loop.hpp"
#include "platform/common/job_thread.hpp"
#include "platform/linux/toolkit.hpp"
#include "platform/private_fs.hpp"
#include "platform/tray.hpp"

// The tray as a status-notifier item: the session's tray host (a desktop
// panel) shows its icon, title and menu, reads the menu over D-Bus and sends
// the clicks back. The host loads the icon from a file, so each picture is
// written as a PNG into a private folder under a name of its own. The item
// itself is the toolkit module's; the session bus and the PNG encoding are
// the GLib module's.
namespace platform {
namespace {

// Picture names are icon names to the host: plain letters, digits and dashes.
std::string file_stem(std::string_view id) {
  std::string stem;
  for (char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    stem += plain ? c : '_';
  }
  return stem;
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
  IndicatorTray(gtk::Toolkit& toolkit, glib::Glib& glib, std::string id, std::filesystem::path folder,
                std::shared_ptr<JobThread> release)
      : toolkit_(toolkit),
        glib_(glib),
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
    QN_TRY(std::string bytes, glib_.png_bytes(icon));
    std::string name = stem_ + "-" + std::to_string(++serial_);
    QN_CHECK(write_private(folder_ / (name + ".png"), bytes));
    icon_ = name;
    return name;
  }

  gtk::Toolkit& toolkit_;
  glib::Glib& glib_;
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
  IndicatorHost(gtk::Toolkit& toolkit, glib::Glib& glib, glib::SessionBus bus, std::filesystem::path folder)
      : toolkit_(toolkit), glib_(glib), bus_(std::move(bus)), folder_(std::move(folder)) {}

  Result<std::shared_ptr<Tray>> create(TrayOptions options) override {
    {
      std::lock_guard lock(lock_);
      if (trays_.contains(options.id)) return Error("a tray with the id " + options.id + " exists");
    }
    auto tray = std::make_shared<IndicatorTray>(toolkit_, glib_, options.id, folder_, release_);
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
  glib::Glib& glib_;
  glib::SessionBus bus_;
  std::filesystem::path folder_;
  mutable std::mutex lock_;  // guards trays_
  std::map<std::string, std::shared_ptr<IndicatorTray>> trays_;
  std::shared_ptr<JobThread> release_ = std::make_shared<JobThread>();
};

}  // namespace

Result<std::shared_ptr<TrayHost>> make_desktop_tray_host() {
  QN_TRY(gtk::Toolkit * toolkit, gtk::load_toolkit());
  QN_TRY(glib::Glib * glib, glib::load_glib());
  QN_TRY(glib::SessionBus bus, glib->tray_host_bus());
  QN_TRY(std::filesystem::path runtime, runtime_dir());
  std::filesystem::path folder = runtime / "tray";
  QN_CHECK(ensure_private_directory(folder));
  return std::shared_ptr<TrayHost>(std::make_shared<IndicatorHost>(*toolkit, *glib, std::move(bus), std::move(folder)));
}

}  // namespace platform
