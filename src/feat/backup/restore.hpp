#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "error/result.hpp"
#include "runtime/task.hpp"

// Restoring a backup archive without ever losing the current data: the
// accepted entries are extracted into a private staging folder inside the
// data home and checked, the current files are moved aside, the staged ones
// renamed in, and the layers reloaded; until the layers are replaced, a
// failure puts the current files back, and a restore cut short is rolled
// back or forward by the next start (restore_swap.hpp). Only config.yaml,
// kestrin.yaml, profiles.yaml, dns_config.yaml and plain files below
// profiles/ are taken.
//
//   QN_CO_CHECK(co_await feat::backup::restore_local_backup("linux-backup-....zip"));
namespace feat::backup {

struct RestoreLimits {
  std::uint64_t entry_bytes = 256ull << 20;
  std::uint64_t total_bytes = 1ull << 30;
};

// A file of the local backup folder, named by a plain name.
runtime::Task<Status> restore_local_backup(std::string filename);
// The archive at `archive`, which is never changed.
runtime::Task<Status> apply_restored_backup(std::filesystem::path archive, RestoreLimits limits = {});

}  // namespace feat::backup
