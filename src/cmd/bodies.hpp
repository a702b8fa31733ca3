#pragma once

#include <map>
#include <string_view>

#include "ipc/dispatcher.hpp"

namespace cmd {

// Command bodies by command name.
using BodyMap = std::map<std::string_view, ipc::CommandBody>;

// The IPC layer's own nine bodies: the embedded server port, host name and
// interface queries, the provider re-check and the four notice takes.
void add_own_bodies(BodyMap& bodies);
// Quit, restart, lightweight mode, the folders and the loopback tool.
void add_app_commands(BodyMap& bodies);
// The system information, the time since start-up and the diagnostic text
// on the clipboard.
void add_system_info(BodyMap& bodies);
// The run-state, pending-failure, sidecar-failure and core-failure readers.
void add_state_readers(BodyMap& bodies);
// The proxy view of the running core.
void add_proxy_view(BodyMap& bodies);
// The delay test of a web address.
void add_test_delay(BodyMap& bodies);
// The runtime configuration as JSON and YAML, its build log, and its proxy
// chain read and set.
void add_runtime_queries(BodyMap& bodies);
void add_proxy_chain(BodyMap& bodies);
// The controller address, ports and secret, and the mode of the template.
void add_clash_queries(BodyMap& bodies);
// Choosing a group's node in the core and remembering it with the profile.
void add_node_selection(BodyMap& bodies);
// The core's latest log lines, from the sidecar ring or the service.
void add_core_logs(BodyMap& bodies);
// The restart of the core and the change to its other build.
void add_core_commands(BodyMap& bodies);
// The upgrade of the managed core to its channel's newest build.
void add_core_upgrade(BodyMap& bodies);
// The client's own update: install with progress, and its cancel.
void add_update(BodyMap& bodies);
// The proxy environment snippet to the clipboard.
void add_copy_clash_env(BodyMap& bodies);
// The icon cache download and the copy of a picked icon.
void add_icon_cache(BodyMap& bodies);
// The operating system's manual proxy and PAC address.
void add_system_proxy_queries(BodyMap& bodies);
// Whether a listener address can be claimed.
void add_probe_listener(BodyMap& bodies);
// The proxy ports saved and run.
void add_save_proxy_ports(BodyMap& bodies);
// The user's DNS file: read, checked, saved and applied.
void add_dns_config_commands(BodyMap& bodies);
// The per-profile DNS override switch.
void add_set_dns_override(BodyMap& bodies);
// Installing, removing, reinstalling and repairing the service, continuing
// with the sidecar, and the fallback notice.
void add_service_commands(BodyMap& bodies);
// The local backup folder's archives: list, create, export, import,
// restore, delete.
void add_local_backup(BodyMap& bodies);
// The WebDAV server's settings and its remote archives.
void add_webdav_backup(BodyMap& bodies);
// The streaming-service checks: the pending list, all services, one service.
void add_media_unlock_checker(BodyMap& bodies);

namespace profile {
// The profile list, the re-run of the enhancement, the import of a
// subscription and the creation of a profile.
void add_get_profiles(BodyMap& bodies);
void add_enhance_profiles(BodyMap& bodies);
void add_import_profile(BodyMap& bodies);
void add_create_profile(BodyMap& bodies);
// The user's subscription update of a remote profile.
void add_update_profile(BodyMap& bodies);
// When the profile timer updates a profile next.
void add_next_update_time(BodyMap& bodies);
// Switching the current profile, editing one profile's record and moving a
// profile in the list.
void add_patch_profiles_config(BodyMap& bodies);
void add_patch_profile(BodyMap& bodies);
void add_reorder_profile(BodyMap& bodies);
// Deleting a profile with its companions and files.
void add_delete_profile(BodyMap& bodies);
// Saving, reading and opening an item's file.
void add_save_profile_file(BodyMap& bodies);
void add_profile_file(BodyMap& bodies);
}  // namespace profile

namespace kestrin {
// A settings patch through the settings road.
void add_patch_kestrin_config(BodyMap& bodies);
// The committed settings.
void add_get_kestrin_config(BodyMap& bodies);
}  // namespace kestrin

namespace clash_config {
// The core-configuration patch and the mode change.
void add_clash_config(BodyMap& bodies);
}  // namespace clash_config

}  // namespace cmd
