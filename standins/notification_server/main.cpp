// quenor_notification_standin <log file> [--refuse]
//
// Owns org.freedesktop.Notifications on the session bus and answers Notify,
// GetCapabilities and GetServerInformation; every call is appended to the log
// file as one JSON line ({"method": ..., and the call's arguments}). Prints
// "ready" once the name is owned. With --refuse, Notify answers an error.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <boost/json.hpp>

namespace {

// GDBus checks incoming calls against this description before on_call runs, so an unknown method
// or wrong argument types never reach it. The types here must stay in step with the format strings
// in notify_line and on_call.
constexpr char kInterface[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
  </interface>
</node>)";

// Lives in main's frame and reaches the callbacks as their user data pointer. They all run on the
// main loop's thread, so nothing here is locked.
struct Server {
  std::FILE* log = nullptr;
  bool refuse = false;
  // Raised before use, so the first notification gets id 1. A refused one takes no id, and
  // replaces_id is logged but doesn't affect the answer.
  guint32 last_id = 0;
  GDBusNodeInfo* node = nullptr;
};

void write_line(Server& server, const boost::json::object& line) {
  std::string text = boost::json::serialize(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), server.log);
  // Flushed per call, so a test can read the line while the server is still running.
  std::fflush(server.log);
}

boost::json::object notify_line(GVariant* parameters) {
  const gchar* app_name = nullptr;
  guint32 replaces_id = 0;
  const gchar* app_icon = nullptr;
  const gchar* summary = nullptr;
  const gchar* body = nullptr;
  GVariantIter* actions = nullptr;
  GVariantIter* hints = nullptr;
  gint32 expire_timeout = 0;
  // "&s" lends pointers into `parameters`, valid only as long as it lives; the JSON object built
  // below copies the text. "as" and "a{sv}" hand out iterators that must be freed here.
  g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &replaces_id, &app_icon, &summary, &body, &actions,
                &hints, &expire_timeout);
  boost::json::array action_list;
  const gchar* action = nullptr;
  while (g_variant_iter_loop(actions, "&s", &action)) action_list.emplace_back(action);
  boost::json::array hint_names;
  const gchar* hint = nullptr;
  // g_variant_iter_loop frees the previous `value` on each round, so the loop must run to its end;
  // a break would leak one. Only hint names are kept: {"urgency": 1} is logged as ["urgency"].
  GVariant* value = nullptr;
  while (g_variant_iter_loop(hints, "{&sv}", &hint, &value)) hint_names.emplace_back(hint);
  g_variant_iter_free(actions);
  g_variant_iter_free(hints);
  return boost::json::object{{"method", "Notify"},     {"app_name", app_name}, {"replaces_id", replaces_id},
                             {"app_icon", app_icon},   {"summary", summary},   {"body", body},
                             {"actions", action_list}, {"hints", hint_names},  {"expire_timeout", expire_timeout}};
}

// Logs the call first and answers second, so a caller that has its reply can already find the
// line. Each path must answer exactly once, since the reply uses up `invocation`.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
  Server& server = *static_cast<Server*>(data);
  if (std::strcmp(method, "Notify") == 0) {
    write_line(server, notify_line(parameters));
    if (server.refuse) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Notifications.Error.Refused",
                                                 "the stand-in refuses notifications");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++server.last_id));
    return;
  }
  write_line(server, boost::json::object{{"method", method}});
  if (std::strcmp(method, "GetCapabilities") == 0) {
    // "^as" finds the end of the array by its null entry.
    const gchar* capabilities[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    return;
  }
  // GetServerInformation is the only declared method left at this point.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "quenor-standin", "Quenor", "1", "1.2"));
}

// No property handlers, because the interface declares no properties.
const GDBusInterfaceVTable kVtable = {on_call, nullptr, nullptr, {}};

// GDBus calls this before it asks for the name, so the object is in place by the time a client can
// see the owner.
void on_bus(GDBusConnection* connection, const gchar*, gpointer data) {
  Server& server = *static_cast<Server*>(data);
  GError* error = nullptr;
  g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", server.node->interfaces[0], &kVtable,
                                    &server, nullptr, &error);
  if (error != nullptr) {
    std::fprintf(stderr, "register failed: %s\n", error->message);
    std::exit(1);
  }
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  // A parent usually reads this through a pipe, where stdout is buffered; without the flush it
  // would wait for a line that never comes.
  std::puts("ready");
  std::fflush(stdout);
}

// Also called when no bus connection can be made, so a failed start ends with code 1 instead of
// hanging without "ready".
void on_name_lost(GDBusConnection*, const gchar*, gpointer) {
  std::fputs("the notification name is taken or the bus is gone\n", stderr);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: quenor_notification_standin <log file> [--refuse]\n", stderr);
    return 2;
  }
  Server server;
  // Append mode keeps the lines of earlier runs.
  server.log = std::fopen(argv[1], "a");
  if (server.log == nullptr) return 1;
  server.refuse = argc > 2 && std::strcmp(argv[2], "--refuse") == 0;
  server.node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  // Returns at once; the three callbacks come later, from the main loop.
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_name_lost, &server, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
