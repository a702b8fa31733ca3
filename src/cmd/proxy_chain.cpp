// get_runtime_proxy_chain_config and update_proxy_chain_config_in_runtime:
// the `dialer-proxy` chain of the runtime configuration, read and set in
// place; the update tests and applies it like any configuration update.
#include "cmd/proxy_chain.hpp"

#include <set>

#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "config/config.hpp"
#include "core/manager/core_manager.hpp"
#include "core/validate/declared_types.hpp"
#include "draft/draft_transaction.hpp"
#include "ipc/builtin_types.hpp"
#include "logging/log.hpp"
#include "record/value_convert.hpp"
#include "yaml/writer.hpp"

namespace cmd {
namespace {

constexpr std::string_view kDialer = "dialer-proxy";

// Only a text name can match; an entry whose name is missing or a number is passed over.
bool named(const yaml::YamlValue& entry, std::string_view name) {
  const yaml::YamlValue* value = entry.get("name");
  return value && value->is_string() && value->as_str() == name;
}

// With with_dialer set, an entry of the right name but without a `dialer-proxy` is skipped, so a
// later entry of the same name can still be found. The result points into `proxies` and lives only
// as long as that sequence is unchanged.
const yaml::YamlValue* first_named(const yaml::Sequence& proxies, std::string_view name, bool with_dialer) {
  for (const yaml::YamlValue& entry : proxies) {
    if (!entry.is_mapping() || !named(entry, name)) continue;
    if (with_dialer && !entry.get(kDialer)) continue;
    return &entry;
  }
  return nullptr;
}

}  // namespace

// Follows `dialer-proxy` from the exit node backwards, copies each entry and reverses the result
// so the exit comes last. If C dials through B and B through A, the walk collects C and B, adds A
// as the entry proxy and answers A, B, C. An exit node without a `dialer-proxy` gives an empty
// list, not a chain of one.
Result<std::string> proxy_chain_yaml(const std::optional<yaml::Mapping>& config, const std::string& exit) {
  if (!config) return Error("failed to parse config to yaml file");
  const yaml::YamlValue* proxies = config->find("proxies");
  if (!proxies || !proxies->is_sequence()) return Error("failed to get proxies or proxy-groups");

  yaml::Sequence chain;
  std::set<std::string> visited;
  std::string current = exit;
  bool cycle = false;
  // A `dialer-proxy` that is not text names no entry, so there is no entry
  // proxy to add.
  bool entry_named = true;
  while (true) {
    // Stops a chain that returns to a name already seen. With A through B and B through A, the
    // third step finds A again and the chain keeps just these two.
    if (!visited.insert(current).second) {
      cycle = true;
      break;
    }
    const yaml::YamlValue* entry = first_named(proxies->as_sequence(), current, true);
    if (!entry) break;
    chain.push_back(*entry);
    const yaml::YamlValue* dialer = entry->get(kDialer);
    if (!dialer->is_string()) {
      entry_named = false;
      break;
    }
    current = std::string(dialer->as_str());
  }
  // Adds the last hop, which has no `dialer-proxy` of its own. After a cycle, or after a dialer
  // that is not text, `current` names an entry already in the chain, which would then appear
  // twice.
  if (!chain.empty() && !cycle && entry_named) {
    if (const yaml::YamlValue* entry = first_named(proxies->as_sequence(), current, false)) chain.push_back(*entry);
  }
  std::reverse(chain.begin(), chain.end());

  yaml::Mapping answer;
  answer.insert("proxies", yaml::YamlValue(std::move(chain)));
  Result<std::string> text = yaml::emit(yaml::YamlValue(std::move(answer)));
  if (!text.ok()) return Error("YAML generation failed");
  return text;
}

// Clears each old `dialer-proxy` first, so links from an earlier chain do not survive, then lets
// each element dial through the one before it. For A, B, C this sets B to A and C to B, and A gets
// none. No chain, or a chain of one, just clears.
void set_proxy_chain(yaml::Mapping& config, const std::optional<yaml::Sequence>& chain) {
  yaml::YamlValue* proxies = config.find("proxies");
  if (!proxies || !proxies->is_sequence()) return;
  for (yaml::YamlValue& entry : proxies->as_sequence()) {
    if (yaml::Mapping* fields = entry.if_mapping()) fields->shift_remove(kDialer);
  }
  if (!chain) return;
  for (std::size_t i = 1; i < chain->size(); ++i) {
    for (yaml::YamlValue& entry : proxies->as_sequence()) {
      const yaml::YamlValue* name = entry.get("name");
      if (!name || *name != (*chain)[i]) continue;
      if (yaml::Mapping* fields = entry.if_mapping()) fields->insert(kDialer, (*chain)[i - 1]);
      // Only the first entry with this name is linked; later duplicates stay without a dialer.
      break;
    }
  }
}

namespace {

runtime::Task<ipc::Answer> chain_config(const ipc::CallArgs& args) {
  Result<std::string> exit = args.value<std::string>("proxyChainExitNode");
  if (!exit.ok()) co_return ipc::reject_with(exit.error().message());
  // The snapshot is held in a local so the configuration stays alive while the chain is read from
  // it.
  const Draft<IRuntime>::Snapshot record = (co_await Config::runtime()).latest();
  Result<std::string> text = proxy_chain_yaml(record->config, *exit);
  if (!text.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(text.error()));
  co_return ipc::resolve_with(*text);
}

// Runs with the update flag held; the flag is released (and the DNS watch
// woken) when the apply step and its transaction are done.
runtime::Task<Result<manager::ConfigUpdate>> apply_chain(manager::CoreManager& manager,
                                                         std::optional<yaml::Sequence> chain) {
  // Takes over the flag that update_chain has already acquired. Being declared first, it is
  // destroyed last, after the layer and the transaction.
  manager::UpdateGuard held(manager);
  Draft<IRuntime> layer = co_await Config::runtime();
  // Begun before the edit so that the change to the draft falls within the transaction; if it
  // cannot begin, the draft is left untouched.
  QN_CO_TRY(DraftTransaction transaction, DraftTransaction::begin({layer.layer()}));
  layer.edit_draft([&](IRuntime& record) {
    if (record.config) set_proxy_chain(*record.config, chain);
  });
  co_return co_await manager.apply_config(std::move(transaction));
}

runtime::Task<ipc::Answer> update_chain(const ipc::CallArgs& args) {
  Result<std::optional<json::JsonValue>> argument = args.optional<json::JsonValue>("proxyChainConfig");
  if (!argument.ok()) co_return ipc::reject_with(argument.error().message());
  std::optional<yaml::Sequence> chain;
  // Anything but an array, including null and a missing argument, leaves the chain absent, and
  // this removes the present one.
  if (*argument && (*argument)->is_array()) chain = record::yaml_from_json(**argument).as_sequence();

  manager::CoreManager& manager = manager::CoreManager::global();
  // On success the flag is held until the guard in apply_chain releases it, so no return may be
  // added between here and that call.
  if (!manager.try_begin_update()) {
    constexpr std::string_view kLogModule = "app_lib::core::manager::config";
    QN_LOG_DEBUG(logging::LogCategory::Core, "Configuration update is already running");
    // Resolved and not rejected: the front end reads busy as a status, as it does for a profile
    // switch.
    co_return ipc::resolve_json(R"({"status":"busy"})");
  }
  Result<manager::ConfigUpdate> update = co_await apply_chain(manager, std::move(chain));
  if (!update.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(update.error()));
  Result<std::string> json = update->outcome.to_json_string();
  if (!json.ok()) co_return ipc::reject_with(json.error().message());
  co_return ipc::resolve_json(std::move(json).value());
}

}  // namespace

void add_proxy_chain(BodyMap& bodies) {
  bodies.emplace(
      "get_runtime_proxy_chain_config",
      ipc::CommandBody{ipc::TaskBody(&chain_config), [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{{ipc::text_of(r)}, ipc::result_or_failure(r, ipc::text_of(r))};
                       }});
  bodies.emplace("update_proxy_chain_config_in_runtime",
                 ipc::CommandBody{ipc::TaskBody(&update_chain), [](declare::TypeRegistry& r) {
                                    // The argument is nullable because leaving it out is how a
                                    // caller clears the chain.
                                    return ipc::SignatureTypes{
                                        {declare::nullable(declare::json_value(r))},
                                        ipc::result_or_failure(r, r.reference_of<::validate::ValidationOutcome>())};
                                  }});
}

}  // namespace cmd
