// save_proxy_ports: the five proxy ports of the settings page, saved and run.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/listener/listener_payloads.hpp"
#include "feat/listener/proxy_ports.hpp"
#include "ipc/builtin_types.hpp"

namespace cmd {
namespace {

// Rejects in two forms: an argument that does not decode gives its bare message, while an error
// from apply_proxy_ports is wrapped in a CommandFailure.
runtime::Task<ipc::Answer> save_proxy_ports(const ipc::CallArgs& args) {
  Result<listener::ProxyPortSettings> settings = args.value<listener::ProxyPortSettings>("settings");
  if (!settings.ok()) co_return ipc::reject_with(settings.error().message());
  Result<listener::SaveProxyPortsOutcome> saved = co_await listener::apply_proxy_ports(std::move(*settings));
  if (!saved.ok()) co_return ipc::reject_with(CommandFailure::from_error(saved.error()));
  // A port conflict arrives as a value and not as an error, so it resolves with status "conflict".
  // A caller has to read the status to know whether the ports were saved.
  co_return ipc::resolve_json(listener_payloads::save_outcome_json(*saved));
}

}  // namespace

void add_save_proxy_ports(BodyMap& bodies) {
  bodies.emplace("save_proxy_ports",
                 ipc::CommandBody{ipc::TaskBody(&save_proxy_ports), [](declare::TypeRegistry& r) {
                                    // The body resolves with ready-made JSON, so this declared
                                    // type matches it only as long as SaveOutcomeType and
                                    // save_outcome_json agree.
                                    return ipc::SignatureTypes{
                                        {r.reference_of<listener::ProxyPortSettings>()},
                                        ipc::result_or_failure(
                                            r, r.reference_of<listener_payloads::SaveOutcomeType>())};
                                  }});
}

}  // namespace cmd
