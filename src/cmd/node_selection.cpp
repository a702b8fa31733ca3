// switch_proxy_node and record_selected_node: a group's node chosen in the
// running core and remembered with the current profile, or only remembered.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "config/profiles/selection_restore.hpp"
#include "feat/profile/switch_node.hpp"
#include "ipc/builtin_types.hpp"

namespace cmd {
namespace {

// Neither command has a value to give back, so success becomes null and an error becomes a
// CommandFailure of the general kind.
ipc::Answer null_or_detail(const Status& status) {
  if (!status.ok()) return ipc::reject_with(CommandFailure::from_general_error(status.error()));
  return ipc::resolve_null();
}

// Decodes groupName, proxyName and unfix in that order. The first bad one ends the call with its
// bare message, before any switch is attempted.
runtime::Task<ipc::Answer> switch_proxy_node(const ipc::CallArgs& args) {
  Result<std::string> group = args.value<std::string>("groupName");
  if (!group.ok()) co_return ipc::reject_with(group.error().message());
  Result<std::string> node = args.value<std::string>("proxyName");
  if (!node.ok()) co_return ipc::reject_with(node.error().message());
  Result<bool> unfix = args.value<bool>("unfix");
  if (!unfix.ok()) co_return ipc::reject_with(unfix.error().message());
  // The strings live in this coroutine's frame until the awaited call ends, so they stay valid
  // even if the callee takes them by reference.
  co_return null_or_detail(co_await feat::profile::switch_proxy_node(*group, *node, *unfix));
}

// Reads the node from "node", while switch_proxy_node reads it from "proxyName", so the front end
// has to send each command its own key.
runtime::Task<ipc::Answer> record_selected_node(const ipc::CallArgs& args) {
  Result<std::string> group = args.value<std::string>("groupName");
  if (!group.ok()) co_return ipc::reject_with(group.error().message());
  Result<std::string> node = args.value<std::string>("node");
  if (!node.ok()) co_return ipc::reject_with(node.error().message());
  co_return null_or_detail(co_await profiles::record_node_selection(*group, *node));
}

}  // namespace

void add_node_selection(BodyMap& bodies) {
  bodies.emplace(
      "record_selected_node",
      ipc::CommandBody{
          ipc::TaskBody(&record_selected_node), [](declare::TypeRegistry& r) {
            return ipc::SignatureTypes{{ipc::text_of(r), ipc::text_of(r)}, ipc::result_or_failure(r, declare::unit())};
          }});
  bodies.emplace("switch_proxy_node",
                 ipc::CommandBody{ipc::TaskBody(&switch_proxy_node), [](declare::TypeRegistry& r) {
                                    // Text, text and bool stand for groupName, proxyName and
                                    // unfix. The list carries no names, so a change in the
                                    // arguments that the body reads must be carried over here by
                                    // hand.
                                    return ipc::SignatureTypes{
                                        {ipc::text_of(r), ipc::text_of(r), declare::shape_of<bool>(r)},
                                        ipc::result_or_failure(r, declare::unit())};
                                  }});
}

}  // namespace cmd
