// The streaming-check commands: the pending list, the check of every
// service with each result sent on the caller's channel as it ends, and the
// check of one service by its display name.
#include "cmd/media_unlock_checker.hpp"

#include <fmt/format.h>

#include "cmd/bodies.hpp"
#include "config/mixed_port.hpp"
#include "ipc/builtin_types.hpp"
#include "json/decode.hpp"
#include "media_unlock/lib.hpp"
#include "platform/trusted_roots.hpp"

namespace media_unlock_checker {

runtime::Task<Result<std::shared_ptr<const media_unlock::CheckClient>>> build_check_client(
    media_unlock::ServiceHosts hosts) {
  const std::uint16_t port = co_await mixed_port::runtime_mixed_port();
  media_unlock::CheckClient::Settings settings;
  settings.proxy = fmt::format("http://127.0.0.1:{}", port);
  settings.user_agent = std::string(kCheckUserAgent);
  // When the platform gives no roots file the setting keeps its default; the system store flag
  // below is set in either case.
  if (auto roots = platform::trusted_roots_file()) settings.roots_file = roots->string();
  settings.import_system_store = platform::kImportSystemStore;
  settings.hosts = std::move(hosts);
  auto client = media_unlock::CheckClient::build(std::move(settings));
  if (client.ok()) co_return std::move(client).value();
  const media_unlock::BuildFailure* failure = client.error().find<media_unlock::BuildFailure>();
  // Only an error that carries BuildFailure::Proxy gets the proxy wording. One that carries
  // another BuildFailure, or none at all, falls through to the HTTP client wording, and both
  // append the underlying message.
  if (failure && *failure == media_unlock::BuildFailure::Proxy) {
    co_return Error(fmt::format("创建代理失败: {}", client.error().message()));
  }
  co_return Error(fmt::format("创建HTTP客户端失败: {}", client.error().message()));
}

}  // namespace media_unlock_checker

namespace cmd {
namespace {

using media_unlock::UnlockItem;

// The service table the shell manages for the commands, else the services'
// own hosts.
media_unlock::ServiceHosts service_hosts(const ipc::CallArgs& args) {
  auto managed = args.state<media_unlock::ServiceHosts>("service_hosts");
  // The first dereference opens the Result and the second the handle it holds. The table is
  // copied, so the client gets hosts of its own.
  return managed.ok() ? **managed : media_unlock::ServiceHosts{};
}

ipc::Answer get_unlock_items(const ipc::CallArgs&) { return ipc::resolve_with(media_unlock::default_unlock_items()); }

// The channel is read first, so a call without a usable one is refused before the port is looked
// up or a client is built.
runtime::Task<ipc::Answer> check_media_unlock(const ipc::CallArgs& args) {
  Result<mihomo::MessageChannel> channel = args.channel("onComplete");
  if (!channel.ok()) co_return ipc::reject_with(channel.error().message());
  auto client = co_await media_unlock_checker::build_check_client(service_hosts(args));
  if (!client.ok()) co_return ipc::reject_with(client.error().message());
  // A channel the front end dropped only loses its messages; the list
  // still carries every item.
  mihomo::MessageChannel send = std::move(channel).value();
  // Sends each item as JSON text. The lambda holds its own copy of the channel, so a copy of the
  // callback does not depend on this coroutine's frame.
  auto on_item = [send](const UnlockItem& item) { (void)send(json::to_text(item)); };
  std::vector<UnlockItem> items = co_await media_unlock::run_all_checks(std::move(client).value(), on_item);
  co_return ipc::resolve_with(items);
}

// Decoding the name, building the client and running the check can each fail, and each failure is
// rejected as bare message text. The signature therefore uses result_or_text and not
// result_or_failure.
runtime::Task<ipc::Answer> check_media_unlock_item(const ipc::CallArgs& args) {
  Result<std::string> name = args.value<std::string>("name");
  if (!name.ok()) co_return ipc::reject_with(name.error().message());
  auto client = co_await media_unlock_checker::build_check_client(service_hosts(args));
  if (!client.ok()) co_return ipc::reject_with(client.error().message());
  Result<UnlockItem> item =
      co_await media_unlock::check_service_by_name(std::move(client).value(), std::move(name).value());
  if (!item.ok()) co_return ipc::reject_with(item.error().message());
  co_return ipc::resolve_with(*item);
}

// Shared by get_unlock_items and check_media_unlock, so that both declare the same list.
declare::DataType item_list(declare::TypeRegistry& r) { return declare::shape_of<std::vector<UnlockItem>>(r); }

}  // namespace

void add_media_unlock_checker(BodyMap& bodies) {
  // Declared without an error side, because get_unlock_items has no path that rejects.
  bodies.emplace("get_unlock_items", ipc::CommandBody{ipc::PlainBody(&get_unlock_items), [](declare::TypeRegistry& r) {
                                                        return ipc::SignatureTypes{{}, item_list(r)};
                                                      }});
  bodies.emplace("check_media_unlock",
                 ipc::CommandBody{ipc::TaskBody(&check_media_unlock), [](declare::TypeRegistry& r) {
                                    // The channel is declared with the type of the items it
                                    // carries, which has to match what on_item sends.
                                    return ipc::SignatureTypes{{declare::channel_of(r, r.reference_of<UnlockItem>())},
                                                               ipc::result_or_text(r, item_list(r))};
                                  }});
  bodies.emplace(
      "check_media_unlock_item",
      ipc::CommandBody{
          ipc::TaskBody(&check_media_unlock_item), [](declare::TypeRegistry& r) {
            return ipc::SignatureTypes{{ipc::text_of(r)}, ipc::result_or_text(r, r.reference_of<UnlockItem>())};
          }});
}

}  // namespace cmd
