// The command table, the signatures of the registered commands and the
// declarations the binding builder adds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/registration.hpp"
#include "declare/rename.hpp"
#include "declare/typescript.hpp"
#include "ipc/builder.hpp"
#include "ipc/command_table.hpp"
#include "runtime/runtime.hpp"

namespace ipc_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Splits a list of names at whitespace. Adjacent string literals join with nothing between them,
// so each row of the lists below except the last needs its closing blank; without it get_sys_proxy
// and get_auto_proxy would become one word and the comparison would fail.
std::vector<std::string> split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// The full table, all 94 names in the order of their positions. Another test filters this list, so
// a command added to the table has to be entered here at its own place, and in the registered list
// too if it has a body.
const std::vector<std::string> kOrder = split(
    "get_system_info get_app_uptime export_diagnostic_info probe_listener save_proxy_ports get_sys_proxy "
    "get_auto_proxy get_embedded_server_port open_app_dir open_logs_dir open_core_dir get_network_interfaces "
    "get_system_hostname restart_app install_update cancel_update_download restart_core upgrade_clash_core "
    "get_runtime_state get_pending_failures get_sidecar_failure entry_lightweight_mode install_service "
    "uninstall_service reinstall_service repair_service continue_with_sidecar sync_runtime_providers "
    "get_clash_info patch_clash_config patch_clash_mode get_clash_mode change_clash_core get_runtime_config "
    "get_proxy_view get_runtime_yaml get_runtime_logs get_runtime_proxy_chain_config "
    "update_proxy_chain_config_in_runtime invoke_uwp_tool copy_clash_env record_selected_node switch_proxy_node "
    "save_dns_config apply_dns_config set_dns_override take_dns_override_notice take_service_fallback_notice "
    "get_core_startup_error take_service_repair_notice take_service_owner_notice take_discarded_keys_notice "
    "get_dns_config_content validate_dns_config get_clash_logs get_kestrin_config patch_kestrin_config test_delay "
    "get_app_dir copy_icon_file download_icon_cache open_devtools exit_app get_network_interfaces_info "
    "get_profiles enhance_profiles patch_profiles_config view_profile patch_profile create_profile import_profile "
    "reorder_profile update_profile delete_profile read_profile_file save_profile_file get_next_update_time "
    "create_local_backup list_local_backup delete_local_backup restore_local_backup import_local_backup "
    "export_local_backup create_webdav_backup save_webdav_config list_webdav_backup delete_webdav_backup "
    "restore_webdav_backup get_unlock_items check_media_unlock check_media_unlock_item get_runtime_summary "
    "get_current_node_view get_proxy_view_if_changed");

// The 19 commands of kind Plain, again in table order. get_app_dir and open_devtools are among
// them though they are not in the registered list, because the kind belongs to the table entry and
// does not depend on a body.
const std::vector<std::string> kPlain = split(
    "get_system_info get_app_uptime export_diagnostic_info get_embedded_server_port get_network_interfaces "
    "get_system_hostname cancel_update_download get_sidecar_failure sync_runtime_providers take_dns_override_notice "
    "take_service_fallback_notice get_core_startup_error take_service_repair_notice take_service_owner_notice "
    "take_discarded_keys_notice get_app_dir open_devtools get_network_interfaces_info get_unlock_items");

// The commands with a body, in table order.
const std::vector<std::string> kRegistered = split(
    "get_system_info get_app_uptime export_diagnostic_info probe_listener save_proxy_ports get_sys_proxy "
    "get_auto_proxy get_embedded_server_port open_app_dir open_logs_dir open_core_dir "
    "get_network_interfaces get_system_hostname restart_app install_update cancel_update_download "
    "restart_core upgrade_clash_core get_runtime_state get_pending_failures get_sidecar_failure "
    "entry_lightweight_mode install_service uninstall_service reinstall_service repair_service "
    "continue_with_sidecar sync_runtime_providers get_clash_info patch_clash_config patch_clash_mode "
    "get_clash_mode change_clash_core get_runtime_config get_proxy_view get_runtime_yaml "
    "get_runtime_logs get_runtime_proxy_chain_config update_proxy_chain_config_in_runtime "
    "invoke_uwp_tool copy_clash_env record_selected_node switch_proxy_node save_dns_config "
    "apply_dns_config set_dns_override take_dns_override_notice take_service_fallback_notice "
    "get_core_startup_error take_service_repair_notice take_service_owner_notice "
    "take_discarded_keys_notice get_dns_config_content validate_dns_config get_clash_logs "
    "get_kestrin_config patch_kestrin_config test_delay copy_icon_file download_icon_cache exit_app "
    "get_network_interfaces_info get_profiles enhance_profiles patch_profiles_config view_profile "
    "patch_profile create_profile import_profile reorder_profile update_profile delete_profile "
    "read_profile_file save_profile_file get_next_update_time create_local_backup list_local_backup "
    "delete_local_backup restore_local_backup import_local_backup export_local_backup "
    "create_webdav_backup save_webdav_config list_webdav_backup delete_webdav_backup "
    "restore_webdav_backup get_unlock_items check_media_unlock check_media_unlock_item get_runtime_summary "
    "get_current_node_view get_proxy_view_if_changed");

// Walks the command table once and copies the names of the entries the predicate accepts. The
// result keeps table order, so comparing it with one of the lists checks order and membership
// together.
template <class Pred>
std::vector<std::string> names_where(Pred pred) {
  std::vector<std::string> out;
  for (const ipc::CommandEntry& e : ipc::command_table()) {
    if (pred(e)) out.emplace_back(e.name);
  }
  return out;
}

TEST(CommandTableTest, NinetyFourEntriesInRegistrationOrder) {
  // A predicate that accepts everything yields the whole table, so a missing, extra, doubled or
  // moved entry shows up here.
  EXPECT_EQ(names_where([](const auto&) { return true; }), kOrder);
  int position = 0;
  // Positions start at 1: the counter is raised before the comparison, so the first entry must say
  // 1 and the last 94. The message names the entry at which the numbering slips.
  for (const ipc::CommandEntry& e : ipc::command_table()) EXPECT_EQ(e.position, ++position) << e.name;
  EXPECT_EQ(names_where([](const auto& e) { return e.kind == ipc::CommandKind::Plain; }), kPlain);
  // Declaring no result is separate from the kind: the first three of these are Plain, while
  // exit_app is not.
  EXPECT_EQ(names_where([](const auto& e) { return !e.declares_result; }),
            split("cancel_update_download sync_runtime_providers open_devtools exit_app"));
  // Shell parameters do not count here. The number agrees with the 40 rows of the arguments map in
  // the signature test below, which means that the two commands without a body take no arguments.
  EXPECT_EQ(names_where([](const auto& e) { return !e.arguments.empty(); }).size(), 40u);
}

// Each text begins with a blank that must survive in the table, since the signatures are expected
// to show the same text. Only entries that have documentation are collected, eight of them, and
// ElementsAre fixes their order as well.
TEST(CommandTableTest, DocsKeepTheirLeadingBlank) {
  std::vector<std::pair<std::string, std::string>> docs;
  for (const ipc::CommandEntry& e : ipc::command_table()) {
    if (!e.doc.empty()) docs.emplace_back(e.name, e.doc);
  }
  EXPECT_THAT(
      docs, ElementsAre(std::pair<std::string, std::string>{"get_app_uptime", " 获取应用的运行时间（毫秒）"},
                        std::pair<std::string, std::string>{
                            "upgrade_clash_core",
                            " Replaces the managed core binary atomically instead of letting mihomo overwrite itself."},
                        std::pair<std::string, std::string>{
                            "get_runtime_state",
                            " Returns one coherent core/service snapshot instead of independently refreshed state."},
                        std::pair<std::string, std::string>{
                            "get_clash_mode",
                            " Reads the saved mode without depending on strict mihomo `/configs` deserialization."},
                        std::pair<std::string, std::string>{
                            "record_selected_node",
                            " Merges one selection pair into fresh backend state to avoid stale-list overwrites."},
                        std::pair<std::string, std::string>{"get_kestrin_config", " 获取Kestrin配置"},
                        std::pair<std::string, std::string>{"patch_kestrin_config", " 修改Kestrin配置"},
                        std::pair<std::string, std::string>{"save_profile_file", " 保存profiles的配置"}));
  // The size is in bytes: one blank plus 13 characters of three UTF-8 bytes each, 1 + 13 * 3 = 40.
  // Storing the text in another encoding would change it.
  EXPECT_EQ(ipc::find_command("get_app_uptime")->doc.size(), 40u);
}

// Parameters filled in by the shell are listed apart from those the front end sends, so a command
// may have no arguments and still need something from the shell.
TEST(CommandTableTest, ShellParametersAreNotArguments) {
  for (const char* name : {"get_system_info", "get_app_uptime", "export_diagnostic_info", "open_devtools"}) {
    const ipc::CommandEntry& e = *ipc::find_command(name);
    EXPECT_TRUE(e.arguments.empty()) << name;
    EXPECT_FALSE(e.shell_parameters.empty()) << name;
  }
  const ipc::CommandEntry& install = *ipc::find_command("install_update");
  std::vector<std::string> keys;
  // The table stores snake_case names; the conversion gives the key the front end sends, so
  // on_event becomes onEvent while version stays as it is. The shell parameter below is compared
  // unconverted, since it is no key of the call.
  for (const auto& a : install.arguments) keys.push_back(declare::lower_camel_case(a.name));
  EXPECT_THAT(keys, ElementsAre("version", "onEvent"));
  EXPECT_THAT(install.shell_parameters, ElementsAre("app_handle"));
}

TEST(CommandTableTest, EntriesStillWithoutABody) {
  const std::vector<std::string_view> missing = cmd::commands_without_body();
  std::vector<std::string> registered;
  // Filtering the full list, rather than listing what was registered, keeps table order, so the
  // outcome can be compared with the registered list directly.
  for (const std::string& name : kOrder) {
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) registered.push_back(name);
  }
  EXPECT_EQ(registered, kRegistered);
  // 94 entries less 2 leave the 92 registered names; the two are get_app_dir and open_devtools.
  // Giving either of them a body means lowering this count, adding the name to the registered list
  // and adding a row to the expected signatures.
  EXPECT_EQ(missing.size(), 2u);
}

// Builds the complete binding anew for each test. The runtime is declared before the binding
// because the builder needs its handle, and TearDown shuts it down while both members still exist.
class BuilderTest : public ::testing::Test {
 protected:
  runtime::Runtime rt = runtime::Runtime::build().value();
  ipc::BindingBuilder built = ipc::builder(rt.handle()).value();
  void TearDown() override { rt.shutdown(); }

  // Renders a shape as text under default export settings, with the registry at hand for
  // referenced types. The namespace must be spelled out, since the bare name would find this
  // member, which takes one argument.
  std::string type_text(const declare::DataType& shape) {
    return declare::type_text(*built.registry, shape, declare::ExportSettings{});
  }
};

// Compares every signature the builder made with two maps: first the names in order, then for each
// one its arguments, async flag, result and documentation. The maps are keyed by name, so their
// rows may stand in any order.
TEST_F(BuilderTest, SignaturesFollowTheTable) {
  std::vector<std::string> names;
  for (const auto& s : built.signatures) names.push_back(s.name);
  EXPECT_EQ(names, kRegistered);
  // Each value holds the async flag, the result type as text and the documentation. The 17 rows
  // with false are the 19 Plain commands less the two without a body. "(none)" means that no
  // result is declared, which differs from null: restart_core has Result<null, CommandFailure>,
  // exit_app has "(none)". The failure side is either CommandFailure or a plain String, and some
  // commands, such as get_app_uptime, have no failure side at all.
  std::map<std::string, std::tuple<bool, std::string, std::string>> expected{
      {"probe_listener", {true, "Result<ListenerProbeOutcome, CommandFailure>", ""}},
      {"save_proxy_ports", {true, "Result<SaveProxyPortsOutcome, CommandFailure>", ""}},
      {"save_dns_config", {true, "Result<null, CommandFailure>", ""}},
      {"apply_dns_config", {true, "Result<null, CommandFailure>", ""}},
      {"set_dns_override", {true, "Result<DnsOverrideOutcome, CommandFailure>", ""}},
      {"get_dns_config_content", {true, "Result<String | null, CommandFailure>", ""}},
      {"validate_dns_config", {true, "Result<ValidationOutcome, CommandFailure>", ""}},
      {"get_system_info", {false, "SystemInfo", ""}},
      {"get_app_uptime", {false, "bigint", " 获取应用的运行时间（毫秒）"}},
      {"export_diagnostic_info", {false, "Result<null, String>", ""}},
      {"get_sys_proxy", {true, "Result<SystemProxy, CommandFailure>", ""}},
      {"get_auto_proxy", {true, "Result<AutoProxy, CommandFailure>", ""}},
      {"get_embedded_server_port", {false, "Result<number, CommandFailure>", ""}},
      {"install_update", {true, "Result<InstallUpdateOutcome, CommandFailure>", ""}},
      {"cancel_update_download", {false, "(none)", ""}},
      {"restart_core", {true, "Result<null, CommandFailure>", ""}},
      {"open_app_dir", {true, "Result<null, CommandFailure>", ""}},
      {"open_logs_dir", {true, "Result<null, CommandFailure>", ""}},
      {"open_core_dir", {true, "Result<null, CommandFailure>", ""}},
      {"exit_app", {true, "(none)", ""}},
      {"invoke_uwp_tool", {true, "Result<null, CommandFailure>", ""}},
      {"restart_app", {true, "Result<null, CommandFailure>", ""}},
      {"entry_lightweight_mode", {true, "Result<null, CommandFailure>", ""}},
      {"upgrade_clash_core",
       {true, "Result<CoreUpgradeReport, CommandFailure>",
        " Replaces the managed core binary atomically instead of letting mihomo overwrite itself."}},
      {"change_clash_core", {true, "Result<null, CommandFailure>", ""}},
      {"copy_clash_env", {true, "Result<null, CommandFailure>", ""}},
      {"download_icon_cache", {true, "Result<String, CommandFailure>", ""}},
      {"copy_icon_file", {true, "Result<String, CommandFailure>", ""}},
      {"get_clash_logs", {true, "Result<Array<String>, String>", ""}},
      {"get_network_interfaces", {false, "Array<String>", ""}},
      {"get_system_hostname", {false, "String", ""}},
      {"get_runtime_state",
       {true, "Result<RunStateView, String>",
        " Returns one coherent core/service snapshot instead of independently refreshed state."}},
      {"get_pending_failures", {true, "Array<PendingFailure>", ""}},
      {"get_sidecar_failure", {false, "SidecarFailureSnapshot", ""}},
      {"install_service", {true, "Result<ServiceInstallOutcome, CommandFailure>", ""}},
      {"uninstall_service", {true, "Result<null, CommandFailure>", ""}},
      {"reinstall_service", {true, "Result<ServiceInstallOutcome, CommandFailure>", ""}},
      {"repair_service", {true, "Result<ServiceInstallOutcome, CommandFailure>", ""}},
      {"continue_with_sidecar", {true, "Result<null, CommandFailure>", ""}},
      {"sync_runtime_providers", {false, "(none)", ""}},
      {"get_proxy_view", {true, "Result<ProxyViewV1, CommandFailure>", ""}},
      {"get_current_node_view", {true, "Result<ProxyViewIfChanged, CommandFailure>", ""}},
      {"get_proxy_view_if_changed", {true, "Result<ProxyViewIfChanged, CommandFailure>", ""}},
      {"take_dns_override_notice", {false, "boolean", ""}},
      {"take_service_fallback_notice", {false, "ServiceFallbackNotice | null", ""}},
      {"get_core_startup_error", {false, "CoreFailure | null", ""}},
      {"take_service_repair_notice", {false, "boolean", ""}},
      {"take_service_owner_notice", {false, "String | null", ""}},
      {"take_discarded_keys_notice", {false, "String | null", ""}},
      {"get_network_interfaces_info", {false, "Result<Array<NetworkInterfaceView>, CommandFailure>", ""}},
      {"get_profiles", {true, "Result<IProfiles, String>", ""}},
      {"enhance_profiles", {true, "Result<ValidationOutcome, CommandFailure>", ""}},
      {"create_profile", {true, "Result<null, CommandFailure>", ""}},
      {"import_profile", {true, "Result<null, CommandFailure>", ""}},
      {"view_profile", {true, "Result<null, CommandFailure>", ""}},
      {"read_profile_file", {true, "Result<String, CommandFailure>", ""}},
      {"save_profile_file", {true, "Result<ValidationOutcome, CommandFailure>", " 保存profiles的配置"}},
      {"delete_profile", {true, "Result<null, CommandFailure>", ""}},
      {"reorder_profile", {true, "Result<null, CommandFailure>", ""}},
      {"patch_profile", {true, "Result<null, CommandFailure>", ""}},
      {"patch_profiles_config", {true, "Result<ValidationOutcome, CommandFailure>", ""}},
      {"test_delay", {true, "Result<number, String>", ""}},
      {"get_runtime_config", {true, "Result<YamlMapping | null, CommandFailure>", ""}},
      {"get_runtime_summary", {true, "Result<RuntimeSummary | null, String>", ""}},
      {"get_runtime_yaml", {true, "Result<String, CommandFailure>", ""}},
      {"get_runtime_logs", {true, "Result<RuntimeLogs, CommandFailure>", ""}},
      {"get_runtime_proxy_chain_config", {true, "Result<String, CommandFailure>", ""}},
      {"update_proxy_chain_config_in_runtime", {true, "Result<ValidationOutcome, CommandFailure>", ""}},
      {"get_clash_info", {true, "Result<ClashInfo, String>", ""}},
      {"get_clash_mode",
       {true, "Result<String | null, String>",
        " Reads the saved mode without depending on strict mihomo `/configs` deserialization."}},
      {"patch_kestrin_config", {true, "Result<null, CommandFailure>", " 修改Kestrin配置"}},
      {"update_profile", {true, "Result<null, CommandFailure>", ""}},
      {"get_next_update_time", {true, "bigint | null", ""}},
      {"switch_proxy_node", {true, "Result<null, CommandFailure>", ""}},
      {"record_selected_node",
       {true, "Result<null, CommandFailure>",
        " Merges one selection pair into fresh backend state to avoid stale-list overwrites."}},
      {"get_kestrin_config", {true, "Result<IKestrin, String>", " 获取Kestrin配置"}},
      {"patch_clash_config", {true, "Result<null, CommandFailure>", ""}},
      {"patch_clash_mode", {true, "Result<null, CommandFailure>", ""}},
      {"create_local_backup", {true, "Result<null, CommandFailure>", ""}},
      {"list_local_backup", {true, "Result<Array<LocalBackupFile>, CommandFailure>", ""}},
      {"delete_local_backup", {true, "Result<null, CommandFailure>", ""}},
      {"restore_local_backup", {true, "Result<null, CommandFailure>", ""}},
      {"import_local_backup", {true, "Result<String, CommandFailure>", ""}},
      {"export_local_backup", {true, "Result<null, CommandFailure>", ""}},
      {"create_webdav_backup", {true, "Result<null, CommandFailure>", ""}},
      {"save_webdav_config", {true, "Result<null, CommandFailure>", ""}},
      {"list_webdav_backup", {true, "Result<Array<WebDavFile>, CommandFailure>", ""}},
      {"delete_webdav_backup", {true, "Result<null, CommandFailure>", ""}},
      {"restore_webdav_backup", {true, "Result<null, CommandFailure>", ""}},
      {"get_unlock_items", {false, "Array<UnlockItem>", ""}},
      {"check_media_unlock", {true, "Result<Array<UnlockItem>, String>", ""}},
      {"check_media_unlock_item", {true, "Result<UnlockItem, String>", ""}},
  };
  // Only commands that take arguments have a row; a name that is absent here must have none.
  // Arguments keep their snake_case names in the signature and their declared order, and an
  // optional one shows as a union with null, as in file_data: String | null. Channels carry their
  // message type, so install_update shows Channel<DownloadEvent>.
  const std::map<std::string, std::string> arguments{
      {"probe_listener", "request: ListenerProbe"},
      {"save_proxy_ports", "settings: ProxyPortSettings"},
      {"save_dns_config", "dns_config: YamlMapping"},
      {"apply_dns_config", "apply: boolean"},
      {"set_dns_override", "profile_uid: String, enabled: boolean, confirmation: String | null"},
      {"create_profile", "item: ProfileCreate, file_data: String | null"},
      {"import_profile", "url: String, option: PrfOption | null"},
      {"view_profile", "index: String"},
      {"read_profile_file", "index: String"},
      {"save_profile_file", "index: String, file_data: String | null"},
      {"delete_profile", "index: String"},
      {"reorder_profile", "active_id: String, over_id: String"},
      {"patch_profile", "index: String, profile: ProfilePatch"},
      {"patch_profiles_config", "profiles: ProfileSelection"},
      {"test_delay", "url: String"},
      {"upgrade_clash_core", "force: boolean"},
      {"change_clash_core", "clash_core: String"},
      {"get_runtime_proxy_chain_config", "proxy_chain_exit_node: String"},
      {"update_proxy_chain_config_in_runtime", "proxy_chain_config: JsonValue | null"},
      {"patch_kestrin_config", "payload: IKestrin"},
      {"update_profile", "index: String, option: PrfOption | null"},
      {"get_next_update_time", "uid: String"},
      {"install_update", "version: String, on_event: Channel<DownloadEvent>"},
      {"switch_proxy_node", "group_name: String, proxy_name: String, unfix: boolean"},
      {"record_selected_node", "group_name: String, node: String"},
      {"check_media_unlock", "on_complete: Channel<UnlockItem>"},
      {"check_media_unlock_item", "name: String"},
      {"get_current_node_view", "group: String | null, open: String | null, known: String | null"},
      {"get_proxy_view_if_changed", "known: String | null"},
      {"patch_clash_config", "payload: YamlMapping"},
      {"patch_clash_mode", "payload: String"},
      {"delete_local_backup", "filename: String"},
      {"restore_local_backup", "filename: String"},
      {"import_local_backup", "source: String"},
      {"export_local_backup", "filename: String, destination: String"},
      {"save_webdav_config", "url: String, username: String, password: String"},
      {"delete_webdav_backup", "filename: String"},
      {"restore_webdav_backup", "filename: String"},
      {"download_icon_cache", "url: String, name: String"},
      {"copy_icon_file", "path: String, icon_info: IconInfo"},
  };
  for (const auto& s : built.signatures) {
    std::string shown;
    // The separator is put in only when something has been written already: download_icon_cache
    // gives "url: String" first and then ", name: String". Without arguments the text stays empty.
    for (const auto& a : s.arguments) shown += (shown.empty() ? "" : ", ") + a.name + ": " + type_text(a.shape);
    // The contains check guards at(), which throws for an absent key, and lets commands without a
    // row expect the empty string.
    EXPECT_EQ(shown, arguments.contains(s.name) ? arguments.at(s.name) : "") << s.name;
    EXPECT_FALSE(s.deprecation) << s.name;
    // Here at() is used without a guard: every signature needs a row, and a newly registered
    // command without one ends the test with an exception. The bindings refer into the map, which
    // outlives the loop.
    const auto& [is_async, result, doc] = expected.at(s.name);
    EXPECT_EQ(s.is_async, is_async) << s.name;
    // The result is dereferenced only when there is one; a command that declares none is given the
    // text "(none)" used in the rows.
    EXPECT_EQ(s.result ? type_text(*s.result) : "(none)", result) << s.name;
    EXPECT_EQ(s.doc.value_or(""), doc) << s.name;
  }
}

// The settings record has 70 fields of its own, the number its table holds in the records test,
// and the six platform fields follow them: 70 + 6 = 76. A field added to either record shifts
// these numbers, so the size and the loop bounds below have to change together.
TEST_F(BuilderTest, TheSettingsDeclarationCarriesThePlatformFieldsLast) {
  const declare::NamedType* settings = built.registry->find_by_name("IKestrin");
  ASSERT_NE(settings, nullptr);
  // std::get throws unless the declaration is a struct. The size is asserted before the loop, so
  // the indices 70 to 75 are in range.
  const auto& fields = std::get<declare::StructShape>(settings->shape->node).fields;
  ASSERT_EQ(fields.size(), 76u);
  std::vector<std::string> last;
  for (std::size_t i = 70; i < 76; ++i) last.push_back(fields[i].key);
  EXPECT_THAT(last, ElementsAre("tray_icon", "kestrin_redir_port", "kestrin_redir_enabled", "kestrin_tproxy_port",
                                "kestrin_tproxy_enabled", "enable_tray_speed"));
  EXPECT_EQ(fields.front().key, "app_log_level");
  // Joining the fields into IKestrin does not replace the record they come from, which stays in
  // the registry under its own name.
  EXPECT_NE(built.registry->find_by_name("PlatformKestrinFields"), nullptr);
}

// Documentation is held at two levels, on the type and on its fields, and both keep the leading
// blank, as the command texts do.
TEST_F(BuilderTest, TheFailureAndTheDownloadEventCarryTheirDocumentation) {
  const declare::NamedType* failure = built.registry->find_by_name("CommandFailure");
  // Asserted rather than expected, because the statements after it follow the pointer.
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->doc_text(), " Structured command failure returned to the frontend.");
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& f : std::get<declare::StructShape>(failure->shape->node).fields) {
    // A field without documentation shows up as "(none)" in the list, so the comparison below
    // points at the field concerned.
    fields.emplace_back(f.key, f.doc.value_or("(none)"));
  }
  EXPECT_THAT(
      fields,
      ElementsAre(std::pair<std::string, std::string>{"code", " Stable frontend identifier, when classified."},
                  std::pair<std::string, std::string>{"detail", " Human-readable diagnostic detail."},
                  std::pair<std::string, std::string>{"operation", " Requested operation when known by the command."}));

  const declare::NamedType* download = built.registry->find_by_name("DownloadEvent");
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(download->module_path, "app_lib::core::updater");
  // The two lines of documentation are joined by a line break, and each keeps its own leading
  // blank.
  EXPECT_EQ(download->doc_text(),
            " Same wire shape as the updater plugin's JS `DownloadEvent`, plus `Installing` when the\n"
            " install starts.");
}

TEST_F(BuilderTest, EventPayloadsAreDeclaredByEventName) {
  const declare::NamedType* events = built.registry->find_by_name("KestrinEventPayloads");
  ASSERT_NE(events, nullptr);
  std::vector<std::string> names;
  std::vector<std::string> payloads;
  for (const auto& f : std::get<declare::StructShape>(events->shape->node).fields) {
    // The rename attribute carries the event name as it is sent; the field key takes no part in
    // the comparison. The dereference relies on every field having that attribute.
    names.push_back(*declare::find_attribute(f.attributes, declare::attr::kRenameSerialize));
    payloads.push_back(type_text(*f.shape));
  }
  EXPECT_EQ(names, split("kestrin://refresh-clash-config kestrin://refresh-kestrin-config kestrin://refresh-profiles "
                         "kestrin://refresh-proxy-config kestrin://notice-message profile-changed "
                         "kestrin://timer-updated profile-update-started profile-update-completed "
                         "kestrin://run-state-changed kestrin://pending-failures-changed"));
  EXPECT_EQ(payloads,
            (std::vector<std::string>{"null", "null", "null", "null", "[NoticeStatus, String]", "String", "String",
                                      "ProfileUpdatePayload", "ProfileUpdatePayload", "RunStateView", "null"}));
}

}  // namespace
}  // namespace ipc_testing
