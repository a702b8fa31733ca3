/*
 * Fills an Options from an argument list and from environment variables, driven by two tables that
 * pair a flag name with a pointer to an Options member. Parsing and the usage text both read these
 * tables, and the environment step walks the string one. Parsing writes any non-empty string over
 * what is there, while the environment fills only fields that are still empty, so a flag beats its
 * variable whichever step runs first. A parse error is returned as a value, and the fields set
 * before it keep their new values.
 */
#include "mihomo_standin/command_line.hpp"

#include <cstdlib>
#include <map>

#include <fmt/format.h>

namespace standin {
namespace {

// The member pointer lets one loop reach any string field, so a new string flag needs an Options
// member and a table row but no new parsing code.
struct StringFlag {
  std::string Options::*field;
  const char* env;
  const char* help;
};

// Built on first use. The map sorts by name, so usage_text lists `config` before `d`, whatever the
// row order here.
const std::map<std::string, StringFlag>& string_flags() {
  static const std::map<std::string, StringFlag> kFlags = {
      {"d", {&Options::home, "CLASH_HOME_DIR", "set configuration directory"}},
      {"f", {&Options::config_file, "CLASH_CONFIG_FILE", "specify configuration file"}},
      {"config", {&Options::config_base64, "CLASH_CONFIG_STRING", "specify base64-encoded configuration string"}},
      {"ext-ui", {&Options::ext_ui, "CLASH_OVERRIDE_EXTERNAL_UI_DIR", "override external ui directory"}},
      {"ext-ctl", {&Options::ext_ctl, "CLASH_OVERRIDE_EXTERNAL_CONTROLLER", "override external controller address"}},
      {"ext-ctl-unix",
       {&Options::ext_ctl_unix, "CLASH_OVERRIDE_EXTERNAL_CONTROLLER_UNIX",
        "override external controller unix address"}},
      {"ext-ctl-pipe",
       {&Options::ext_ctl_pipe, "CLASH_OVERRIDE_EXTERNAL_CONTROLLER_PIPE",
        "override external controller pipe address"}},
      {"secret", {&Options::secret, "CLASH_OVERRIDE_SECRET", "override secret for RESTful API"}},
  };
  return kFlags;
}

const std::map<std::string, std::pair<bool Options::*, const char*>>& bool_flags() {
  static const std::map<std::string, std::pair<bool Options::*, const char*>> kFlags = {
      {"t", {&Options::test, "test configuration and exit"}},
      {"v", {&Options::version, "show current version of mihomo"}},
      {"m", {&Options::geodata, "set geodata mode"}},
  };
  return kFlags;
}

// Other spellings, such as "tRue" or an empty text, give nullopt, which keeps a bad value distinct
// from false.
std::optional<bool> parse_go_bool(const std::string& text) {
  if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" || text == "True") return true;
  if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" || text == "False") return false;
  return std::nullopt;
}

}  // namespace

std::optional<FlagError> parse_command_line(const std::vector<std::string>& args, Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is too short to be a flag, so it ends parsing without an error.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") break;
    std::string body = arg.substr(arg[1] == '-' ? 2 : 1);
    // Rejects "---x" and "-=x", where no name follows the dashes.
    if (body.empty() || body[0] == '-' || body[0] == '=') return FlagError{"bad flag syntax: " + arg};
    // Only the first '=' splits: "-secret=a=b" gives the name `secret` and the value "a=b".
    std::size_t eq = body.find('=');
    std::string name = body.substr(0, eq);
    std::optional<std::string> value;
    if (eq != std::string::npos) value = body.substr(eq + 1);
    // Help ends parsing at once, so a bad flag after it goes unreported.
    if (name == "h" || name == "help") {
      options.help = true;
      return std::nullopt;
    }
    if (auto b = bool_flags().find(name); b != bool_flags().end()) {
      bool on = true;
      // A boolean takes a value only through '='. In "-t false", t becomes true and "false" then
      // ends parsing as a non-flag.
      if (value) {
        auto parsed = parse_go_bool(*value);
        if (!parsed) return FlagError{fmt::format("invalid boolean value \"{}\" for -{}: parse error", *value, name)};
        on = *parsed;
      }
      options.*(b->second.first) = on;
      continue;
    }
    auto s = string_flags().find(name);
    if (s == string_flags().end()) return FlagError{"flag provided but not defined: -" + name};
    if (!value) {
      if (i + 1 >= args.size()) return FlagError{"flag needs an argument: -" + name};
      // The next argument is taken whatever it looks like: "-d -t" sets home to "-t" and leaves
      // test false.
      value = args[++i];
    }
    // An empty value, as in "-d=", leaves the field alone, so the environment can still supply it.
    if (!value->empty()) options.*(s->second.field) = *value;
  }
  return std::nullopt;
}

void apply_environment_defaults(Options& options) {
  for (const auto& [name, flag] : string_flags()) {
    const char* value = std::getenv(flag.env);
    if (value && *value && (options.*(flag.field)).empty()) options.*(flag.field) = value;
  }
}

std::string usage_text(const std::string& program) {
  std::string out = fmt::format("Usage of {}:\n", program);
  for (const auto& [name, flag] : string_flags()) out += fmt::format("  -{} string\n    \t{}\n", name, flag.help);
  for (const auto& [name, flag] : bool_flags()) out += fmt::format("  -{}\t{}\n", name, flag.second);
  return out;
}

}  // namespace standin
