/*
 * Decides whether a front-end command may run and which side handles it. admit is the gate: bare
 * names from local content go to the dispatcher, while plugin keys must escape the denied table
 * and then match a granted record. scopes_of looks at grants alone, so it is meaningful only for a
 * call that admit has let through.
 */
#include "app/context/command_authority.hpp"

#include <algorithm>

#include "app/context/glob.hpp"

namespace app_context {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  // Text mode lets "*" span any characters of a label; an empty pattern list matches nothing.
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return glob_match(pattern, label, GlobMode::Text); });
}

bool admits(const GrantRecord& record, const CommandCall& call) {
  if (record.local_origin != call.local_origin) return false;
  // A match on either the window or the webview is enough, so a record with no webviews can still
  // admit through its window.
  return any_matches(record.windows, call.window) || any_matches(record.webviews, call.webview);
}

Error not_allowed(std::string_view command) { return Error("Command " + std::string(command) + " not allowed by ACL"); }

}  // namespace

// "plugin:fs|open" gives "fs", and a key without the bar gives nothing. The result is a view into
// command and must not outlive it.
std::optional<std::string_view> plugin_of(std::string_view command) {
  if (!command.starts_with(kPluginPrefix)) return std::nullopt;
  std::string_view rest = command.substr(kPluginPrefix.size());
  std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return rest.substr(0, bar);
}

CommandAuthority::CommandAuthority(GrantTable granted, GrantTable denied, std::map<std::uint64_t, Scope> command_scopes,
                                   std::map<std::string, Scope> plugin_scopes)
    : granted_(std::move(granted)),
      denied_(std::move(denied)),
      command_scopes_(std::move(command_scopes)),
      plugin_scopes_(std::move(plugin_scopes)) {}

std::vector<const GrantRecord*> CommandAuthority::admitting_records(const CommandCall& call) const {
  std::vector<const GrantRecord*> out;
  auto found = granted_.find(std::string(call.command));
  if (found == granted_.end()) return out;
  for (const GrantRecord& record : found->second)
    if (admits(record, call)) out.push_back(&record);
  // The pointers refer into granted_, so they are valid only as long as this object.
  return out;
}

Result<CommandRoute> CommandAuthority::admit(const CommandCall& call) const {
  if (!call.command.starts_with(kPluginPrefix)) {
    if (!call.local_origin) return not_allowed(call.command);
    return CommandRoute::Dispatcher;
  }
  // This exception comes before both tables, so neither a grant nor a denial affects the local
  // channel fetch.
  if (call.command == kChannelFetchCommand && call.local_origin) return CommandRoute::Plugin;
  if (!plugin_of(call.command)) return not_allowed(call.command);
  // Denials are tested first, so one matching denied record outweighs any number of grants.
  if (auto denied = denied_.find(std::string(call.command)); denied != denied_.end()) {
    for (const GrantRecord& record : denied->second)
      if (admits(record, call)) return not_allowed(call.command);
  }
  if (admitting_records(call).empty()) return not_allowed(call.command);
  return CommandRoute::Plugin;
}

std::vector<const Scope*> CommandAuthority::scopes_of(const CommandCall& call) const {
  std::vector<const Scope*> out;
  for (const GrantRecord* record : admitting_records(call)) {
    // Records without a scope add nothing, and an id absent from command_scopes_ is passed over.
    // Two records naming the same id list that scope twice.
    if (!record->scope) continue;
    if (auto scope = command_scopes_.find(*record->scope); scope != command_scopes_.end())
      out.push_back(&scope->second);
  }
  if (auto plugin = plugin_of(call.command)) {
    if (auto scope = plugin_scopes_.find(std::string(*plugin)); scope != plugin_scopes_.end())
      out.push_back(&scope->second);
  }
  return out;
}

}  // namespace app_context
