/*
 * Builds a zip archive of stored entries and passes it to a sink in order, without seeking back. A
 * local header carries the size and checksum ahead of the data, so start_file and write only
 * collect; end_entry, run by the next entry or by finish, emits header and data together. entries_
 * keeps what finish needs to write the central directory, with offsets taken from the running
 * count in written_. finish must come last, or the archive has no directory.
 */
#include "zip/writer.hpp"

#include <libdeflate.h>

#include <limits>

#include "zip/format.hpp"

namespace zip {
namespace {

constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();

Error too_large() { return Error("the archive is larger than 4 GiB"); }

}  // namespace

// written_ moves only after the sink accepts the bytes, since later record offsets are taken from
// it.
Status Writer::emit(std::string_view bytes) {
  QN_CHECK(sink_(bytes));
  written_ += bytes.size();
  return Status{};
}

Status Writer::write_local(const Central& entry, std::string_view data) {
  std::string header;
  format::put32(header, format::kLocalHeader);
  format::put16(header, format::kVersion);
  format::put16(header, format::kUtf8Names);
  format::put16(header, 0);  // stored
  format::put16(header, entry.modified.time);
  format::put16(header, entry.modified.date);
  format::put32(header, entry.crc);
  // Compressed and plain size are equal because the data is stored.
  format::put32(header, entry.size);
  format::put32(header, entry.size);
  format::put16(header, static_cast<std::uint16_t>(entry.name.size()));
  format::put16(header, 0);
  header += entry.name;
  QN_CHECK(emit(header));
  return emit(data);
}

Status Writer::add_directory(std::string_view name, const EntryOptions& options) {
  QN_CHECK(end_entry());
  // Checked after end_entry(), which may have advanced written_; the offset field has 32 bits.
  if (written_ > kMaxOffset) return too_large();
  Central entry{std::string(name),
                options.modified,
                0,
                0,
                options.unix_mode.value_or(kDirectoryMode),
                true,
                static_cast<std::uint32_t>(written_)};
  QN_CHECK(write_local(entry, {}));
  entries_.push_back(std::move(entry));
  return Status{};
}

Status Writer::start_file(std::string_view name, const EntryOptions& options) {
  QN_CHECK(end_entry());
  open_ = Central{std::string(name), options.modified, 0, 0, options.unix_mode.value_or(kFileMode), false, 0};
  return Status{};
}

Status Writer::write(std::string_view bytes) {
  if (!open_) return Error("no archive entry has been started");
  data_ += bytes;
  return Status{};
}

Status Writer::end_entry() {
  if (!open_) return Status{};
  Central entry = std::move(*open_);
  // Closed before anything can fail, so a failed entry is neither resumed nor written again by
  // finish().
  open_.reset();
  // 0xffffffff is refused as a data size because the reader takes it as the zip64 marker.
  if (written_ > kMaxOffset || data_.size() >= kMaxOffset) return too_large();
  entry.offset = static_cast<std::uint32_t>(written_);
  entry.size = static_cast<std::uint32_t>(data_.size());
  entry.crc = libdeflate_crc32(0, data_.data(), data_.size());
  Status written = write_local(entry, data_);
  data_.clear();
  // The status is looked at after the clear, so that bytes the sink refused do not end up in the
  // next entry.
  QN_CHECK(std::move(written));
  entries_.push_back(std::move(entry));
  return Status{};
}

Status Writer::finish() {
  if (finished_) return Status{};
  QN_CHECK(end_entry());
  if (written_ > kMaxOffset || entries_.size() > 0xffff) return too_large();
  const auto start = static_cast<std::uint32_t>(written_);
  std::string central;
  for (const Central& entry : entries_) {
    format::put32(central, format::kCentralHeader);
    format::put16(central, static_cast<std::uint16_t>((format::kMadeByUnix << 8) | format::kVersion));
    format::put16(central, format::kVersion);
    format::put16(central, format::kUtf8Names);
    format::put16(central, 0);
    format::put16(central, entry.modified.time);
    format::put16(central, entry.modified.date);
    format::put32(central, entry.crc);
    format::put32(central, entry.size);
    format::put32(central, entry.size);
    format::put16(central, static_cast<std::uint16_t>(entry.name.size()));
    format::put16(central, 0);  // extra
    format::put16(central, 0);  // comment
    format::put16(central, 0);  // disk
    format::put16(central, 0);  // internal attributes
    // The Unix mode in the high half; the DOS directory bit for readers that
    // look only at the low half.
    format::put32(central, (entry.mode << 16) | (entry.directory ? 0x10u : 0u));
    format::put32(central, entry.offset);
    central += entry.name;
  }
  // The directory is built in memory first, so this failure sends none of it to the sink.
  if (written_ + central.size() > kMaxOffset) return too_large();
  std::string end;
  format::put32(end, format::kEndOfCentral);
  format::put16(end, 0);
  format::put16(end, 0);
  format::put16(end, static_cast<std::uint16_t>(entries_.size()));
  format::put16(end, static_cast<std::uint16_t>(entries_.size()));
  format::put32(end, static_cast<std::uint32_t>(central.size()));
  format::put32(end, start);
  format::put16(end, 0);
  QN_CHECK(emit(central));
  QN_CHECK(emit(end));
  finished_ = true;
  return Status{};
}

}  // namespace zip
