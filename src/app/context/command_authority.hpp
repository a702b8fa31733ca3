#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "error/result.hpp"

namespace app_context {

// Allow and deny entries: maps such as {"url": ...} or bare path patterns.
struct Scope {
  std::vector<boost::json::value> allow;
  std::vector<boost::json::value> deny;
};

struct GrantRecord {
  // Every grant is for the application's own content; none names a remote URL.
  bool local_origin = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scope;
};

// A command as the front end invokes it.
struct CommandCall {
  std::string_view command;
  std::string_view window;
  std::string_view webview;
  bool local_origin = true;
};

enum class CommandRoute { Dispatcher, Plugin };

using GrantTable = std::map<std::string, std::vector<GrantRecord>>;

// The resolved grants of plugin commands; read-only once built.
class CommandAuthority {
 public:
  CommandAuthority(GrantTable granted, GrantTable denied, std::map<std::uint64_t, Scope> command_scopes,
                   std::map<std::string, Scope> plugin_scopes);

  // Bare names go to the client's dispatcher, granted plugin keys to their
  // plugin; anything else fails "Command <name> not allowed by ACL".
  Result<CommandRoute> admit(const CommandCall& call) const;

  // The records of the key that admit the call; empty when none does.
  std::vector<const GrantRecord*> admitting_records(const CommandCall& call) const;

  // The scopes a plugin checks a granted call against: those its admitting
  // records name, then its plugin-wide scope.
  std::vector<const Scope*> scopes_of(const CommandCall& call) const;

  const GrantTable& granted() const { return granted_; }
  const GrantTable& denied() const { return denied_; }
  const std::map<std::uint64_t, Scope>& command_scopes() const { return command_scopes_; }
  const std::map<std::string, Scope>& plugin_scopes() const { return plugin_scopes_; }

 private:
  GrantTable granted_;
  GrantTable denied_;
  std::map<std::uint64_t, Scope> command_scopes_;
  std::map<std::string, Scope> plugin_scopes_;
};

// The command that hands channel data to the page, admitted without a grant.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

// The plugin name of a "plugin:<name>|<command>" key, or nothing.
std::optional<std::string_view> plugin_of(std::string_view command);

}  // namespace app_context
