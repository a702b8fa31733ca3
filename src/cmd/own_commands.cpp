/*
 * Answers small commands that take no arguments: queries for a port, the host name and the
 * interfaces, a request for a provider sync, and pending notices. Each body is a plain function
 * that returns its Answer; plain() joins it to a function that declares its result, and
 * add_own_bodies enters the pair under the command's name. The two queries that can fail reject
 * with a CommandFailure and are declared through result_or_failure, while the others only resolve
 * and declare the bare type. A body that gains an error path needs its declaration changed too.
 */
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/network.hpp"
#include "core/runstate/running_mode.hpp"
#include "core/service/notice_slots.hpp"
#include "core/service/link/provider_sync.hpp"
#include "enhance/discarded_keys_notice.hpp"
#include "enhance/dns_sync.hpp"
#include "ipc/builtin_types.hpp"
#include "platform/network_info.hpp"
#include "startup/local_server.hpp"

namespace cmd {
namespace {

using declare::DataType;
using declare::TypeRegistry;
using ipc::Answer;
using ipc::CallArgs;

// A plain body without arguments and its declared result.
ipc::CommandBody plain(Answer (*run)(), DataType (*result)(TypeRegistry&)) {
  // Both lambdas capture the function pointers by value, so the stored command needs nothing from
  // this call once it returns. Lambdas passed to plain() must be without captures, as only those
  // convert to function pointers.
  return ipc::CommandBody{ipc::PlainBody([run](const CallArgs&) { return run(); }), [result](TypeRegistry& r) {
                            return ipc::SignatureTypes{{}, result(r)};
                          }};
}

DataType no_result(TypeRegistry&) { return declare::unit(); }
DataType flag(TypeRegistry&) { return declare::primitive(declare::Primitive::Bool); }
DataType optional_text(TypeRegistry& r) { return declare::nullable(ipc::text_of(r)); }

Answer embedded_server_port() {
  auto port = server::embedded_server_port();
  if (!port.ok()) return ipc::reject_with(CommandFailure::from_general_error(port.error()));
  return ipc::resolve_with(*port);
}

Answer network_interfaces() { return ipc::resolve_with(platform::interface_names()); }

// host_name_text makes the platform's bytes valid UTF-8 before they go into the answer.
Answer system_hostname() { return ipc::resolve_with(host_name_text(platform::physical_dns_host_name())); }

Answer interfaces_info() {
  auto info = network_interfaces_info();
  if (!info.ok()) return ipc::reject_with(CommandFailure::from_general_error(info.error()));
  return ipc::resolve_with(*info);
}

// Requests a sync only in service mode; in another mode it does nothing and resolves all the same.
// A null answer therefore does not tell the caller that a sync took place.
Answer sync_runtime_providers() {
  if (runstate::running_mode() == runstate::RunningMode::Service) {
    service::request_provider_sync(std::chrono::seconds(2));
  }
  return ipc::resolve_null();
}

Answer take_dns_override() { return ipc::resolve_with(dns::take_dns_override_notice()); }
Answer take_service_repair() { return ipc::resolve_with(service::take_service_repair_notice()); }
Answer take_service_owner() { return ipc::resolve_with(service::take_service_owner_notice()); }
Answer take_discarded_keys() { return ipc::resolve_with(enhance::DiscardedKeysNotice::global().take_pending()); }

}  // namespace

void add_own_bodies(BodyMap& bodies) {
  bodies.emplace("get_embedded_server_port", plain(&embedded_server_port, [](TypeRegistry& r) {
                   return ipc::result_or_failure(r, declare::primitive(declare::Primitive::U16));
                 }));
  bodies.emplace("get_network_interfaces",
                 plain(&network_interfaces, [](TypeRegistry& r) { return declare::list(ipc::text_of(r)); }));
  // ipc::text_of already has the form of a result function, so its address is passed without a
  // lambda.
  bodies.emplace("get_system_hostname", plain(&system_hostname, &ipc::text_of));
  bodies.emplace("sync_runtime_providers", plain(&sync_runtime_providers, &no_result));
  bodies.emplace("take_dns_override_notice", plain(&take_dns_override, &flag));
  bodies.emplace("take_service_repair_notice", plain(&take_service_repair, &flag));
  // This notice and the next are nullable texts, so the front end has to expect null, while the
  // two above are plain bools.
  bodies.emplace("take_service_owner_notice", plain(&take_service_owner, &optional_text));
  bodies.emplace("take_discarded_keys_notice", plain(&take_discarded_keys, &optional_text));
  bodies.emplace("get_network_interfaces_info", plain(&interfaces_info, [](TypeRegistry& r) {
                   return ipc::result_or_failure(r, declare::list(r.reference_of<ipc::NetworkInterfaceView>()));
                 }));
}

}  // namespace cmd
