#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/updater/update_check.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

// The package download: the sources a release URL stands for, the progress
// messages of the front end's channel, and the download itself with its
// floor on progress.
namespace updater {

// A progress message of the install's channel.
struct DownloadEvent {
  enum class Kind { Started, Progress, Finished, Installing };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;  // Started
  std::uint64_t chunk_length = 0;               // Progress

  static DownloadEvent started(std::optional<std::uint64_t> length) { return {Kind::Started, length, 0}; }
  static DownloadEvent progress(std::uint64_t length) { return {Kind::Progress, std::nullopt, length}; }
  static DownloadEvent finished() { return {Kind::Finished, std::nullopt, 0}; }
  static DownloadEvent installing() { return {Kind::Installing, std::nullopt, 0}; }
  std::string to_json_string() const;
};

// Where the messages go; a message that cannot be delivered is dropped.
using EventChannel = std::function<Status(std::string)>;
void send_event(const EventChannel& channel, const DownloadEvent& event);

// The URL first, then its mirrors and the plain code-host URL when it is a
// code-host release file.
std::vector<std::string> download_sources(std::string_view url);

// The chunk callback of a download: the chunk's length and the announced
// total length.
using ChunkCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

// One GET of the record's URL, every chunk reported, the whole body checked
// against the record's signature. Dropping the task stops the transfer.
runtime::Task<Result<std::string>> download(const UpdateRecord& record, ChunkCallback on_chunk);

// The signature check of a downloaded or cached package.
Status verify(const UpdateRecord& record, std::string_view bytes);

// Every source in two passes (a floor of 1 MiB, then of 1 byte, per
// progress window); the package of the first attempt that completes.
runtime::Task<Result<std::string>> download_package(const UpdateRecord& record, EventChannel channel);

}  // namespace updater
