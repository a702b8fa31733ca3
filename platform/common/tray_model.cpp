#include <boost/json.hpp>

#include <map>
#include <memory>
#include <mutex>

#include "platform/common/job_thread.hpp"
#include "platform/tray.hpp"

namespace platform {
namespace {

std::string_view kind_name(MenuItemKind kind) {
  switch (kind) {
    case MenuItemKind::Item:
      return "item";
    case MenuItemKind::Check:
      return "check";
    case MenuItemKind::Submenu:
      return "submenu";
    case MenuItemKind::Separator:
      return "separator";
  }
  return "item";
}

boost::json::array items_json(const std::vector<MenuItem>& items) {
  boost::json::array out;
  for (const MenuItem& item : items) {
    boost::json::object entry{{"kind", kind_name(item.kind)},
                              {"id", item.id},
                              {"text", item.text},
                              {"enabled", item.enabled},
                              {"checked", item.checked}};
    if (item.accelerator) entry["accelerator"] = *item.accelerator;
    if (item.kind == MenuItemKind::Submenu) entry["items"] = items_json(item.items);
    out.push_back(std::move(entry));
  }
  return out;
}

class ModelTray final : public TrayModel {
 public:
  ModelTray(TrayOptions options, MainDispatch dispatch, std::shared_ptr<JobThread> release)
      : options_(std::move(options)), dispatch_(std::move(dispatch)), release_(std::move(release)) {}

  const std::string& id() const override { return options_.id; }
  Status set_menu(TrayMenu menu) override {
    {
      std::lock_guard lock(lock_);
      std::swap(menu_, menu);
    }
    // Many thousand items take milliseconds to free, and the main thread
    // has just shown their successors.
    (void)release_->post([replaced = std::move(menu.items)] {});
    return Status{};
  }
  Status set_icon(RgbaImage icon) override {
    if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return Error("icon buffer size mismatch");
    std::lock_guard lock(lock_);
    options_.icon = std::move(icon);
    return Status{};
  }
  Status set_tooltip(std::string tooltip) override {
    std::lock_guard lock(lock_);
    options_.tooltip = std::move(tooltip);
    return Status{};
  }
  Status set_show_menu_on_left_click(bool on) override {
    std::lock_guard lock(lock_);
    options_.menu_on_left_click = on;
    return Status{};
  }

  std::string menu_json() const override {
    std::lock_guard lock(lock_);
    return boost::json::serialize(boost::json::object{{"items", items_json(menu_.items)}});
  }
  RgbaImage icon() const override {
    std::lock_guard lock(lock_);
    return options_.icon;
  }
  std::string tooltip() const override {
    std::lock_guard lock(lock_);
    return options_.tooltip;
  }
  bool menu_on_left_click() const override {
    std::lock_guard lock(lock_);
    return options_.menu_on_left_click;
  }
  void inject_icon_event(TrayIconEvent event) override {
    auto handler = options_.on_icon_event;
    if (handler) dispatch_([handler, event] { handler(event); });
  }
  void inject_menu_click(std::string menu_id) override {
    auto handler = options_.on_menu_event;
    if (handler) dispatch_([handler, menu_id = std::move(menu_id)] { handler(menu_id); });
  }

 private:
  mutable std::mutex lock_;  // guards menu_ and the shown parts of options_
  TrayOptions options_;
  TrayMenu menu_;
  MainDispatch dispatch_;
  std::shared_ptr<JobThread> release_;
};

class ModelHost final : public TrayHost {
 public:
  explicit ModelHost(MainDispatch dispatch) {
    if (dispatch) {
      dispatch_ = std::move(dispatch);
      return;
    }
    own_ = std::make_shared<JobThread>();
    std::weak_ptr<JobThread> thread = own_;
    dispatch_ = [thread](std::function<void()> job) {
      auto alive = thread.lock();
      return alive && alive->post(std::move(job));
    };
  }

  Result<std::shared_ptr<Tray>> create(TrayOptions options) override {
    std::lock_guard lock(lock_);
    if (trays_.contains(options.id)) return Error("a tray with the id " + options.id + " exists");
    if (options.icon.rgba.size() != std::size_t{options.icon.width} * options.icon.height * 4)
      return Error("icon buffer size mismatch");
    std::string id = options.id;
    auto tray = std::make_shared<ModelTray>(std::move(options), dispatch_, release_);
    trays_.emplace(id, tray);
    return std::shared_ptr<Tray>(tray);
  }
  std::shared_ptr<Tray> find(std::string_view id) const override { return model(id); }
  Status run_on_main(std::function<void()> job) override {
    if (!dispatch_(std::move(job))) return Error("the main loop has ended");
    return Status{};
  }

  std::shared_ptr<ModelTray> model(std::string_view id) const {
    std::lock_guard lock(lock_);
    auto it = trays_.find(std::string(id));
    return it == trays_.end() ? nullptr : it->second;
  }

 private:
  mutable std::mutex lock_;  // guards trays_
  std::map<std::string, std::shared_ptr<ModelTray>> trays_;
  MainDispatch dispatch_;
  std::shared_ptr<JobThread> own_;
  std::shared_ptr<JobThread> release_ = std::make_shared<JobThread>();
};

}  // namespace

std::shared_ptr<TrayHost> make_tray_model_host(MainDispatch dispatch) {
  return std::make_shared<ModelHost>(std::move(dispatch));
}

std::shared_ptr<TrayModel> tray_model(const TrayHost& host, std::string_view id) {
  auto* model_host = dynamic_cast<const ModelHost*>(&host);
  return model_host ? model_host->model(id) : nullptr;
}

}  // namespace platform
