#include "mihomo-control/client/commands.hpp"

#include <array>

#include <fmt/format.h>

#include "brookwend/filter.hpp"
#include "brookwend/span.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/stream_messages.hpp"
#include "mihomo-control/models/json.hpp"
#include "platform/process_memory.hpp"
#include "runtime/async_handler.hpp"
#include "runtime/runtime_handle.hpp"

namespace mihomo {
namespace {

using runtime::Task;
constexpr std::string_view kLogModule = "mihomo_control::commands";
constexpr auto kTarget = brookwend::filter::kCoreControlTarget;

using MihomoRef = std::shared_ptr<Mihomo>;
using AsyncBody = Task<CommandReply> (*)(MihomoRef, const ArgReader&);
using SyncBody = CommandReply (*)(Mihomo&, const ArgReader&);

struct Command {
  std::string_view name;
  SyncBody sync = nullptr;
  AsyncBody async = nullptr;
};

constexpr std::string_view kNull = "null";

// The display text travels as the refusal.
Error refusal(const Error& error) { return Error(error.message()); }

template <class T>
CommandReply record_reply(const Result<T>& result) {
  if (!result.ok()) return refusal(result.error());
  return reply_json_text(*result);
}

CommandReply text_reply(Result<RulesText> result) {
  if (!result.ok()) return refusal(result.error());
  return std::move(result->text);
}

CommandReply null_reply(const Status& status) {
  if (!status.ok()) return refusal(status.error());
  return std::string(kNull);
}

CommandReply id_reply(const Result<StreamId>& id) {
  if (!id.ok()) return refusal(id.error());
  return fmt::format("\"{}\"", id->to_text());
}

// The debug form of the remembered node: None, or Some("name") with escapes.
std::string fixed_debug(const std::optional<std::string>& fixed) {
  if (!fixed) return "None";
  return fmt::format("Some({:?})", *fixed);
}

Task<CommandReply> delay_group(MihomoRef m, const ArgReader& args) {
  QN_CO_TRY(auto a, DelayGroupArgs::decode(args));
  std::optional<std::string> fixed;
  if (a.keep_fixed) {
    auto group = co_await m->get_group_by_name(a.group_name);
    if (!group.ok()) co_return refusal(group.error());
    fixed = group->fixed;
  }
  QN_LOG_TARGET(logging::Level::Debug, kTarget, "delay group, fixed: {}", fixed_debug(fixed));
  auto delays = co_await m->delay_group(a.group_name, a.test_url, a.timeout);
  if (!delays.ok()) {
    // The core drops the pin before it tests, so a failed test puts it back
    // too; the reply stays the test's failure.
    if (fixed && !fixed->empty()) {
      auto restored = co_await m->select_node_for_group(a.group_name, *fixed);
      if (!restored.ok()) {
        QN_LOG_TARGET(logging::Level::Warn, kTarget, "delay group, failed to restore fixed node: {}",
                      restored.error().message());
      }
    }
    co_return refusal(delays.error());
  }
  if (fixed && !fixed->empty()) {
    auto selected = co_await m->select_node_for_group(a.group_name, *fixed);
    if (!selected.ok()) co_return refusal(selected.error());
  }
  co_return json::to_text(*delays);
}

Task<CommandReply> open_stream(MihomoRef m, const ArgReader& args, std::string path, TextConversion conversion) {
  QN_CO_TRY(auto a, StreamArgs::decode(args));
  co_return id_reply(co_await m->open_stream(std::move(path), {}, std::move(a.on_message), conversion));
}

std::string level_query(LogLevel level) {
  switch (level) {
    case LogLevel::DEBUG:
      return "debug";
    case LogLevel::INFO:
      return "info";
    case LogLevel::WARNING:
      return "warning";
    case LogLevel::ERROR:
      return "error";
    case LogLevel::SILENT:
      return "silent";
  }
  return "info";
}

Task<CommandReply> ws_logs(MihomoRef m, const ArgReader& args) {
  QN_CO_TRY(auto a, LogStreamArgs::decode(args));
  QueryPairs query{{"level", level_query(a.level)}};
  co_return id_reply(co_await m->open_stream("/logs", std::move(query), std::move(a.on_message), to_json_text));
}

// The family, in the dispatcher's order.
const Command kCommands[] = {
    {"update_controller",
     [](Mihomo& m, const ArgReader& args) -> CommandReply {
       QN_TRY(auto a, UpdateControllerArgs::decode(args));
       m.update_external_host(a.host);
       m.update_external_port(a.port);
       return std::string(kNull);
     }},
    {"update_secret",
     [](Mihomo& m, const ArgReader& args) -> CommandReply {
       QN_TRY(auto a, UpdateSecretArgs::decode(args));
       m.update_secret(a.secret);
       return std::string(kNull);
     }},
    {"get_version", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> { co_return record_reply(co_await m->get_version()); }},
    {"flush_fakeip", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> { co_return null_reply(co_await m->flush_fakeip()); }},
    {"flush_dns", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> { co_return null_reply(co_await m->flush_dns()); }},
    {"get_connections", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> {
       co_return record_reply(co_await m->get_connections());
     }},
    {"close_all_connections", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> {
       co_return null_reply(co_await m->close_all_connections());
     }},
    {"close_connection", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, ConnectionIdArgs::decode(args));
       co_return null_reply(co_await m->close_connection(a.connection_id));
     }},
    {"get_groups", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> { co_return record_reply(co_await m->get_groups()); }},
    {"get_group_by_name", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, GroupNameArgs::decode(args));
       co_return record_reply(co_await m->get_group_by_name(a.group_name));
     }},
    {"delay_group", nullptr, delay_group},
    {"get_proxy_providers", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> {
       co_return record_reply(co_await m->get_proxy_providers());
     }},
    {"get_proxy_provider_by_name", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, ProviderNameArgs::decode(args));
       co_return record_reply(co_await m->get_proxy_provider_by_name(a.provider_name));
     }},
    {"update_proxy_provider", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, ProviderNameArgs::decode(args));
       co_return null_reply(co_await m->update_proxy_provider(a.provider_name));
     }},
    {"healthcheck_proxy_provider", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, ProviderNameArgs::decode(args));
       co_return null_reply(co_await m->healthcheck_proxy_provider(a.provider_name));
     }},
    {"healthcheck_node_in_provider", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, HealthcheckNodeArgs::decode(args));
       co_return record_reply(
           co_await m->healthcheck_node_in_provider(a.provider_name, a.proxy_name, a.test_url, a.timeout));
     }},
    {"get_proxies", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> { co_return record_reply(co_await m->get_proxies()); }},
    {"get_proxy_by_name", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, ProxyNameArgs::decode(args));
       co_return record_reply(co_await m->get_proxy_by_name(a.proxy_name));
     }},
    {"select_node_for_group", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, SelectNodeArgs::decode(args));
       co_return null_reply(co_await m->select_node_for_group(a.group_name, a.node));
     }},
    {"unfixed_proxy", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, GroupNameArgs::decode(args));
       co_return null_reply(co_await m->unfixed_proxy(a.group_name));
     }},
    {"delay_proxy_by_name", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, DelayProxyArgs::decode(args));
       co_return record_reply(co_await m->delay_proxy_by_name(a.proxy_name, a.test_url, a.timeout));
     }},
    {"get_rules", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> {
       Result<RulesText> rules = co_await m->get_rules_text();
       // Each of a large configuration's hundreds of thousands of rules was
       // read into a record and freed; the heap would keep their pages, and
       // the reading's code would stay in the working set.
       co_await runtime::spawn_blocking([] {
         platform::release_free_heap();
         platform::trim_working_set();
       });
       co_return text_reply(std::move(rules));
     }},
    {"get_rule_providers", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> {
       co_return record_reply(co_await m->get_rule_providers());
     }},
    {"update_rule_provider", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, ProviderNameArgs::decode(args));
       co_return null_reply(co_await m->update_rule_provider(a.provider_name));
     }},
    {"get_base_config", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> {
       co_return record_reply(co_await m->get_base_config());
     }},
    {"reload_config", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, ReloadConfigArgs::decode(args));
       co_return null_reply(co_await m->reload_config(a.force, a.config_path));
     }},
    {"patch_base_config", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, PatchBaseConfigArgs::decode(args));
       co_return null_reply(co_await m->patch_base_config(std::move(a.data)));
     }},
    {"update_geo", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> { co_return null_reply(co_await m->update_geo()); }},
    {"restart", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> { co_return null_reply(co_await m->restart()); }},
    {"upgrade_core", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, UpgradeCoreArgs::decode(args));
       co_return null_reply(co_await m->upgrade_core(a.channel, a.force));
     }},
    {"upgrade_ui", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> { co_return null_reply(co_await m->upgrade_ui()); }},
    {"upgrade_geo", nullptr,
     [](MihomoRef m, const ArgReader&) -> Task<CommandReply> { co_return null_reply(co_await m->upgrade_geo()); }},
    {"ws_traffic", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       return open_stream(std::move(m), args, "/traffic", to_json_text);
     }},
    {"ws_memory", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       return open_stream(std::move(m), args, "/memory", to_json_text);
     }},
    {"ws_connections", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       return open_stream(std::move(m), args, "/connections", to_json_text);
     }},
    {"ws_connections_count", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       return open_stream(std::move(m), args, "/connections", count_connections_text);
     }},
    {"ws_logs", nullptr, ws_logs},
    {"ws_disconnect", nullptr,
     [](MihomoRef m, const ArgReader& args) -> Task<CommandReply> {
       QN_CO_TRY(auto a, DisconnectArgs::decode(args));
       co_return null_reply(co_await m->disconnect(a.id, a.force_timeout));
     }},
    {"clear_all_ws_connections",
     [](Mihomo& m, const ArgReader&) -> CommandReply {
       m.clear_all_ws_connections();
       return std::string(kNull);
     }},
};

const std::array<std::string_view, 39> kNames = [] {
  std::array<std::string_view, 39> names{};
  static_assert(std::size(kCommands) == 39);
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kCommands[i].name;
  return names;
}();

Error not_set_up(std::string_view command) {
  return Error(fmt::format("the core-control client is not set up for command `{}` (state)", command));
}

void run_sync(const Command& command, const MihomoRef& state, Invocation& call) {
  brookwend::Span run("ipc::request::run", kTarget, logging::Level::Debug);
  if (!state) return call.resolve(not_set_up(call.command));
  ArgReader args(call.command, call.body, call.channels);
  call.resolve(command.sync(*state, args));
}

void run_async(const Command& command, MihomoRef state, Invocation call) {
  async_handler::spawn(
      [body = command.async, state = std::move(state), call = std::move(call)]() mutable -> Task<void> {
        brookwend::Span run("ipc::request::run", kTarget, logging::Level::Debug);
        if (!state) {
          call.resolve(not_set_up(call.command));
          co_return;
        }
        ArgReader args(call.command, call.body, call.channels);
        call.resolve(co_await body(state, args));
      });
}

}  // namespace

std::span<const std::string_view> command_names() { return kNames; }

bool invoke_handler(std::shared_ptr<Mihomo> state, Invocation invocation) {
  for (const Command& command : kCommands) {
    if (command.name != invocation.command) continue;
    { brookwend::Span handler("ipc::request::handler", kTarget, logging::Level::Debug); }
    if (command.sync) {
      run_sync(command, state, invocation);
    } else {
      run_async(command, std::move(state), std::move(invocation));
    }
    return true;
  }
  return false;
}

}  // namespace mihomo
