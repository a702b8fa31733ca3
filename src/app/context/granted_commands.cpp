/*
 * Holds the built-in grants of plugin commands and turns them into a CommandAuthority. Three
 * sources feed one table: commands sharing a plugin-wide form, commands with forms of their own,
 * and the default permissions of the supplied manifests. Records are appended, never merged, so a
 * command may hold several, and any one of them can admit a call. Scope numbers in the record
 * forms refer to the entries made by command_scopes.
 */
#include "app/context/granted_commands.hpp"

#include <boost/json.hpp>

namespace app_context {
namespace {

// How one grant record of a command looks: whether it names the webview
// "main" as well, and the command scope it refers to (0: none).
struct RecordForm {
  bool webview_main = false;
  std::uint64_t scope = 0;
};

// One row stands for many grants: each command in it receives a single record without a scope, and
// webview_main applies to the whole row.
struct PluginGrants {
  std::string_view plugin;
  bool webview_main;
  std::vector<std::string_view> commands;
};

// Commands held by one record of a plugin-wide form.
const std::vector<PluginGrants>& plugin_grants() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<PluginGrants> grants{
      {"app",
       false,
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "toolkit_version", "version"}},
      {"autostart", true, {"disable", "enable", "is_enabled"}},
      {"clipboard-manager", false, {"read_text", "write_text"}},
      {"deep-link", true, {"get_current"}},
      {"event", false, {"emit", "emit_to", "listen", "unlisten"}},
      {"global-shortcut", false, {"is_registered", "register", "register_all", "unregister", "unregister_all"}},
      {"image", false, {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       false,
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"notification",
       true,
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "remove_listener", "request_permission", "show"}},
      {"path",
       false,
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
        "resolve_external_bin"}},
      {"resources", false, {"close"}},
      {"tray",
       false,
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_templated",
        "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
        "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible", "show_menu"}},
      {"webview",
       false,
       {"create_webview", "create_webview_window", "get_all_webviews", "internal_toggle_devtools", "print",
        "webview_position", "webview_size"}},
      {"window",
       false,
       {"activity_name",
        "available_monitors",
        "center",
        "close",
        "create",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "request_user_attention",
        "scale_factor",
        "scene_identifier",
        "set_always_on_top",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_focus",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_min_size",
        "set_position",
        "set_resizable",
        "set_size",
        "set_skip_taskbar",
        "set_title",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "theme",
        "title",
        "toggle_maximize"}},
  };
  return grants;
}

std::vector<RecordForm> times(int count, RecordForm form) { return std::vector<RecordForm>(count, form); }

// Joins two runs of record forms, keeping their order; both arrive by value, so the callers' lists
// are untouched.
std::vector<RecordForm> then(std::vector<RecordForm> head, std::vector<RecordForm> tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::string key(std::string_view plugin, std::string_view command) {
  // This form has to agree with what plugin_of parses and what the tables are searched by:
  // key("fs", "stat") gives "plugin:fs|stat".
  return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

// Commands granted with other record forms, or by several capability entries.
// No "fs" command that writes is granted: any page script could otherwise
// write any file.
std::vector<std::pair<std::string, std::vector<RecordForm>>> special_grants() {
  // plain names only the window "main", and main names the webview "main" as well; neither carries
  // a scope.
  const RecordForm plain;
  const RecordForm main{true};
  // Each entry lists its records in order. "plugin:dialog|message" gets three main forms and one
  // plain, four records in all. "plugin:http|fetch" gets two without a scope and a third tied to
  // scope 1.
  std::vector<std::pair<std::string, std::vector<RecordForm>>> out{
      {"plugin:dialog|message", then(times(3, main), {plain})},
      {"plugin:dialog|open", then({main}, times(2, plain))},
      {"plugin:dialog|save", {main, plain}},
      {"plugin:fs|exists", times(7, plain)},
      {"plugin:fs|open", times(7, plain)},
      {"plugin:fs|read_file", times(7, plain)},
      {"plugin:http|fetch", {main, main, {true, 1}}},
      {"plugin:http|fetch_cancel", {main, {true, 2}}},
      {"plugin:http|fetch_send", {main, {true, 3}}},
      {"plugin:http|fetch_read_body", {main, {true, 4}}},
      {"plugin:http|fetch_cancel_body", {main, {true, 5}}},
      {"plugin:opener|open_url", {{false, 6}}},
      {"plugin:updater|check", times(3, main)},
      {"plugin:updater|download_and_install", times(3, main)},
      {"plugin:updater|download", times(2, main)},
      {"plugin:updater|install", times(2, main)},
      {"plugin:webview|set_webview_background_color", {main}},
      {"plugin:window|set_background_color", {main}},
      {"plugin:window|set_theme", {main}},
  };
  // These eleven commands get six plain records each. The fs commands in the list above get seven,
  // so they must not be repeated here or their records would add up.
  for (std::string_view command : {"fstat", "lstat", "read", "read_dir", "read_text_file", "read_text_file_lines",
                                   "read_text_file_lines_next", "seek", "stat", "unwatch", "watch"})
    out.emplace_back(key("fs", command), times(6, plain));
  for (std::string_view command :
       {"maximize", "minimize", "set_maximizable", "set_minimizable", "unmaximize", "unminimize"})
    out.emplace_back(key("window", command), times(2, plain));
  return out;
}

// Expands a form into a full record. The window "main" is always named, so a plain form admits any
// webview inside that window; naming the webview too also admits a webview called "main" in a
// window with another label. local_origin keeps its default of true, so calls from remote content
// match none of these records.
GrantRecord record(RecordForm form) {
  GrantRecord out;
  out.windows = {"main"};
  if (form.webview_main) out.webviews = {"main"};
  // Zero leaves the optional empty, which makes scopes_of skip the record instead of looking up an
  // id 0.
  if (form.scope != 0) out.scope = form.scope;
  return out;
}

GrantTable granted_table(const ManifestMap& manifests) {
  GrantTable table;
  for (const PluginGrants& plugin : plugin_grants())
    for (std::string_view command : plugin.commands)
      table[key(plugin.plugin, command)].push_back(record({plugin.webview_main}));
  // operator[] creates the list on first use, and push_back keeps whatever an earlier source
  // granted for the same key.
  for (const auto& [name, forms] : special_grants())
    for (RecordForm form : forms) table[name].push_back(record(form));
  // Only permissions in a manifest's default set are followed. Each must be defined in that
  // manifest, because at throws on an unknown name, and build_on_own_thread turns an exception
  // into the end of the process.
  for (const auto& [plugin, manifest] : manifests)
    for (const std::string& permission : manifest.default_set.permissions)
      for (const std::string& command : manifest.permissions.at(permission).commands_allow)
        table[key(plugin, command)].push_back(record({true}));
  return table;
}

Scope url_scope(std::initializer_list<std::string_view> patterns) {
  Scope scope;
  // Each pattern becomes an object of the form {"url": pattern}; deny stays empty.
  for (std::string_view pattern : patterns) scope.allow.push_back(boost::json::object{{"url", pattern}});
  return scope;
}

Scope fs_scope() {
  Scope scope;
  // Both passes add the same three bare patterns, so the list starts with six entries, of which
  // three are distinct.
  for (int twice = 0; twice < 2; ++twice)
    for (std::string_view pattern : {"$APPDATA/**", "$RESOURCE/../**", "**"}) scope.allow.emplace_back(pattern);
  auto add_paths = [&](std::initializer_list<std::string_view> dirs, std::string_view tail) {
    for (std::string_view dir : dirs) {
      scope.allow.push_back(boost::json::object{{"path", dir}});
      scope.allow.push_back(boost::json::object{{"path", std::string(dir) + std::string(tail)}});
    }
  };
  // Initialised straight from braces, the list keeps its backing array alive as long as all
  // itself, so both calls below may read it.
  const std::initializer_list<std::string_view> all = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE",
                                                       "$APPLOG"};
  add_paths(all, "/*");
  add_paths(all, "/**");
  // These four calls repeat entries already added for the two directories. With the five
  // directories above giving 20 entries and these giving 8, the scope ends at 34 with the six bare
  // patterns.
  add_paths({"$APPCACHE"}, "/*");
  add_paths({"$APPCACHE"}, "/**");
  add_paths({"$APPCONFIG"}, "/*");
  add_paths({"$APPCONFIG"}, "/**");
  return scope;
}

std::map<std::uint64_t, Scope> command_scopes() {
  std::map<std::uint64_t, Scope> scopes;
  // Ids 1 to 5 are the ones the "plugin:http" records in special_grants use, and 6 belongs to
  // "plugin:opener|open_url". The numbers must stay in step, since scopes_of silently drops an id
  // it cannot find.
  for (std::uint64_t id = 1; id <= 5; ++id) scopes.emplace(id, url_scope({"https://*/*", "http://*/*"}));
  scopes.emplace(6, url_scope({"http://*", "https://*"}));
  return scopes;
}

}  // namespace

CommandAuthority granted_command_authority(const ManifestMap& manifests) {
  // The denied table is empty, so admit decides on grants alone. The scope key "fs" must equal the
  // name plugin_of extracts, so that scopes_of adds it to every fs command.
  return CommandAuthority(granted_table(manifests), {}, command_scopes(), {{"fs", fs_scope()}});
}

}  // namespace app_context
