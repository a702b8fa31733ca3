#pragma once

#include <optional>
#include <string>
#include <vector>

namespace standin {

// The core's flags, with the CLASH_* environment variables as defaults.
struct Options {
  std::string home;
  std::string config_file;
  std::string config_base64;
  std::string ext_ui;
  std::string ext_ctl;
  std::string ext_ctl_unix;
  std::string ext_ctl_pipe;
  std::string secret;
  bool test = false;
  bool version = false;
  bool geodata = false;
  bool help = false;
};

struct FlagError {
  std::string message;  // Go's flag wording, e.g. "flag provided but not defined: -x"
};

// Go flag syntax: -x value, -x=value, --x; booleans bare or -t=true.
// Parsing stops at the first non-flag argument or "--".
std::optional<FlagError> parse_command_line(const std::vector<std::string>& args, Options& options);
void apply_environment_defaults(Options& options);
std::string usage_text(const std::string& program);

}  // namespace standin
