// The status-notifier item and its menu over the toolkit. Built into
// libquenor-toolkit.so only.
#include <gtk/gtk.h>

#include <libayatana-appindicator/app-indicator.h>

#include "platform/global_shortcut.hpp"
#include "platform/linux/gtk_loop.hpp"
#include "platform/linux/status_indicator_factory.hpp"
#include "platform/linux/x_keysym.hpp"

namespace platform::gtk {
namespace {

using MenuHandler = StatusIndicator::MenuHandler;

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

// A shown entry: its widget, what a click reports, and its submenu's entries.
struct Shown {
  GtkWidget* widget = nullptr;
  Entry* entry = nullptr;
  std::vector<Shown> items;
};

GtkWidget* menu_of(const std::vector<MenuItem>& items, GtkAccelGroup* keys,
                   const std::shared_ptr<const MenuHandler>& handler, std::vector<Shown>& shown);

Shown widget_of(const MenuItem& item, GtkAccelGroup* keys, const std::shared_ptr<const MenuHandler>& handler) {
  Shown shown;
  if (item.kind == MenuItemKind::Separator) {
    shown.widget = gtk_separator_menu_item_new();
    return shown;
  }
  GtkWidget* widget = item.kind == MenuItemKind::Check ? gtk_check_menu_item_new_with_label(item.text.c_str())
                                                       : gtk_menu_item_new_with_label(item.text.c_str());
  shown.widget = widget;
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.kind == MenuItemKind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu_of(item.items, keys, handler, shown.items));
    return shown;
  }
  if (item.kind == MenuItemKind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
  guint key = 0;
  GdkModifierType modifiers{};
  if (item.accelerator && accelerator_keys(*item.accelerator, key, modifiers))
    gtk_widget_add_accelerator(widget, "activate", keys, key, modifiers, GTK_ACCEL_VISIBLE);
  shown.entry = new Entry{handler, item.id, item.checked};
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_activate), shown.entry,
      [](gpointer data, GClosure*) { delete static_cast<Entry*>(data); }, GConnectFlags{});
  return shown;
}

GtkWidget* menu_of(const std::vector<MenuItem>& items, GtkAccelGroup* keys,
                   const std::shared_ptr<const MenuHandler>& handler, std::vector<Shown>& shown) {
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), keys);
  shown.reserve(items.size());
  for (const MenuItem& item : items) {
    shown.push_back(widget_of(item, keys, handler));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), shown.back().widget);
  }
  return menu;
}

// Whether `next` has the entries, ids and keys of `now`, so that only texts
// and states differ.
bool same_shape(const std::vector<MenuItem>& now, const std::vector<MenuItem>& next) {
  if (now.size() != next.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const MenuItem& a = now[i];
    const MenuItem& b = next[i];
    if (a.kind != b.kind || a.id != b.id || a.accelerator != b.accelerator) return false;
    if (!same_shape(a.items, b.items)) return false;
  }
  return true;
}

// Changes the shown widgets of `now` into those of `next`, of the same shape.
void update(const std::vector<MenuItem>& now, const std::vector<MenuItem>& next, std::vector<Shown>& shown) {
  for (std::size_t i = 0; i < now.size(); ++i) {
    const MenuItem& item = now[i];
    const MenuItem& wanted = next[i];
    Shown& widget = shown[i];
    if (item.kind == MenuItemKind::Separator) continue;
    if (item.text != wanted.text) gtk_menu_item_set_label(GTK_MENU_ITEM(widget.widget), wanted.text.c_str());
    if (item.enabled != wanted.enabled) gtk_widget_set_sensitive(widget.widget, wanted.enabled);
    if (item.kind == MenuItemKind::Check && item.checked != wanted.checked) {
      g_signal_handlers_block_by_func(widget.widget, reinterpret_cast<gpointer>(&on_activate), widget.entry);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget.widget), wanted.checked);
      g_signal_handlers_unblock_by_func(widget.widget, reinterpret_cast<gpointer>(&on_activate), widget.entry);
      widget.entry->checked = wanted.checked;
    }
    if (item.kind == MenuItemKind::Submenu) update(item.items, wanted.items, widget.items);
  }
}

class AppIndicatorItem final : public StatusIndicator {
 public:
  explicit AppIndicatorItem(const Options& options)
      : handler_(std::make_shared<const MenuHandler>(options.on_menu_event)),
        indicator_(app_indicator_new_with_path(options.id.c_str(), options.icon_name.c_str(),
                                               APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                               options.icon_folder.c_str())) {
    app_indicator_set_title(indicator_, options.title.c_str());
    show({});
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }

  ~AppIndicatorItem() override {
    // The item's objects belong to the toolkit's loop; once that has ended
    // the process is going and they go with it.
    AppIndicator* indicator = indicator_;
    if (gtk::on_loop_thread()) {
      g_object_unref(indicator);
      return;
    }
    (void)gtk::post([indicator] { g_object_unref(indicator); });
  }

  // A refresh mostly changes texts and check marks: those are changed on
  // the shown widgets, as building and exporting a menu of many thousand
  // entries afresh takes the loop seconds.
  std::vector<MenuItem> set_menu(std::vector<MenuItem> items) override {
    if (!shown_.empty() && same_shape(items_, items))
      update(items_, items, shown_);
    else
      show(items);
    std::swap(items_, items);
    return items;
  }

  void set_icon(const std::string& icon_name) override {
    app_indicator_set_icon_full(indicator_, icon_name.c_str(), nullptr);
  }

  void set_title(const std::string& title) override { app_indicator_set_title(indicator_, title.c_str()); }

 private:
  void show(const std::vector<MenuItem>& items) {
    shown_.clear();
    GtkAccelGroup* keys = gtk_accel_group_new();
    GtkWidget* shown = menu_of(items, keys, handler_, shown_);
    // The items' labels let go of the keys as the menu is destroyed, so the
    // keys outlive the menu's own hold on them.
    g_object_set_data_full(G_OBJECT(shown), "quenor-keys", keys, g_object_unref);
    gtk_widget_show_all(shown);
    app_indicator_set_menu(indicator_, GTK_MENU(shown));
  }

  std::shared_ptr<const MenuHandler> handler_;
  AppIndicator* indicator_;
  std::vector<MenuItem> items_;  // as shown
  std::vector<Shown> shown_;     // the widgets of items_, while the menu is the indicator's
};

}  // namespace

std::unique_ptr<StatusIndicator> make_app_indicator(const StatusIndicator::Options& options) {
  return std::make_unique<AppIndicatorItem>(options);
}

}  // namespace platform::gtk
