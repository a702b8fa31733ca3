/*
 * Answers four front-end queries about the core's state and its failures, and adds them to the
 * body map by command name. Two bodies run as tasks and two as plain functions, and none of them
 * reads its call arguments. Each entry pairs a body with a lambda that declares the result type. A
 * body builds its answer without looking at that declaration, so a change to one has to be made in
 * the other too.
 */
#include "cmd/bodies.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/notify/pending_failures.hpp"
#include "core/notify/sidecar_failure.hpp"
#include "core/runstate/declared_types.hpp"
#include "core/runstate/run_state.hpp"
#include "ipc/builtin_types.hpp"

namespace cmd {
namespace {

using declare::DataType;
using declare::TypeRegistry;
using ipc::Answer;
using ipc::CallArgs;

runtime::Task<Answer> runtime_state(const CallArgs&) {
  runstate::RunStateView view = co_await runstate::RunState::global().settled_view();
  // The view serialises itself to JSON text, hence resolve_json here, where the bodies that return
  // records use resolve_with.
  co_return ipc::resolve_json(view.serialize());
}

runtime::Task<Answer> list_pending_failures(const CallArgs&) {
  co_return ipc::resolve_with(notification::pending_failures());
}

Answer sidecar_failure(const CallArgs&) { return ipc::resolve_with(notification::sidecar_failure_snapshot()); }

Answer core_startup_error(const CallArgs&) {
  // Stays empty both when there is no lifecycle manager and when the manager has no failure to
  // report, so the caller cannot tell the two apart.
  std::optional<manager::CoreFailure> failure;
  if (auto lifecycle = manager::CoreLifecycleManager::global()) failure = lifecycle->core_failure();
  return ipc::resolve_json(manager::core_failure_json(failure));
}

ipc::SignatureTypes result_only(DataType result) { return ipc::SignatureTypes{{}, std::move(result)}; }

}  // namespace

void add_state_readers(BodyMap& bodies) {
  bodies.emplace("get_runtime_state", ipc::CommandBody{ipc::TaskBody(&runtime_state), [](TypeRegistry& r) {
                                                         return result_only(ipc::result_or_text(
                                                             r, r.reference_of<runstate::RunStateView>()));
                                                       }});
  bodies.emplace("get_pending_failures",
                 ipc::CommandBody{ipc::TaskBody(&list_pending_failures), [](TypeRegistry& r) {
                                    return result_only(declare::list(r.reference_of<notification::PendingFailure>()));
                                  }});
  bodies.emplace("get_sidecar_failure",
                 ipc::CommandBody{ipc::PlainBody(&sidecar_failure), [](TypeRegistry& r) {
                                    return result_only(r.reference_of<notification::SidecarFailureSnapshot>());
                                  }});
  bodies.emplace("get_core_startup_error",
                 ipc::CommandBody{ipc::PlainBody(&core_startup_error), [](TypeRegistry& r) {
                                    // Nullable, because core_startup_error also answers when there
                                    // is no failure.
                                    return result_only(declare::nullable(r.reference_of<manager::CoreFailure>()));
                                  }});
}

}  // namespace cmd
