// The five service commands and the fallback notice: the privileged actions
// under the core manager's operation lock, an install whose installer
// rejected some cores ending on the sidecar, and every failure coded.
#include <fmt/format.h>

#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/runstate/run_state.hpp"
#include "core/service/fallback_notice.hpp"
#include "core/service/link/service_actions.hpp"
#include "declare/registry.hpp"
#include "ipc/builtin_types.hpp"
#include "json/writer.hpp"
#include "service-ipc/reply_records.hpp"

namespace cmd {

// The front end's ServiceInstallOutcome, tagged by "status": its JSON is
// written by the commands below.
struct ServiceInstallOutcome {};

}  // namespace cmd

namespace declare {
namespace {

// Builds the header of an enum whose variant is named by the field `tag`. The camelCase attributes
// turn a variant such as "Sidecar" into "sidecar" in the JSON, so the texts written by hand below
// use the small letter.
NamedType tagged(std::string name, std::string_view module, std::string_view tag) {
  NamedType type;
  type.name = std::move(name);
  type.module_path = std::string(module);
  set_attribute(type.attributes, attr::kRenameAllSerialize, "camelCase");
  set_attribute(type.attributes, attr::kRenameAllDeserialize, "camelCase");
  set_attribute(type.attributes, attr::kTag, std::string(tag));
  return type;
}

VariantDeclaration unit_variant(std::string name) { return VariantDeclaration{std::move(name), {}, {}, std::nullopt}; }

// A variant that carries one text field, `reason`, beside the tag.
VariantDeclaration reason_variant(std::string name) {
  StructShape shape{StructShape::Form::Named, {field("reason", primitive(Primitive::String))}};
  return VariantDeclaration{std::move(name), std::move(shape), {}, std::nullopt};
}

}  // namespace

template <>
struct Describe<cmd::ServiceInstallOutcome> {
  // The tag "status" and the two variants have to match the JSON built in sidecar_outcome and
  // install_or_fall_back, since nothing derives one from the other.
  static NamedType header() { return tagged("ServiceInstallOutcome", "app_lib::cmd::service", "status"); }
  static DataType build(TypeRegistry&) {
    EnumShape shape;
    shape.variants.push_back(unit_variant("Installed"));
    shape.variants.push_back(reason_variant("Sidecar"));
    return DataType{std::move(shape)};
  }
};

template <>
struct Describe<service::ServiceFallbackNotice> {
  // This enum is tagged by "kind", not "status"; its JSON comes from the notice's own to_json.
  static NamedType header() { return tagged("ServiceFallbackNotice", "app_lib::core::service", "kind"); }
  static DataType build(TypeRegistry&) {
    EnumShape shape;
    shape.variants.push_back(unit_variant("Unavailable"));
    shape.variants.push_back(reason_variant("CoreRejected"));
    shape.variants.push_back(unit_variant("NotAutoStarted"));
    return DataType{std::move(shape)};
  }
};

}  // namespace declare

namespace cmd {
namespace {

using declare::TypeRegistry;
using ipc::Answer;
using ipc::CallArgs;
using runstate::PendingAction;

std::string sidecar_outcome(std::string_view reason) {
  // Doubled braces are literal ones for fmt. The reason goes through string_literal because it can
  // hold line breaks and quotes, which have to be escaped; "a: b" gives
  // {"status":"sidecar","reason":"a: b"}.
  return fmt::format(R"({{"status":"sidecar","reason":{}}})", json::string_literal(reason));
}

// One line per core the installer's report shows rejected, in its order.
std::optional<std::string> rejected_cores(const Error& error) {
  // Looks for the installer's report within the error. Without one, the install failed for another
  // reason and the caller must not fall back.
  const auto* report = error.find<tarnwell_service_ipc::InstallationVerificationError>();
  if (report == nullptr) return std::nullopt;
  std::string reason;
  for (const auto& core : report->status.cores) {
    if (core.availability.kind != tarnwell_service_ipc::CoreAvailability::Kind::Rejected) continue;
    if (!reason.empty()) reason += '\n';
    reason += fmt::format("{}: {}", core.name, core.availability.reason);
  }
  // A report with no rejected core also gives nullopt, so a returned reason is never empty. Two
  // rejected cores give "a: reason one" and "b: reason two" on separate lines.
  if (reason.empty()) return std::nullopt;
  return reason;
}

// The code tells the front end which command or step failed, while the error supplies the details.
Answer failure(const Error& error, std::string_view code) {
  return ipc::reject_with(CommandFailure::from_error_coded(error, code));
}

// The lock is held in a local until the coroutine returns, so the stop and the service action
// happen under one hold. It is released before the caller goes on to the sidecar.
runtime::Task<Status> run_install_action(manager::CoreLifecycleManager& core, PendingAction action) {
  auto operation = co_await core.operation_lock().lock();
  // A reinstall or repair replaces a service that may be running the core, so the core is stopped
  // first; if that fails, the service action is not started. A first install skips the stop.
  if (action != PendingAction::Install) QN_CO_CHECK(co_await core.stop_core_releasing_proxy(false));
  co_return co_await service::run_service_operation(action);
}

// Has three ends: installed, running on the sidecar because the report showed rejected cores, or a
// failure. Only the sidecar end and the plain success resolve the call.
runtime::Task<Answer> install_or_fall_back(PendingAction action, std::string_view code) {
  auto core = manager::CoreLifecycleManager::global();
  if (!core) co_return failure(Error("the core manager is not running"), code);
  Status installed = co_await run_install_action(*core, action);
  if (installed.ok()) co_return ipc::resolve_json(R"({"status":"installed"})");
  std::optional<std::string> reason = rejected_cores(installed.error());
  // Any failure without rejected cores is reported under the command's own code, and the sidecar
  // is not tried.
  if (!reason) co_return failure(installed.error(), code);
  Status fallback = co_await core->continue_with_sidecar(*reason);
  // Uses its own code, so the front end can tell a failed fallback from a failed install.
  if (!fallback.ok()) co_return failure(fallback.error(), "SERVICE_SIDECAR_FAILED");
  co_return ipc::resolve_json(sidecar_outcome(*reason));
}

// This command and the next two differ only in the action, which decides whether the core is
// stopped first, and in the code reported on failure.
runtime::Task<Answer> install_service(const CallArgs&) {
  co_return co_await install_or_fall_back(PendingAction::Install, "SERVICE_INSTALL_FAILED");
}
runtime::Task<Answer> reinstall_service(const CallArgs&) {
  co_return co_await install_or_fall_back(PendingAction::Reinstall, "SERVICE_REINSTALL_FAILED");
}
runtime::Task<Answer> repair_service(const CallArgs&) {
  co_return co_await install_or_fall_back(PendingAction::ForceReinstall, "SERVICE_REPAIR_FAILED");
}

runtime::Task<Answer> uninstall_service(const CallArgs&) {
  constexpr std::string_view kCode = "SERVICE_UNINSTALL_FAILED";
  auto core = manager::CoreLifecycleManager::global();
  if (!core) co_return failure(Error("the core manager is not running"), kCode);
  // The manager does the removal and the start of the sidecar as one call, so a failure in either
  // part comes back under the uninstall code.
  Status switched = co_await core->uninstall_service_and_start_sidecar();
  if (!switched.ok()) co_return failure(switched.error(), kCode);
  co_return ipc::resolve_null();
}

runtime::Task<Answer> continue_with_sidecar(const CallArgs&) {
  constexpr std::string_view kCode = "SERVICE_SIDECAR_FAILED";
  auto core = manager::CoreLifecycleManager::global();
  if (!core) co_return failure(Error("the core manager is not running"), kCode);
  // Passes no reason, unlike the fallback after an install, which hands over the list of rejected
  // cores.
  Status continued = co_await core->continue_with_sidecar(std::nullopt);
  if (!continued.ok()) co_return failure(continued.error(), kCode);
  co_return ipc::resolve_null();
}

// A plain function, not a coroutine, as it awaits nothing. Null means that there is no notice to
// show.
Answer take_service_fallback_notice(const CallArgs&) {
  auto notice = service::take_fallback_notice();
  if (!notice) return ipc::resolve_null();
  return ipc::resolve_json(notice->to_json());
}

// Pairs a coroutine body that takes no arguments with its result type. The lambda copies the
// function pointer, so it stays usable after this call returns.
ipc::CommandBody task(ipc::TaskBody body, declare::DataType (*result)(TypeRegistry&)) {
  return ipc::CommandBody{std::move(body), [result](TypeRegistry& r) { return ipc::SignatureTypes{{}, result(r)}; }};
}

declare::DataType outcome_or_failure(TypeRegistry& r) {
  return ipc::result_or_failure(r, r.reference_of<ServiceInstallOutcome>());
}

}  // namespace

// The three install commands share one result type because they can end on the sidecar; the two
// that resolve with null use null_or_failure.
void add_service_commands(BodyMap& bodies) {
  bodies.emplace("install_service", task(&install_service, &outcome_or_failure));
  bodies.emplace("uninstall_service", task(&uninstall_service, &profile::null_or_failure));
  bodies.emplace("reinstall_service", task(&reinstall_service, &outcome_or_failure));
  bodies.emplace("repair_service", task(&repair_service, &outcome_or_failure));
  bodies.emplace("continue_with_sidecar", task(&continue_with_sidecar, &profile::null_or_failure));
  bodies.emplace(
      "take_service_fallback_notice",
      ipc::CommandBody{
          ipc::PlainBody(&take_service_fallback_notice), [](TypeRegistry& r) {
            // Declared without a failure type, since the body has no path that rejects.
            return ipc::SignatureTypes{{}, declare::nullable(r.reference_of<service::ServiceFallbackNotice>())};
          }});
}

}  // namespace cmd
