#pragma once

#include <string>
#include <string_view>

#include "core/updater/package_download.hpp"
#include "core/updater/update_check.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

// The installation of a client update the user confirmed:
//
//   1. check again for the update (update_check),
//   2. require the offered version to be the confirmed one,
//   3. take the package from the cache (update_cache) or download it from
//      its sources (package_download), with progress on the channel,
//   4. hand the verified package to the installer, which ends the client.
//
// One install at a time; cancel_update_download stops one that is still
// preparing its package.
namespace updater {

enum class InstallUpdateOutcome { Installed, Cancelled, UpdateChanged };
std::string to_json_string(InstallUpdateOutcome outcome);

runtime::Task<Result<InstallUpdateOutcome>> install_update(std::string version, EventChannel channel);

// Stops the install that is preparing its package, if any.
void cancel_update_download();

// A settings commit that turns the update check off: stops the install that
// is preparing its package, if any, then removes the package cache.
runtime::Task<void> invalidate_update_cache();

// Verifies the package again, writes it to a private file, starts its
// installer in passive mode with the record's arguments (installer_command)
// and ends the client. Blocking.
Status install(const UpdateRecord& record, const std::string& bytes);

}  // namespace updater
