/*
 * Collects the command bodies from all the add_ functions into one map and matches them by name
 * with the command table. register_commands hands each matched body to the dispatcher, and
 * commands_without_body lists the table entries that found none. Both build their own map, so they
 * share no state and may be called in either order.
 */
#include "cmd/registration.hpp"

#include "cmd/bodies.hpp"

namespace cmd {
namespace {

// A new group of commands becomes reachable only once its add_ function is called here; until then
// its table entries show up in commands_without_body.
BodyMap all_bodies() {
  BodyMap bodies;
  add_own_bodies(bodies);
  add_app_commands(bodies);
  add_icon_cache(bodies);
  add_system_info(bodies);
  add_state_readers(bodies);
  add_proxy_view(bodies);
  add_test_delay(bodies);
  add_runtime_queries(bodies);
  add_proxy_chain(bodies);
  add_clash_queries(bodies);
  add_node_selection(bodies);
  add_core_logs(bodies);
  add_core_commands(bodies);
  add_core_upgrade(bodies);
  add_update(bodies);
  add_copy_clash_env(bodies);
  add_system_proxy_queries(bodies);
  add_probe_listener(bodies);
  add_save_proxy_ports(bodies);
  add_dns_config_commands(bodies);
  add_set_dns_override(bodies);
  add_service_commands(bodies);
  add_local_backup(bodies);
  add_webdav_backup(bodies);
  add_media_unlock_checker(bodies);
  profile::add_get_profiles(bodies);
  profile::add_enhance_profiles(bodies);
  profile::add_import_profile(bodies);
  profile::add_create_profile(bodies);
  profile::add_update_profile(bodies);
  profile::add_next_update_time(bodies);
  profile::add_patch_profiles_config(bodies);
  profile::add_patch_profile(bodies);
  profile::add_reorder_profile(bodies);
  profile::add_delete_profile(bodies);
  profile::add_save_profile_file(bodies);
  profile::add_profile_file(bodies);
  kestrin::add_patch_kestrin_config(bodies);
  kestrin::add_get_kestrin_config(bodies);
  clash_config::add_clash_config(bodies);
  return bodies;
}

}  // namespace

Status register_commands(ipc::Dispatcher& dispatcher) {
  BodyMap bodies = all_bodies();
  for (const ipc::CommandEntry& entry : ipc::command_table()) {
    auto body = bodies.find(entry.name);
    // A table entry without a body is skipped rather than treated as a failure.
    if (body == bodies.end()) continue;
    // The body is moved out of the local map, which is thrown away afterwards. A failure returns
    // at once, and entries added before it are not taken back here.
    QN_CHECK(dispatcher.add(entry, std::move(body->second)));
  }
  return Status{};
}

std::vector<std::string_view> commands_without_body() {
  const BodyMap bodies = all_bodies();
  std::vector<std::string_view> missing;
  for (const ipc::CommandEntry& entry : ipc::command_table()) {
    if (!bodies.contains(entry.name)) missing.push_back(entry.name);
  }
  return missing;
}

}  // namespace cmd
