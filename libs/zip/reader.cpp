/*
 * Opens a zip archive from a file or from memory, lists its entries and decodes one on request.
 * Both factories run read_central_directory, which finds the end record near the tail and fills
 * entries_ from the directory it points to. extract() then locates the data through the local
 * header and feeds it in chunks to the decoder for the entry's method. Decoded bytes pass through
 * Output, which enforces the limit, updates the checksum and calls the sink. Archive reads go
 * through read_into, which moves the shared file position, so a Reader serves one extraction at a
 * time.
 */
#include "zip/reader.hpp"

#include <libdeflate.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "zip/format.hpp"

namespace zip {
namespace {

// Small enough to stay in the cache between reading, checking and writing.
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kDirectoryType = 0040000;
constexpr std::uint32_t kLinkType = 0120000;
constexpr std::uint32_t kMaxField = 0xffffffff;

Error invalid(std::string_view why) { return Error(fmt::format("invalid zip archive: {}", why)); }

// Counts what leaves the decoder against the limit and the checksum.
class Output {
 public:
  Output(const Reader::Sink& sink, std::uint64_t limit, std::string_view name)
      : sink_(sink), limit_(limit), name_(name) {}

  Status put(std::string_view bytes) {
    if (bytes.empty()) return Status{};
    total_ += bytes.size();
    // Tested before the sink is called, so the piece that crosses the limit is not delivered: with
    // a limit of 1000, a first piece of 4096 bytes fails and the sink sees nothing.
    if (total_ > limit_) return Error(fmt::format("archive entry {} is larger than {} bytes", name_, limit_));
    crc_ = libdeflate_crc32(crc_, bytes.data(), bytes.size());
    return sink_(bytes);
  }
  // Meaningful only after the decoder has finished. By then the sink has already received the
  // bytes, so a caller must discard them when this fails.
  Status check(const EntryInfo& entry) const {
    if (total_ != entry.size || crc_ != entry.crc) return invalid(fmt::format("entry {} is damaged", name_));
    return Status{};
  }

 private:
  const Reader::Sink& sink_;
  std::uint64_t limit_;
  std::string_view name_;
  std::uint64_t total_ = 0;
  std::uint32_t crc_ = 0;
};

// The next piece of the entry's stored bytes, valid until the next call.
using NextChunk = std::function<Result<std::string_view>()>;

Status copy_stored(const NextChunk& next, std::uint64_t remaining, Output& out) {
  while (remaining > 0) {
    QN_TRY(std::string_view chunk, next());
    remaining -= chunk.size();
    QN_CHECK(out.put(chunk));
  }
  return Status{};
}

Status inflate_all(const NextChunk& next, std::uint64_t remaining, Output& out, std::string_view name) {
  z_stream stream{};
  // Negative window bits select raw deflate, the form zip stores, without a zlib header or
  // trailer.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return Error("failed to start the deflate decoder");
  std::unique_ptr<z_stream, int (*)(z_stream*)> owner(&stream, inflateEnd);
  std::string produced(kChunk, '\0');
  for (;;) {
    // Input is refilled only once it is used up, because next() overwrites the buffer that next_in
    // points into.
    if (stream.avail_in == 0 && remaining > 0) {
      QN_TRY(std::string_view chunk, next());
      remaining -= chunk.size();
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
      stream.avail_in = static_cast<uInt>(chunk.size());
    }
    stream.next_out = reinterpret_cast<Bytef*>(produced.data());
    stream.avail_out = static_cast<uInt>(produced.size());
    const int state = inflate(&stream, Z_NO_FLUSH);
    QN_CHECK(out.put(std::string_view(produced.data(), produced.size() - stream.avail_out)));
    if (state == Z_STREAM_END) return Status{};
    // inflate could make no progress and there is no more input to give it, so the stream stops
    // before its end.
    if (state == Z_BUF_ERROR && stream.avail_in == 0 && remaining == 0) {
      return invalid(fmt::format("entry {} ends early", name));
    }
    // Z_BUF_ERROR alone is not fatal; the next round supplies more input or a fresh output buffer.
    if (state != Z_OK && state != Z_BUF_ERROR) return invalid(fmt::format("entry {} is damaged", name));
  }
}

Status unzstd_all(const NextChunk& next, std::uint64_t remaining, Output& out, std::string_view name) {
  std::unique_ptr<ZSTD_DStream, std::size_t (*)(ZSTD_DStream*)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!stream) return Error("failed to start the Zstandard decoder");
  std::string produced(ZSTD_DStreamOutSize(), '\0');
  ZSTD_inBuffer in{nullptr, 0, 0};
  for (;;) {
    if (in.pos == in.size && remaining > 0) {
      QN_TRY(std::string_view chunk, next());
      remaining -= chunk.size();
      in = ZSTD_inBuffer{chunk.data(), chunk.size(), 0};
    }
    ZSTD_outBuffer target{produced.data(), produced.size(), 0};
    const std::size_t hint = ZSTD_decompressStream(stream.get(), &target, &in);
    if (ZSTD_isError(hint)) return invalid(fmt::format("entry {}: {}", name, ZSTD_getErrorName(hint)));
    QN_CHECK(out.put(std::string_view(produced.data(), target.pos)));
    // 0: the frame is complete and flushed.
    if (hint == 0) return Status{};
    // A full output buffer may leave decoded bytes inside the decoder, so the entry counts as cut
    // short only if the input is gone and the output still had room.
    if (in.pos == in.size && remaining == 0 && target.pos < target.size) {
      return invalid(fmt::format("entry {} ends early", name));
    }
  }
}

}  // namespace

// A Unix mode, when present, decides alone: 040755 is a directory whatever the name. Otherwise a
// trailing slash or the DOS directory bit 0x10 is enough.
bool EntryInfo::is_directory() const {
  if (unix_mode != 0) return (unix_mode & kTypeMask) == kDirectoryType;
  return name.ends_with('/') || (dos_attributes & 0x10) != 0;
}

bool EntryInfo::is_symlink() const { return (unix_mode & kTypeMask) == kLinkType; }

Result<Reader> Reader::open(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return Error::from_os(ec.value(), ec.message());
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*file) return Error(fmt::format("failed to open {}", path.string()));
  Reader reader(std::move(file), size);
  QN_CHECK(reader.read_central_directory());
  return reader;
}

Result<Reader> Reader::from_bytes(std::string_view bytes) {
  Reader reader(bytes);
  QN_CHECK(reader.read_central_directory());
  return reader;
}

Result<std::string> Reader::read_at(std::uint64_t offset, std::size_t count) {
  std::string out;
  QN_CHECK(read_into(offset, count, out));
  return out;
}

Status Reader::read_into(std::uint64_t offset, std::size_t count, std::string& out) {
  // The offset is compared first so that size_ - offset cannot wrap; offset + count is avoided
  // because that sum could overflow.
  if (offset > size_ || count > size_ - offset) return invalid("a record lies beyond the end of the file");
  if (!file_) {
    out.assign(memory_.substr(static_cast<std::size_t>(offset), count));
    return Status{};
  }
  // Sized once per buffer: later chunks of the same size are not cleared.
  out.resize(count);
  // An earlier failed read leaves error bits set, which would make this seek and read fail too.
  file_->clear();
  file_->seekg(static_cast<std::streamoff>(offset));
  file_->read(out.data(), static_cast<std::streamsize>(count));
  if (!*file_) return Error("failed to read the archive");
  return Status{};
}

Status Reader::read_central_directory() {
  if (size_ < format::kEndOfCentralSize) return invalid("no end of central directory record");
  // The end record may be followed by a comment of up to 65535 bytes, so it starts within the last
  // 22 + 65535 = 65557 bytes.
  const std::uint64_t tail = std::min<std::uint64_t>(size_, format::kEndOfCentralSize + 0xffff);
  QN_TRY(std::string back, read_at(size_ - tail, tail));
  std::size_t at = std::string::npos;
  // Searches backwards from the last place where a whole record fits, so the fields read below
  // stay inside `back`. With exactly 22 bytes, i starts at 1 and the body sees only 0.
  for (std::size_t i = back.size() - format::kEndOfCentralSize + 1; i-- > 0;) {
    if (format::get32(back, i) == format::kEndOfCentral) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return invalid("no end of central directory record");
  const std::uint16_t count = format::get16(back, at + 10);
  const std::uint32_t directory_size = format::get32(back, at + 12);
  const std::uint32_t directory_offset = format::get32(back, at + 16);
  // A field filled with ones means that the real value is kept in a zip64 record, which this
  // reader does not parse.
  if (count == 0xffff || directory_size == kMaxField || directory_offset == kMaxField) {
    return invalid("zip64 archives are not supported");
  }
  QN_TRY(std::string directory, read_at(directory_offset, directory_size));
  std::size_t pos = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    // pos never exceeds directory.size(), since a record is checked in full before pos moves past
    // it, so the subtraction cannot wrap.
    if (directory.size() - pos < format::kCentralHeaderSize ||
        format::get32(directory, pos) != format::kCentralHeader) {
      return invalid("damaged central directory");
    }
    EntryInfo entry;
    const std::uint16_t made_by = format::get16(directory, pos + 4);
    entry.flags = format::get16(directory, pos + 8);
    entry.method = format::get16(directory, pos + 10);
    entry.crc = format::get32(directory, pos + 16);
    entry.compressed_size = format::get32(directory, pos + 20);
    entry.size = format::get32(directory, pos + 24);
    const std::size_t name_length = format::get16(directory, pos + 28);
    const std::size_t extra_length = format::get16(directory, pos + 30);
    const std::size_t comment_length = format::get16(directory, pos + 32);
    const std::uint32_t external = format::get32(directory, pos + 38);
    entry.local_offset = format::get32(directory, pos + 42);
    if (entry.compressed_size == kMaxField || entry.size == kMaxField || entry.local_offset == kMaxField) {
      return invalid("zip64 archives are not supported");
    }
    const std::size_t record = format::kCentralHeaderSize + name_length + extra_length + comment_length;
    if (directory.size() - pos < record) return invalid("damaged central directory");
    entry.name = directory.substr(pos + format::kCentralHeaderSize, name_length);
    // The upper 16 bits are taken as a mode only if the high byte of made_by names Unix: 0x0314 >>
    // 8 is 3. For other systems unix_mode stays 0.
    if ((made_by >> 8) == format::kMadeByUnix) entry.unix_mode = external >> 16;
    entry.dos_attributes = external & 0xff;
    entries_.push_back(std::move(entry));
    pos += record;
  }
  return Status{};
}

Status Reader::extract(const EntryInfo& entry, const Sink& sink, std::uint64_t limit) {
  if (entry.flags & format::kEncrypted) return Error(fmt::format("archive entry {} is encrypted", entry.name));
  QN_TRY(std::string local, read_at(entry.local_offset, format::kLocalHeaderSize));
  if (format::get32(local, 0) != format::kLocalHeader) return invalid(fmt::format("entry {} is damaged", entry.name));
  // The local header has its own name and extra lengths, which may differ from those in the
  // central directory, so the data start is computed from them. A record at offset 0 with lengths
  // 6 and 0 gives 0 + 30 + 6 + 0 = 36.
  const std::uint64_t data_start =
      entry.local_offset + format::kLocalHeaderSize + format::get16(local, 26) + format::get16(local, 28);
  if (data_start > size_ || entry.compressed_size > size_ - data_start) {
    return invalid(fmt::format("entry {} lies beyond the end of the file", entry.name));
  }
  std::uint64_t cursor = data_start;
  std::uint64_t left = entry.compressed_size;
  std::string chunk;
  // Each call overwrites `chunk` and advances the cursor. `left` falls in step with the decoder's
  // own `remaining`, which is why the decoders stop calling at zero.
  NextChunk next = [&]() -> Result<std::string_view> {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
    QN_CHECK(read_into(cursor, count, chunk));
    cursor += count;
    left -= count;
    return std::string_view(chunk);
  };
  Output out(sink, limit, entry.name);
  switch (entry.method) {
    case kStored:
      if (entry.compressed_size != entry.size) return invalid(fmt::format("entry {} is damaged", entry.name));
      QN_CHECK(copy_stored(next, entry.compressed_size, out));
      break;
    case kDeflate:
      QN_CHECK(inflate_all(next, entry.compressed_size, out, entry.name));
      break;
    case kZstandard:
      QN_CHECK(unzstd_all(next, entry.compressed_size, out, entry.name));
      break;
    default:
      return Error(fmt::format("archive entry {} uses unsupported compression method {}", entry.name, entry.method));
  }
  return out.check(entry);
}

}  // namespace zip
