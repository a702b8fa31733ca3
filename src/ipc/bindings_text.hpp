#pragma once

#include <string>

#include "ipc/builder.hpp"

// The texts of the front end's two generated binding files. A development
// step: the delivered client never writes them.
namespace ipc {

inline constexpr std::string_view kCommandsFile = "commands.ts";
inline constexpr std::string_view kMihomoFile = "mihomo.ts";

// Every declared type and one camelCase function per registered command.
std::string commands_bindings_text(const BindingBuilder& built);
// The core-control plugin's own declarations of the core API records.
std::string mihomo_bindings_text();

}  // namespace ipc
