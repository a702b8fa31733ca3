// upgrade_clash_core: the core upgrade with its report; every failure is
// CORE_UPGRADE_FAILED with the full error text.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "core/notify/announce.hpp"
#include "feat/core_upgrade/upgrade.hpp"
#include "ipc/builtin_types.hpp"
#include "record/table.hpp"

namespace cmd {

struct CoreUpgradeReport {
  bool upgraded = false;
  static const record::Table<CoreUpgradeReport>& record_table() {
    static const record::Table<CoreUpgradeReport> table{
        {.name = "CoreUpgradeReport", .module_path = "app_lib::feat::core_upgrade"},
        {record::field<&CoreUpgradeReport::upgraded>(
            "upgraded", {.doc = " False when the managed core was already at the latest version."})}};
    return table;
  }
};

namespace {

runtime::Task<ipc::Answer> upgrade_clash_core(const ipc::CallArgs& args) {
  Result<bool> force = args.value<bool>("force");
  if (!force.ok()) co_return ipc::reject_with(force.error().message());
  Result<bool> upgraded = co_await core_upgrade::upgrade_core(*force);
  if (!upgraded.ok()) {
    co_return ipc::reject_with(CommandFailure::coded_fmt("CORE_UPGRADE_FAILED", upgraded.error().chain()));
  }
  if (*upgraded) announce::request_refresh(announce::RefreshKind::ClashConfig);
  co_return ipc::resolve_with(CoreUpgradeReport{*upgraded});
}

}  // namespace

void add_core_upgrade(BodyMap& bodies) {
  bodies.emplace("upgrade_clash_core",
                 ipc::CommandBody{ipc::TaskBody(&upgrade_clash_core), [](declare::TypeRegistry& r) {
                                    return ipc::SignatureTypes{
                                        {declare::shape_of<bool>(r)},
                                        ipc::result_or_failure(r, r.reference_of<CoreUpgradeReport>())};
                                  }});
}

}  // namespace cmd
