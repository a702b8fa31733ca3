// probe_listener: whether the front end's listener address can be claimed,
// probed on a blocking thread.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/listener/listener_payloads.hpp"
#include "core/listener/probe_request.hpp"
#include "ipc/builtin_types.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/runtime_handle.hpp"

namespace cmd {
namespace {

// Turns an exception from the blocking job into nullopt, which the caller answers with a failure,
// while a cancellation goes on up as an exception.
runtime::Task<std::optional<listener::ListenerProbeOutcome>> probe_on_blocking_thread(listener::ListenerProbe request) {
  // The lambda owns the request, so the job on the other thread holds no reference into this
  // coroutine's frame.
  auto probe = [request = std::move(request)] { return listener::probe_request(request); };
  try {
    co_return co_await runtime::spawn_blocking(std::move(probe));
  } catch (...) {
    // Has to stay inside the handler, where the exception is still the current one. When it
    // returns, the exception was no cancellation and control falls through to nullopt.
    runtime::rethrow_if_cancellation();
  }
  co_return std::nullopt;
}

runtime::Task<ipc::Answer> probe_listener(const ipc::CallArgs& args) {
  Result<listener::ListenerProbe> request = args.value<listener::ListenerProbe>("request");
  if (!request.ok()) co_return ipc::reject_with(request.error().message());
  std::optional<listener::ListenerProbeOutcome> outcome = co_await probe_on_blocking_thread(std::move(*request));
  if (!outcome) co_return ipc::reject_with(CommandFailure::from_display("listener probe task failed"));
  // A conflict or an invalid address is still a resolved answer, told apart by its status.
  // Rejection is kept for an argument that does not decode and for a failed task.
  co_return ipc::resolve_json(listener_payloads::probe_outcome_json(*outcome));
}

}  // namespace

void add_probe_listener(BodyMap& bodies) {
  bodies.emplace(
      "probe_listener",
      ipc::CommandBody{ipc::TaskBody(&probe_listener), [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{
                             {r.reference_of<listener::ListenerProbe>()},
                             ipc::result_or_failure(r, r.reference_of<listener_payloads::ProbeOutcomeType>())};
                       }});
}

}  // namespace cmd
