/*
 * Turns the environment value and a default level into an EnvFilter. parse_directives() splits the
 * value into targets and levels, directive_string() writes them out again with the fixed entries
 * behind them, and build_filter() has EnvFilter parse that text strictly.
 */
#include "brookwend/filter.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "brookwend/text.hpp"

namespace brookwend::filter {

namespace {

// In the order they are tested; the directive string writes them 2, 3, 4, 5, 1.
constexpr std::array<std::string_view, 5> kQuietTargets{kCoreControlTarget, kWebviewTarget, kWebsocketStreamTarget,
                                                        kWebsocketTarget, kShellTarget};

// "0" to "5", with a leading "+" and leading zeros allowed.
std::optional<FilterLevel> numeric_level(std::string_view text) {
  // One sign is dropped: "+03" reads as 3, while "+" and "++3" give nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Stopping here also keeps a long run of digits from overflowing.
    if (value > 5) return std::nullopt;
  }
  return static_cast<FilterLevel>(value);
}

Directive directive_from(std::string_view target, std::string_view level_text) {
  Directive d{std::string(target), FilterLevel::Trace, std::nullopt};
  // An empty level, as in "net=", leaves the target at Trace.
  if (level_text.empty()) return d;
  if (auto n = numeric_level(level_text)) {
    d.level = *n;
    return d;
  }
  if (auto named = level_from_name(level_text)) {
    d.level = *named;
    return d;
  }
  // directive_string() writes this text unchanged, so the strict parser refuses the whole string.
  d.raw_level = std::string(level_text);
  return d;
}

void report_invalid(const Error& error) {
  std::string line = fmt::format("brookwend: ignoring invalid {} directives: {}\n", kEnvVar, error.chain());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::optional<FilterLevel> bare_level(std::optional<std::string_view> env_value) {
  if (!env_value) return std::nullopt;
  std::string_view text = trim_unicode_space(*env_value);
  if (text.empty() || text.find_first_of(",=") != std::string_view::npos) return std::nullopt;
  return level_from_name(text);
}

std::vector<Directive> parse_directives(std::optional<std::string_view> env_value) {
  std::vector<Directive> out;
  if (!env_value) return out;
  std::string_view rest = *env_value;
  while (true) {
    std::size_t comma = rest.find(',');
    std::string_view piece = trim_unicode_space(rest.substr(0, comma));
    std::size_t eq = piece.find('=');
    // A bare level in a list is dropped: "debug,net=info" yields only the entry for net.
    if (!piece.empty() && eq != std::string_view::npos)
      out.push_back(directive_from(piece.substr(0, eq), piece.substr(eq + 1)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

bool is_quiet_target(std::string_view target) {
  for (std::string_view quiet : kQuietTargets) {
    if (is_target_or_child(target, quiet)) return true;
  }
  return false;
}

std::string directive_string(FilterLevel default_level, const std::vector<Directive>& directives) {
  std::string out;
  for (const Directive& d : directives) {
    // A user entry such as "webview::ipc=debug" is longer than the forced "webview=off" and would
    // win over it in EnvFilter, so it must not reach the string.
    if (is_quiet_target(d.target)) continue;
    out += d.target;
    out += '=';
    out += d.raw_level ? std::string_view(*d.raw_level) : level_name(d.level);
    out += ',';
  }
  std::string_view name = level_name(default_level);
  // Info with net=debug gives
  // "net=debug,info,webview=off,websocket_stream=off,websocket=off,shell=off,mihomo_control=info".
  fmt::format_to(std::back_inserter(out), "{},{}=off,{}=off,{}=off,{}=off,{}={}", name, kWebviewTarget,
                 kWebsocketStreamTarget, kWebsocketTarget, kShellTarget, kCoreControlTarget, name);
  return out;
}

EnvFilter build_filter(FilterLevel default_level, const std::vector<Directive>& directives) {
  auto filter = EnvFilter::parse(directive_string(default_level, directives));
  if (filter) return std::move(filter).value();
  report_invalid(filter.error());
  // Without user directives the string holds only the constant targets and known level names. The
  // lenient parse below would still keep the default level.
  auto fallback = EnvFilter::parse(directive_string(default_level, {}));
  if (fallback) return std::move(fallback).value();
  return EnvFilter::parse_lenient(level_name(default_level));
}

std::optional<std::string> read_env() {
  // getenv() needs a terminated string, which a string_view does not promise.
  const char* value = std::getenv(std::string(kEnvVar).c_str());
  // A value that is not valid UTF-8 counts as unset.
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace brookwend::filter
