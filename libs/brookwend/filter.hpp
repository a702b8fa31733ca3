#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brookwend/env_filter.hpp"
#include "brookwend/level.hpp"

namespace brookwend::filter {

// The environment variable read once at start-up: one level name, or a
// comma-separated list of target=level directives.
inline constexpr std::string_view kEnvVar = "QUENOR_LOG";

// Targets under which libraries beside the client log. The core-control
// plugin's target is its module path; it always logs at the default level.
inline constexpr std::string_view kCoreControlTarget = "mihomo_control";
inline constexpr std::string_view kWebviewTarget = "webview";
inline constexpr std::string_view kWebsocketStreamTarget = "websocket_stream";
inline constexpr std::string_view kWebsocketTarget = "websocket";
inline constexpr std::string_view kShellTarget = "shell";

struct Directive {
  std::string target;
  FilterLevel level = FilterLevel::Trace;
  // The level text as written when it names no level.
  std::optional<std::string> raw_level;
};

using Directives = std::shared_ptr<const std::vector<Directive>>;

// The environment value when it is one level name (blanks around allowed).
std::optional<FilterLevel> bare_level(std::optional<std::string_view> env_value);

std::vector<Directive> parse_directives(std::optional<std::string_view> env_value);

bool is_quiet_target(std::string_view target);

// The string handed to the target filter: the user's directives for targets
// that are not quiet, the default level, then the forced quiet entries.
std::string directive_string(FilterLevel default_level, const std::vector<Directive>& directives);

// Never fails: directives the filter refuses are reported on standard error
// and dropped together, keeping the default and the forced entries.
EnvFilter build_filter(FilterLevel default_level, const std::vector<Directive>& directives);

// The environment value, or nothing when unset.
std::optional<std::string> read_env();

}  // namespace brookwend::filter
