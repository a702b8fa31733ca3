#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "service-ipc/request_bodies.hpp"
#include "utils/new_file.hpp"

// Runtime files copied back from the service's runtime folder: one chunk per
// request, into a temporary file beside the target, installed by one
// rename, so a failed copy never touches the local file.
//
//   co_await service::sync_geo_databases();  // before a check in the data directory
namespace service {

namespace ipc = tarnwell_service_ipc;

struct RuntimeChunk {
  std::string hex;
  std::uint64_t len = 0;
  std::optional<std::uint64_t> mtime_ns;
};
struct RuntimeFileAbsent {};
// The service turned the owner away (1002, 1008).
struct RuntimeFileUnavailable {};
using RuntimeFetch = std::variant<RuntimeChunk, RuntimeFileAbsent, RuntimeFileUnavailable>;

struct TempFile {
  std::filesystem::path path;
  std::shared_ptr<help::NewFile> file;
};

struct Transfer {
  enum class Kind { Complete, CompleteUndated, NotSettled, Unavailable };
  Kind kind = Kind::NotSettled;
  std::uint64_t len = 0;
  std::optional<std::uint64_t> mtime_ns;
};

// A sync target below the data directory: relative, without "..", and with
// a canonical parent inside it.
Result<std::filesystem::path> resolve_sync_target(const std::filesystem::path& data_dir,
                                                  const std::filesystem::path& relative);

runtime::Task<Result<RuntimeFetch>> fetch_runtime_file(ipc::OwnerCredentials credentials,
                                                       std::optional<ipc::OwnerSessionProof> session,
                                                       std::string destination, std::uint64_t offset);
// ".{name}.sync-{pid}-{counter}.tmp" beside the target, created new.
runtime::Task<Result<TempFile>> create_temp_beside(std::filesystem::path target);
// Streams the destination into the temporary file; it is closed at the end.
runtime::Task<Result<Transfer>> write_runtime_chunks(ipc::OwnerCredentials credentials, ipc::OwnerSessionProof session,
                                                     std::string destination, TempFile temp);
// Removes the file, ignoring failures.
runtime::Task<void> remove_file_async(std::filesystem::path path);

// One geo database: installed with the service's time when the service's
// copy is newer and settled.
runtime::Task<Status> sync_runtime_file(ipc::OwnerCredentials credentials, ipc::OwnerSessionProof session,
                                        std::string destination, std::filesystem::path local);
// The geo databases the data directory holds, refreshed from the service.
runtime::Task<void> sync_geo_databases();

}  // namespace service
