/*
 * Answers the three commands that show proxies: the whole view, the view only if it changed, and
 * the card of one group's current node. Each body reads its arguments, takes the shared core
 * client from core_client, awaits the matching feat::proxy_view function and passes on the JSON
 * text it returns. The first error on that path becomes a rejection through failed. add_proxy_view
 * registers each body beside a description of its types, which has to agree with what the body
 * reads and returns.
 */
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "core/notify/handle.hpp"
#include "declare/registry.hpp"
#include "feat/proxy_view/changed_view.hpp"
#include "feat/proxy_view/current_node_answer.hpp"
#include "feat/proxy_view/get_proxy_view.hpp"
#include "ipc/builtin_types.hpp"
#include "proxy-view/record.hpp"

namespace cmd {

// The front end's answer of get_proxy_view_if_changed and
// get_current_node_view; its JSON is written by
// feat::proxy_view::fingerprinted_answer.
struct ProxyViewIfChanged {};

}  // namespace cmd

namespace declare {

// The declared shape of the conditional answers. Nothing here compares it with the JSON text,
// which is written elsewhere, so a change to the fields of one needs the same change in the other.
template <>
struct Describe<cmd::ProxyViewIfChanged> {
  static NamedType header() {
    return NamedType{.name = "ProxyViewIfChanged", .module_path = "app_lib::cmd::proxy_view"};
  }
  static DataType build(TypeRegistry& registry) {
    // The view is nullable so that an answer can carry the fingerprint without repeating a view
    // the page already holds.
    return named_struct({field("fingerprint", ipc::text_of(registry)),
                         field("view", nullable(registry.reference_of<::proxy_view::ProxyViewV1>()))});
  }
};

}  // namespace declare

namespace cmd {
namespace {

// Every rejection in these bodies goes through here, so the front end gets a CommandFailure, the
// failure type the signatures below declare.
ipc::Answer failed(const Error& error) { return ipc::reject_with(CommandFailure::from_general_error(error)); }

// Turns a missing client into an error, so callers may dereference the pointer once the result is
// ok. The shared pointer also keeps the client alive for the caller, even if the handle lets go of
// it meanwhile.
Result<std::shared_ptr<const mihomo::Mihomo>> core_client() {
  std::shared_ptr<const mihomo::Mihomo> client = handle::Handle::global().mihomo();
  if (!client) return Error("the core is not set up yet");
  return client;
}

// Takes no arguments and always asks for the whole view. The client is moved into the call, so it
// must not be used here afterwards.
runtime::Task<ipc::Answer> proxy_view(const ipc::CallArgs&) {
  Result<std::shared_ptr<const mihomo::Mihomo>> client = core_client();
  if (!client.ok()) co_return failed(client.error());
  auto view = co_await feat::proxy_view::get_proxy_view(std::move(*client));
  if (!view.ok()) co_return failed(view.error());
  // The view becomes JSON text in a second awaited step, and that text is sent as it stands.
  std::string text = co_await feat::proxy_view::view_text(std::move(*view));
  co_return ipc::resolve_json(std::move(text));
}

// The proxies page's poll: the view again only when it differs from the one
// whose fingerprint the page names as `known`.
runtime::Task<ipc::Answer> proxy_view_if_changed(const ipc::CallArgs& args) {
  // An absent `known` is no error: it reaches the feature code as an empty optional. A value that
  // cannot be read as text is rejected before the core is involved.
  Result<std::optional<std::string>> known = args.optional<std::string>("known");
  if (!known.ok()) co_return failed(known.error());
  Result<std::shared_ptr<const mihomo::Mihomo>> client = core_client();
  if (!client.ok()) co_return failed(client.error());
  // The client is passed by reference, so the local shared pointer must stay in this coroutine
  // until the await ends.
  Result<std::string> answer = co_await feat::proxy_view::changed_view_answer(**client, std::move(*known));
  if (!answer.ok()) co_return failed(answer.error());
  co_return ipc::resolve_json(std::move(*answer));
}

// The home page's current node card: the view along one group's chain of
// current members (none: the groups' headers alone), with every member of
// the level named `open`; again only when it differs from the card whose
// fingerprint the page names as `known`.
runtime::Task<ipc::Answer> current_node_view(const ipc::CallArgs& args) {
  Result<std::optional<std::string>> group = args.optional<std::string>("group");
  if (!group.ok()) co_return failed(group.error());
  Result<std::optional<std::string>> open = args.optional<std::string>("open");
  if (!open.ok()) co_return failed(open.error());
  Result<std::optional<std::string>> known = args.optional<std::string>("known");
  if (!known.ok()) co_return failed(known.error());
  Result<std::shared_ptr<const mihomo::Mihomo>> client = core_client();
  if (!client.ok()) co_return failed(client.error());
  // An absent group or open level is passed on as an empty text, so the feature code sees no
  // difference between absent and empty. `known` keeps that difference and stays optional.
  Result<std::string> card = co_await feat::proxy_view::current_node_answer(**client, group->value_or(""),
                                                                            open->value_or(""), std::move(*known));
  if (!card.ok()) co_return failed(card.error());
  co_return ipc::resolve_json(std::move(*card));
}

}  // namespace

// The names are the keys by which registration finds the bodies, so they must match the command
// table letter for letter.
void add_proxy_view(BodyMap& bodies) {
  bodies.emplace(
      "get_proxy_view",
      ipc::CommandBody{
          ipc::TaskBody(&proxy_view), [](declare::TypeRegistry& r) {
            return ipc::SignatureTypes{{}, ipc::result_or_failure(r, r.reference_of<::proxy_view::ProxyViewV1>())};
          }});
  bodies.emplace("get_current_node_view",
                 ipc::CommandBody{ipc::TaskBody(&current_node_view), [](declare::TypeRegistry& r) {
                                    // Three nullable texts for the three optional arguments the
                                    // body reads: group, open and known.
                                    return ipc::SignatureTypes{
                                        {declare::nullable(ipc::text_of(r)), declare::nullable(ipc::text_of(r)),
                                         declare::nullable(ipc::text_of(r))},
                                        ipc::result_or_failure(r, r.reference_of<ProxyViewIfChanged>())};
                                  }});
  bodies.emplace("get_proxy_view_if_changed",
                 ipc::CommandBody{ipc::TaskBody(&proxy_view_if_changed), [](declare::TypeRegistry& r) {
                                    return ipc::SignatureTypes{
                                        {declare::nullable(ipc::text_of(r))},
                                        ipc::result_or_failure(r, r.reference_of<ProxyViewIfChanged>())};
                                  }});
}

}  // namespace cmd
