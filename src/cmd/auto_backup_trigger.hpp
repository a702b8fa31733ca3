#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace executor {

// Tells the automatic-backup scheduler that an enhancement file was saved
// (kind 1 merge, 2 script). While a kind is pending later ones are absorbed
// into it, so a burst of saves leads to one backup tagged with the first.
void fill_pending_slot(std::uint8_t kind);

}  // namespace executor

namespace backup {

// "backup.zip" + "merge" -> "backup-auto-merge.zip"; only the last dot
// counts, and a name without one gets the suffix appended.
std::string name_with_suffix(std::string_view name, std::string_view suffix);

}  // namespace backup
