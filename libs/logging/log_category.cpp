/*
 * Turns a log category into its bracketed text by indexing a fixed table.
 */
#include "logging/log_category.hpp"

#include <array>

namespace logging {

namespace {
// Entries stand in the order of the enum's values: Timer is 10, so kTags[10] must be "[Timer]".
constexpr std::array<std::string_view, 19> kTags{
    "[Cmd]",         "[Core]",    "[Config]",   "[Setup]",    "[System]",   "[SysSignal]", "[Service]",
    "[Hotkey]",      "[Window]",  "[Tray]",     "[Timer]",    "[Frontend]", "[Backup]",    "[File]",
    "[Lightweight]", "[Network]", "[ProxMode]", "[Validate]", "[Tarnwell]"};
}  // namespace

std::string_view tag(LogCategory category) { return kTags[static_cast<std::size_t>(category)]; }

}  // namespace logging
