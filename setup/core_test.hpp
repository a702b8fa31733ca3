#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "error/result.hpp"
#include "platform/dialogs.hpp"

// What the setup does with the installed programs: lets the core test a
// staged file before anything is published, and finds the client's window
// after the hand-over.
namespace setup {

// Runs "core -t -d home -f file" with `limit`; a refusal becomes a text that
// points the user at the likely cause.
Status validateCore(const std::filesystem::path& core, const std::filesystem::path& home,
                    const std::filesystem::path& file, std::chrono::milliseconds limit);

// The visible window titled "Quenor" of that process, looked for every
// 100 ms until `wait` passes.
std::optional<platform::WindowId> waitForClientWindow(std::uint32_t pid, std::chrono::milliseconds wait);

}  // namespace setup
