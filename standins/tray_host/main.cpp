// quenor_tray_host_standin
//
// A tray host on the session bus, as a desktop panel is one: it owns
// org.kde.StatusNotifierWatcher, registers itself as a host, and takes the
// items programs register. Prints "ready" once the watcher name is owned,
// then answers one command per line on standard input with one JSON line:
//
//   item        the first item's properties: {"id","title","status",
//               "icon_name","icon_theme_path","menu"}
//   menu        the first item's menu as a panel shows it, read with
//               GetLayout: {"revision",
//               "items":[{"id","kind","text","enabled","checked",
//               "shortcut","items"}]}; kind is item, check, submenu or
//               separator, text without its access-key marks, hidden
//               entries left out; "shortcut" only when set
//   click <id>  sends the "clicked" event for the menu entry <id>
//
// Failures answer {"error": "..."}.
#include <gio/gio.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <boost/json.hpp>

namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr int kCallTimeoutMs = 5000;

constexpr char kWatcherXml[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

struct Item {
  std::string bus;
  std::string path;
  std::string key() const { return bus + path; }
};

struct Host {
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  std::vector<Item> items;
  std::string input;
};

Host& host() {
  static Host state;
  return state;
}

void reply(const boost::json::object& line) {
  std::string text = boost::json::serialize(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void reply_error(const std::string& message) { reply({{"error", message}}); }

// An item names either its bus name (and the usual path) or, as indicator
// libraries do, only its object path on the caller's connection.
Item item_of(const gchar* sender, const gchar* service) {
  if (service[0] == '/') return Item{sender, service};
  return Item{service, "/StatusNotifierItem"};
}

void on_watcher_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const gchar* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    Item item = item_of(sender, service);
    bool known = false;
    for (const Item& held : host().items) known = known || held.key() == item.key();
    if (!known) host().items.push_back(item);
    g_dbus_connection_emit_signal(connection, nullptr, kWatcherPath, kWatcherName, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item.key().c_str()), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                              GError**, gpointer) {
  if (std::strcmp(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder names;
  g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
  for (const Item& item : host().items) g_variant_builder_add(&names, "s", item.key().c_str());
  return g_variant_builder_end(&names);
}

const GDBusInterfaceVTable kWatcherVtable = {on_watcher_call, on_watcher_property, nullptr, {}};

// An item that leaves the bus leaves the panel.
void on_name_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer) {
  const gchar* name = nullptr;
  const gchar* old_owner = nullptr;
  const gchar* new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (new_owner[0] != '\0') return;
  std::erase_if(host().items, [&](const Item& item) { return item.bus == name; });
}

GVariant* call(const Item& item, const char* interface, const char* method, GVariant* parameters,
               const char* reply_type, std::string& failure) {
  GError* error = nullptr;
  GVariant* answer =
      g_dbus_connection_call_sync(host().bus, item.bus.c_str(), item.path.c_str(), interface, method, parameters,
                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (error != nullptr) {
    failure = error->message;
    g_error_free(error);
  }
  return answer;
}

std::string text_property(GVariant* properties, const char* name) {
  const gchar* value = nullptr;
  if (!g_variant_lookup(properties, name, "&s", &value) && !g_variant_lookup(properties, name, "&o", &value)) return {};
  return value;
}

void show_item() {
  if (host().items.empty()) return reply_error("no item registered");
  const Item item = host().items.front();
  std::string failure;
  GVariant* answer =
      call(item, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", kItemInterface), "(a{sv})", failure);
  if (answer == nullptr) return reply_error(failure);
  GVariant* properties = g_variant_get_child_value(answer, 0);
  reply({{"id", text_property(properties, "Id")},
         {"title", text_property(properties, "Title")},
         {"status", text_property(properties, "Status")},
         {"icon_name", text_property(properties, "IconName")},
         {"icon_theme_path", text_property(properties, "IconThemePath")},
         {"menu", text_property(properties, "Menu")}});
  g_variant_unref(properties);
  g_variant_unref(answer);
}

// "_" marks the access key and "__" is a plain underscore; panels show the
// text without the marks.
std::string shown_text(const std::string& label) {
  std::string text;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != '_') {
      text += label[i];
      continue;
    }
    if (i + 1 < label.size() && label[i + 1] == '_') {
      text += '_';
      ++i;
    }
  }
  return text;
}

boost::json::array shortcut_of(GVariant* properties) {
  boost::json::array keys;
  GVariant* shortcut = g_variant_lookup_value(properties, "shortcut", G_VARIANT_TYPE("aas"));
  if (shortcut == nullptr) return keys;
  GVariantIter combos;
  g_variant_iter_init(&combos, shortcut);
  GVariant* combo = nullptr;
  while ((combo = g_variant_iter_next_value(&combos)) != nullptr) {
    gsize count = 0;
    const gchar** parts = g_variant_get_strv(combo, &count);
    std::string text;
    for (gsize i = 0; i < count; ++i) text += (i == 0 ? "" : "+") + std::string(parts[i]);
    keys.emplace_back(text);
    g_free(parts);
    g_variant_unref(combo);
  }
  g_variant_unref(shortcut);
  return keys;
}

boost::json::array entries_of(GVariant* children);

// One (ia{sv}av) layout node as a panel renders it.
boost::json::object entry_of(GVariant* node) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  const std::string type = text_property(properties, "type");
  const std::string toggle = text_property(properties, "toggle-type");
  const bool submenu = text_property(properties, "children-display") == "submenu";
  gboolean enabled = TRUE;
  g_variant_lookup(properties, "enabled", "b", &enabled);
  gint32 state = 0;
  g_variant_lookup(properties, "toggle-state", "i", &state);
  std::string kind = "item";
  if (type == "separator")
    kind = "separator";
  else if (submenu)
    kind = "submenu";
  else if (toggle == "checkmark" || toggle == "radio")
    kind = "check";
  boost::json::object entry{
      {"id", id},
      {"kind", kind},
      {"text", kind == "separator" ? std::string() : shown_text(text_property(properties, "label"))},
      {"enabled", enabled != FALSE},
      {"checked", kind == "check" && state == 1}};
  boost::json::array keys = shortcut_of(properties);
  if (!keys.empty()) entry["shortcut"] = std::move(keys);
  if (kind == "submenu") entry["items"] = entries_of(children);
  g_variant_unref(properties);
  g_variant_unref(children);
  return entry;
}

boost::json::array entries_of(GVariant* children) {
  boost::json::array entries;
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* boxed = nullptr;
  while ((boxed = g_variant_iter_next_value(&iter)) != nullptr) {
    GVariant* node = g_variant_get_variant(boxed);
    GVariant* properties = g_variant_get_child_value(node, 1);
    gboolean visible = TRUE;
    g_variant_lookup(properties, "visible", "b", &visible);
    g_variant_unref(properties);
    if (visible) entries.push_back(entry_of(node));
    g_variant_unref(node);
    g_variant_unref(boxed);
  }
  return entries;
}

// The item's menu path, asked afresh: an item may move its menu.
bool menu_of(Item& menu, std::string& failure) {
  if (host().items.empty()) {
    failure = "no item registered";
    return false;
  }
  const Item item = host().items.front();
  GVariant* answer = call(item, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kItemInterface, "Menu"),
                          "(v)", failure);
  if (answer == nullptr) return false;
  GVariant* boxed = g_variant_get_child_value(answer, 0);
  GVariant* path = g_variant_get_variant(boxed);
  menu = Item{item.bus, g_variant_get_string(path, nullptr)};
  g_variant_unref(path);
  g_variant_unref(boxed);
  g_variant_unref(answer);
  return true;
}

void show_menu() {
  Item menu;
  std::string failure;
  if (!menu_of(menu, failure)) return reply_error(failure);
  GVariant* answer = call(menu, kMenuInterface, "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))", failure);
  if (answer == nullptr) return reply_error(failure);
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(answer, "(u@(ia{sv}av))", &revision, &root);
  GVariant* children = g_variant_get_child_value(root, 2);
  reply({{"revision", revision}, {"items", entries_of(children)}});
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(answer);
}

void click(const std::string& argument) {
  Item menu;
  std::string failure;
  if (!menu_of(menu, failure)) return reply_error(failure);
  char* end = nullptr;
  const long id = std::strtol(argument.c_str(), &end, 10);
  if (argument.empty() || *end != '\0') return reply_error("not a menu entry id: " + argument);
  GVariant* answer = call(menu, kMenuInterface, "Event",
                          g_variant_new("(isvu)", static_cast<gint32>(id), "clicked", g_variant_new_int32(0),
                                        static_cast<guint32>(g_get_monotonic_time() / 1000)),
                          "()", failure);
  if (answer == nullptr) return reply_error(failure);
  g_variant_unref(answer);
  reply({{"clicked", id}});
}

void run_command(const std::string& line) {
  const std::size_t blank = line.find(' ');
  const std::string verb = line.substr(0, blank);
  const std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  if (verb == "item") return show_item();
  if (verb == "menu") return show_menu();
  if (verb == "click") return click(argument);
  reply_error("unknown command: " + verb);
}

// Read straight from the descriptor: a buffered channel waits for a full
// buffer, and commands come a short line at a time.
gboolean on_input(GIOChannel*, GIOCondition, gpointer) {
  char buffer[512];
  const ssize_t got = ::read(0, buffer, sizeof buffer);
  if (got <= 0) std::exit(0);
  host().input.append(buffer, static_cast<std::size_t>(got));
  std::size_t end = 0;
  while ((end = host().input.find('\n')) != std::string::npos) {
    std::string line = host().input.substr(0, end);
    host().input.erase(0, end + 1);
    if (!line.empty()) run_command(line);
  }
  return G_SOURCE_CONTINUE;
}

void on_bus(GDBusConnection* connection, const gchar*, gpointer) {
  host().bus = connection;
  GError* error = nullptr;
  g_dbus_connection_register_object(connection, kWatcherPath, host().node->interfaces[0], &kWatcherVtable, nullptr,
                                    nullptr, &error);
  if (error != nullptr) {
    std::fprintf(stderr, "register failed: %s\n", error->message);
    std::exit(1);
  }
  g_dbus_connection_signal_subscribe(connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                     "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_name_owner_changed,
                                     nullptr, nullptr);
}

void on_name(GDBusConnection* connection, const gchar*, gpointer) {
  const std::string host_name = "org.kde.StatusNotifierHost-" + std::to_string(getpid());
  g_bus_own_name_on_connection(connection, host_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                               nullptr);
  g_dbus_connection_emit_signal(connection, nullptr, kWatcherPath, kWatcherName, "StatusNotifierHostRegistered",
                                nullptr, nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
  std::puts("ready");
  std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer) {
  std::fputs("the watcher name is taken or the bus is gone\n", stderr);
  std::exit(1);
}

}  // namespace

int main() {
  host().node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  g_bus_own_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name, on_name_lost, nullptr,
                 nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
