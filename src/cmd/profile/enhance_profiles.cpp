// enhance_profiles: rebuilds the runtime configuration from the current
// settings and profile and applies it, answering the validation outcome.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/outcome_reply.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "core/validate/notify_outcome.hpp"
#include "ipc/builtin_types.hpp"
#include "logging/log.hpp"

namespace cmd::profile {
namespace {

constexpr std::string_view kLogModule = "app_lib::cmd::profile";
using logging::LogCategory;

runtime::Task<ipc::Answer> enhance_profiles(const ipc::CallArgs&) {
  Result<::manager::ConfigUpdate> update = co_await ::manager::CoreManager::global().update_config_with_force(true);
  if (!update.ok()) {
    QN_LOG_ERROR(LogCategory::Cmd, "enhance profiles failed: {:#}", update.error());
    co_return ipc::reject_with(CommandFailure::coded_general_error("PROFILE_ENHANCE_FAILED", update.error()));
  }
  const ::validate::ValidationOutcome& outcome = update->outcome;
  if (outcome.is_valid()) {
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    co_return outcome_answer(outcome);
  }
  QN_LOG_WARN(LogCategory::Cmd, "Reactivate profiles command failed validation: {}", outcome.text());
  cmd::validate::notify_outcome(outcome, cmd::validate::FileKind::Yaml, "运行时配置");
  co_return outcome_answer(outcome);
}

}  // namespace

void add_enhance_profiles(BodyMap& bodies) {
  bodies.emplace("enhance_profiles", ipc::CommandBody{ipc::TaskBody(&enhance_profiles), [](declare::TypeRegistry& r) {
                                                        return ipc::SignatureTypes{{}, outcome_or_failure(r)};
                                                      }});
}

}  // namespace cmd::profile
