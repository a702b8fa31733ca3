/*
 * Takes the messages of pages, decides who handles each call, and sends answers and events back. A
 * call is parsed, put to the command authority, and then goes to the router, to the bridge's own
 * event commands, or to a plugin body on the blocking pool. Whichever it is, the answer returns
 * through a PageResolver that carries the call's id. Pages are held weakly, so one that goes away
 * simply stops receiving. One lock guards the page list and the per-webview arrival orders, and it
 * is released before anything is posted to a page.
 */
#include "app/bridge/page_bridge.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include <boost/json.hpp>
#include <fmt/format.h>

#include "app/bridge/page_message.hpp"
#include "json/writer.hpp"
#include "logging/log.hpp"

namespace bridge {
namespace {

constexpr std::string_view kLogModule = "app_lib::bridge";
constexpr std::string_view kEventPlugin = "event";

// One call's answers, each a message tagged with the call's id. The page is
// held weakly: a page that is gone ends its channels.
class PageResolver final : public ipc::Resolver {
 public:
  PageResolver(std::string id, std::weak_ptr<PageSink> page) : id_(std::move(id)), page_(std::move(page)) {}

  void resolve(std::string json) override { post(result_message(id_, std::move(json))); }
  void reject(std::string json) override { post(failure_message(id_, json)); }
  // Unlike a result, a channel message to a page that is gone is reported as an error, so a sender
  // of many messages can learn that it should stop.
  Status send(std::uint32_t channel, std::string json) override {
    auto page = page_.lock();
    if (!page) return Error("the page of the channel is gone");
    page->post(channel_message(id_, channel, json));
    return Status{};
  }

 private:
  void post(std::string message) {
    if (auto page = page_.lock()) page->post(std::move(message));
  }

  std::string id_;
  std::weak_ptr<PageSink> page_;
};

std::string compact(const json::JsonValue& value) {
  std::string out;
  json::Writer(out).value(value);
  return out;
}

// Event names are the shell's: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name) {
  // Needs its own test, as all_of is true for an empty range.
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

Result<std::string> event_name_of(const json::JsonValue& args) {
  // Arguments that are no object, a missing name and a name that is no text all end in the same
  // failure. Callers may therefore treat the arguments as an object once this has succeeded.
  const auto* object = args.if_object();
  const auto* event = object ? object->if_contains("event") : nullptr;
  if (!event || !event->is_string() || !valid_event_name(event->as_string()))
    return Error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  return std::string(event->as_string());
}

// The parameters are taken by value because the coroutine goes on after the function that spawned
// it has returned. Its frame then holds the body, the request and the reply until the answer is
// in.
runtime::Task<void> run_plugin(runtime::RuntimeHandle runtime, PluginBody body,
                               std::shared_ptr<const PluginRequest> request, std::shared_ptr<ipc::ReplyOnce> reply) {
  auto job = [body, request] { return body(*request); };
  Result<std::string> answer = co_await runtime.spawn_blocking(std::move(job));
  if (answer.ok()) {
    reply->resolve(std::move(*answer));
    co_return;
  }
  reply->reject(ipc::json_text(answer.error().message()));
}

class RoutingBridge final : public PageBridge {
 public:
  explicit RoutingBridge(BridgeParts parts) : parts_(std::move(parts)) {}

  void receive(std::string_view message, const PageOrigin& origin, std::shared_ptr<PageSink> page) override {
    // Only the application's own content speaks to the client; anything
    // else a page shows (a remote frame, a navigation) is not answered.
    if (!origin.app_origin) {
      QN_LOG_DEBUG(logging::LogCategory::Frontend, "dropped a message of a page outside the application");
      return;
    }
    std::string id;
    // The id is handed out separately so that it can be known even when the rest of the call is
    // malformed. The page then gets a failure for that id; with no id there is nothing to answer
    // to, and the message is only logged.
    auto call = parse_page_call(message, &id);
    if (!call.ok()) {
      if (!id.empty()) return page->post(failure_message(id, ipc::json_text(call.error().message())));
      QN_LOG_WARN(logging::LogCategory::Frontend, "dropped a page message of {} bytes whose id cannot be read: {}",
                  message.size(), call.error().message());
      return;
    }
    // Made before the authority is asked, so a refusal also reaches the page as the call's
    // failure.
    auto resolver = std::make_shared<PageResolver>(call->id, page);
    app_context::CommandCall acl{call->command, origin.window, origin.webview, origin.app_origin};
    auto route = parts_.context->authority.admit(acl);
    if (!route.ok()) {
      resolver->reject(ipc::json_text(route.error().message()));
      return;
    }
    // Keys with the mihomo prefix look like plugin keys but are served by the router, so they
    // never reach the plugin table.
    if (*route == app_context::CommandRoute::Dispatcher || call->command.starts_with(ipc::kMihomoPrefix)) {
      parts_.router->invoke(ipc::Invocation{std::move(call->command), std::move(call->args), std::move(resolver),
                                            arrival_of(origin.webview)});
      return;
    }
    // The call moves on: the authority's view of its key would not survive it.
    std::vector<const app_context::Scope*> scopes = parts_.context->authority.scopes_of(acl);
    run_plugin_call(std::move(*call), std::move(scopes), origin, std::move(page), std::move(resolver));
  }

  void attach(std::shared_ptr<PageSink> page) override {
    std::lock_guard guard(lock_);
    // A page is listed once however often it attaches. One that sends "listen" for three events
    // attaches three times, yet still gets each event once.
    prune();
    for (const auto& known : pages_)
      if (known.lock() == page) return;
    pages_.push_back(page);
  }

  void detach(const std::shared_ptr<PageSink>& page) override {
    std::lock_guard guard(lock_);
    // Entries whose page is already gone are removed along with the one asked for.
    std::erase_if(pages_, [&](const std::weak_ptr<PageSink>& known) {
      auto held = known.lock();
      return !held || held == page;
    });
  }

  void emit(std::string_view event, std::string payload_json) override {
    const std::string message = event_message(event, payload_json);
    for (const auto& page : live_pages()) page->post(message);
  }

  void files_dropped(const std::vector<std::string>& paths) override {
    // The paths are recorded before the event goes out, so a page that reads a dropped file as
    // soon as it hears of it is already admitted.
    handed_->add_files(paths);
    boost::json::array listed;
    for (const std::string& path : paths) listed.emplace_back(path);
    emit("window://drag-drop", boost::json::serialize(boost::json::object{{"paths", std::move(listed)}}));
  }

  std::size_t attached_pages() const override { return live_pages().size(); }

 private:
  // Copies strong references under the lock and lets the caller post after it is released. Posting
  // under the lock would deadlock if a page's sink called attach or detach in turn, since the
  // mutex is not recursive.
  std::vector<std::shared_ptr<PageSink>> live_pages() const {
    std::vector<std::shared_ptr<PageSink>> out;
    std::lock_guard guard(lock_);
    for (const auto& known : pages_)
      if (auto page = known.lock()) out.push_back(std::move(page));
    return out;
  }

  // Each webview delivers its messages one by one on the shell's thread:
  // one order of arrival per webview.
  std::shared_ptr<runtime::TurnOrder> arrival_of(const std::string& webview) {
    std::lock_guard guard(lock_);
    // The first message of a webview creates its order and later ones share it, so calls from
    // "main" are ordered among themselves but not against those of another webview.
    std::shared_ptr<runtime::TurnOrder>& order = arrivals_[webview];
    if (!order) order = std::make_shared<runtime::TurnOrder>();
    return order;
  }

  void prune() {
    std::erase_if(pages_, [](const std::weak_ptr<PageSink>& known) { return known.expired(); });
  }

  void run_plugin_call(PageCall call, std::vector<const app_context::Scope*> scopes, const PageOrigin& origin,
                       std::shared_ptr<PageSink> page, std::shared_ptr<PageResolver> resolver) {
    const std::string_view plugin = app_context::plugin_of(call.command).value_or("");
    // For "plugin:clipboard-manager|read_text" this is "read_text". Without a bar, find gives npos
    // and adding 1 wraps to 0, which leaves the whole key. Both views point into call.command, so
    // that string must not be moved from while they are in use.
    const std::string_view command = std::string_view(call.command).substr(call.command.find('|') + 1);
    if (plugin == kEventPlugin) {
      // Event commands are answered at once on the receiving thread, with no trip through the
      // pool.
      auto answer = event_command(command, call.args, page);
      if (answer.ok()) return resolver->resolve(std::move(*answer));
      return resolver->reject(ipc::json_text(answer.error().message()));
    }
    auto body = parts_.plugins.find(call.command);
    // The authority may admit a key that has no body in the table; the page is then told so
    // instead of waiting for an answer.
    if (body == parts_.plugins.end())
      return resolver->reject(ipc::json_text(fmt::format("{} is not available on this platform", call.command)));
    auto request = std::make_shared<PluginRequest>(PluginRequest{
        call.command, std::string(command), std::move(call.args), origin, std::move(scopes), resolver, handed_});
    // Request and reply share one resolver, so channel messages sent by the body and its final
    // result carry the same call id.
    auto reply = std::make_shared<ipc::ReplyOnce>(call.command, resolver);
    parts_.runtime.spawn(run_plugin(parts_.runtime, body->second, std::move(request), std::move(reply)));
  }

  // The bridge's own plugin: a page that listens receives events; an emit
  // reaches every page, the sender's included.
  Result<std::string> event_command(std::string_view command, const json::JsonValue& args,
                                    const std::shared_ptr<PageSink>& page) {
    if (command == "listen") {
      QN_CHECK(event_name_of(args));
      // The event's name is checked but not kept: listening attaches the page as a whole, and it
      // then receives every event.
      attach(page);
      // fetch_add returns the value before the addition, so the first listener gets 1 and the next
      // 2.
      return std::to_string(next_listener_.fetch_add(1) + 1);
    }
    // The page stays attached, as it may have other listeners.
    if (command == "unlisten") return std::string("null");
    if (command == "emit" || command == "emit_to") {
      QN_TRY(auto event, event_name_of(args));
      const auto* payload = args.as_object().if_contains("payload");
      // An absent payload is sent as "null", so the event's message always has a payload.
      emit(event, payload ? compact(*payload) : "null");
      return std::string("null");
    }
    return Error(fmt::format("plugin:event|{} is not available on this platform", command));
  }

  BridgeParts parts_;
  // Shared with each plugin request, so a body still running sees files handed over after its call
  // began.
  std::shared_ptr<HandedPaths> handed_ = std::make_shared<HandedPaths>();
  mutable std::mutex lock_;  // guards pages_ and arrivals_
  std::vector<std::weak_ptr<PageSink>> pages_;
  std::map<std::string, std::shared_ptr<runtime::TurnOrder>> arrivals_;
  std::atomic<std::uint64_t> next_listener_{0};
};

}  // namespace

std::shared_ptr<PageBridge> make_bridge(BridgeParts parts) { return std::make_shared<RoutingBridge>(std::move(parts)); }

}  // namespace bridge
