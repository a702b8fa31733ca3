// The road of the switch, in order: the profile lock, then the update lock;
// the current profile and its DNS digest; the confirmation; the DNS file's
// check; the settings draft; the forced configuration update; the
// pipeline's decision; commit, save and the two refreshes.
#include "feat/dns/dns_override.hpp"

#include <filesystem>

#include "config/config.hpp"
#include "config/dns_config.hpp"
#include "config/profile_operation_lock.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "draft/draft_transaction.hpp"
#include "enhance/dns_digest.hpp"
#include "utils/dirs.hpp"
#include "utils/yaml_file.hpp"
#include "yaml/reader.hpp"

namespace dns {
namespace {

using Digest = std::optional<std::string>;

void store_preference(const Draft<IKestrin>& settings, const std::string& uid, bool enabled, const Digest& digest) {
  settings.edit_draft([&](IKestrin& record) {
    ProfileDnsSettings entry;
    entry.enabled = enabled;
    if (enabled && digest) entry.confirmation = TriStr(*digest);
    record.profile_dns_settings[TriStr(uid)] = std::move(entry);
  });
}

// The file must exist and read as a mapping; its content is the pipeline's
// business.
runtime::Task<Status> check_dns_file() {
  QN_CO_TRY(std::filesystem::path home, dirs::app_home_dir());
  QN_CO_TRY(yaml::SourceText text, co_await help::detail::read_yaml_text(home / kDnsConfigFile));
  QN_CO_TRY(yaml::YamlValue parsed, yaml::parse(text));
  if (!parsed.is_mapping()) co_return Error("invalid type: expected a YAML mapping");
  co_return Status{};
}

runtime::Task<Result<DnsOverrideOutcome>> switch_under_locks(std::string uid, bool enabled,
                                                             std::optional<std::string> confirmation) {
  Draft<IProfiles> profiles = co_await Config::profiles();
  const Draft<IProfiles>::Snapshot list = profiles.committed();
  if (!list->current || list->current->view() != uid) {
    co_return Error("The active profile changed; retry the DNS setting");
  }
  QN_CO_TRY(yaml::Mapping content, co_await list->current_mapping());
  QN_CO_TRY(Digest digest, settings_digest(uid, content));

  if (enabled) {
    if (digest && confirmation != digest) co_return DnsOverrideOutcome(ConfirmationRequired{*digest});
    QN_CO_CHECK(co_await check_dns_file());
  }

  Draft<IKestrin> settings = co_await Config::kestrin();
  QN_CO_TRY(DraftTransaction transaction, DraftTransaction::begin({settings.layer()}));
  store_preference(settings, uid, enabled, digest);
  QN_CO_CHECK(co_await manager::CoreManager::global().update_config_expect_valid());

  DnsOverrideOutcome outcome = Applied{};
  if (enabled) {
    const Draft<IRuntime>::Snapshot runtime_record = (co_await Config::runtime()).committed();
    const std::optional<RuntimeDnsOverride>& decision = runtime_record->dns_override;
    // The profile's nameservers changed between the digest and the
    // generation: the override did not apply, so it is stored off.
    if (decision && !decision->override_applied) {
      store_preference(settings, uid, false, std::nullopt);
      if (decision->settings_digest) outcome = ConfirmationRequired{*decision->settings_digest};
    }
  }

  std::move(transaction).commit();
  Status saved = co_await IKestrin::save_file(*settings.committed());
  announce::request_refresh(announce::RefreshKind::KestrinConfig);
  announce::request_refresh(announce::RefreshKind::ClashConfig);
  QN_CO_CHECK(std::move(saved));
  co_return outcome;
}

}  // namespace

runtime::Task<Result<DnsOverrideOutcome>> set_dns_override(std::string profile_uid, bool enabled,
                                                           std::optional<std::string> confirmation) {
  runtime::MutexGuard profile_guard = co_await profiles::operation_lock().lock();
  runtime::MutexGuard update_guard = co_await Config::update_lock();
  co_return co_await switch_under_locks(std::move(profile_uid), enabled, std::move(confirmation));
}

}  // namespace dns
