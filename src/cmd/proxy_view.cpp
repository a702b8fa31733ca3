#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "core/notify/handle.hpp"
#include "feat/proxy_view/get_proxy_view.hpp"
#include "ipc/builtin_types.hpp"
#include "proxy-view/record.hpp"

namespace cmd {
namespace {

runtime::Task<ipc::Answer> proxy_view(const ipc::CallArgs&) {
  std::shared_ptr<const mihomo::Mihomo> client = handle::Handle::global().mihomo();
  if (!client) co_return ipc::reject_with(CommandFailure::from_general_error(Error("the core is not set up yet")));
  auto view = co_await feat::proxy_view::get_proxy_view(std::move(client));
  if (!view.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(view.error()));
  std::string text = co_await feat::proxy_view::view_text(std::move(*view));
  co_return ipc::resolve_json(std::move(text));
}

// The home page's current node card: the view along one group's chain of
// current members (none: the groups' headers alone).
runtime::Task<ipc::Answer> current_node_view(const ipc::CallArgs& args) {
  Result<std::optional<std::string>> group = args.optional<std::string>("group");
  if (!group.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(group.error()));
  std::shared_ptr<const mihomo::Mihomo> client = handle::Handle::global().mihomo();
  if (!client) co_return ipc::reject_with(CommandFailure::from_general_error(Error("the core is not set up yet")));
  auto view = co_await feat::proxy_view::get_proxy_view(std::move(client));
  if (!view.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(view.error()));
  std::string text = co_await feat::proxy_view::current_node_text(std::move(*view), group->value_or(""));
  co_return ipc::resolve_json(std::move(text));
}

}  // namespace

void add_proxy_view(BodyMap& bodies) {
  bodies.emplace(
      "get_proxy_view",
      ipc::CommandBody{
          ipc::TaskBody(&proxy_view), [](declare::TypeRegistry& r) {
            return ipc::SignatureTypes{{}, ipc::result_or_failure(r, r.reference_of<::proxy_view::ProxyViewV1>())};
          }});
  bodies.emplace("get_current_node_view",
                 ipc::CommandBody{ipc::TaskBody(&current_node_view), [](declare::TypeRegistry& r) {
                                    return ipc::SignatureTypes{
                                        {declare::nullable(ipc::text_of(r))},
                                        ipc::result_or_failure(r, r.reference_of<::proxy_view::ProxyViewV1>())};
                                  }});
}

}  // namespace cmd
