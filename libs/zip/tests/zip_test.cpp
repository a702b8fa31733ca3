/*
 * Tests the zip reader, writer and DOS time conversion. Archives come from Writer or are assembled
 * field by field in raw_archive, which also covers the compressed methods that Writer does not
 * produce and lets a test pair headers with altered data. They are mostly written to a temporary
 * directory made for the test, opened with Reader and read back through read_entry, which turns a
 * failure into text so that one comparison covers both outcomes.
 */
#include <zlib.h>
#include <zstd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "zip/format.hpp"
#include "zip/reader.hpp"
#include "zip/writer.hpp"

namespace zip {
namespace {

namespace fs = std::filesystem;

class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps tests running in parallel apart. create_directory returns false for
    // an existing directory, so a clash fails the test instead of sharing files.
    dir = fs::temp_directory_path() / ("qn-zip-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(dir)) << dir;
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path write_file(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a reader opens it.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }

  // The default limit is 1 MiB, above the largest test data of 716800 bytes.
  std::string read_entry(Reader& reader, const EntryInfo& entry, std::uint64_t limit = 1 << 20) {
    std::string out;
    Status status = reader.extract(
        entry,
        [&](std::string_view bytes) -> Status {
          out += bytes;
          return Status{};
        },
        limit);
    if (!status.ok()) return "error: " + status.error().chain();
    return out;
  }

  fs::path dir;
};

// One local record and its central twin for a compressed entry, as another
// zip tool would write them.
std::string raw_archive(const std::string& name, std::uint16_t method, const std::string& data,
                        const std::string& packed) {
  // Taken over the plain data, not the packed bytes, as the reader checks what leaves the decoder.
  const auto crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  std::string out;
  format::put32(out, format::kLocalHeader);
  // In order: version, flags, method, time and date; 0x21 is 1980-01-01.
  for (std::uint16_t v : {std::uint16_t{20}, std::uint16_t{0}, method, std::uint16_t{0}, std::uint16_t{0x21}})
    format::put16(out, v);
  format::put32(out, crc);
  format::put32(out, static_cast<std::uint32_t>(packed.size()));
  format::put32(out, static_cast<std::uint32_t>(data.size()));
  format::put16(out, static_cast<std::uint16_t>(name.size()));
  format::put16(out, 0);
  out += name + packed;
  const auto central_at = static_cast<std::uint32_t>(out.size());
  format::put32(out, format::kCentralHeader);
  // 0x0314 marks a Unix writer, so the reader takes the mode from the high half of the external
  // attributes.
  for (std::uint16_t v :
       {std::uint16_t{0x0314}, std::uint16_t{20}, std::uint16_t{0}, method, std::uint16_t{0}, std::uint16_t{0x21}})
    format::put16(out, v);
  format::put32(out, crc);
  format::put32(out, static_cast<std::uint32_t>(packed.size()));
  format::put32(out, static_cast<std::uint32_t>(data.size()));
  format::put16(out, static_cast<std::uint16_t>(name.size()));
  for (int i = 0; i < 4; ++i) format::put16(out, 0);
  format::put32(out, kFileMode << 16);
  // The only local record starts at offset 0.
  format::put32(out, 0);
  out += name;
  const auto central_size = static_cast<std::uint32_t>(out.size() - central_at);
  format::put32(out, format::kEndOfCentral);
  format::put16(out, 0);
  format::put16(out, 0);
  format::put16(out, 1);
  format::put16(out, 1);
  format::put32(out, central_size);
  format::put32(out, central_at);
  // An empty comment puts the end record in the last 22 bytes, the first place the reader looks.
  format::put16(out, 0);
  return out;
}

std::string deflated(const std::string& data) {
  z_stream stream{};
  // Raw deflate, matching the negative window bits in the reader.
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, so a single Z_FINISH call completes the stream.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string zstd_packed(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 19));
  return out;
}

// Gives 468890 bytes, more than the reader's 256 KiB inflate buffer, so decoding takes several
// rounds.
std::string big_text() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "proxy-" + std::to_string(i) + ": {type: ss}\n";
  return text;
}

TEST_F(ZipTest, StoredEntriesRoundTripWithTheirModes) {
  std::string bytes;
  Writer writer([&](std::string_view chunk) -> Status {
    bytes += chunk;
    return Status{};
  });
  const EntryOptions options{dos_time_now_utc(), std::nullopt};
  QN_ASSERT_OK(writer.add_directory("profiles/", options));
  QN_ASSERT_OK(writer.start_file("profiles/a.yaml", options));
  QN_ASSERT_OK(writer.write("first "));
  QN_ASSERT_OK(writer.write("second"));
  // Starting this file ends the previous one; finish() ends this one, which holds no bytes.
  QN_ASSERT_OK(writer.start_file("empty.yaml", options));
  QN_ASSERT_OK(writer.finish());
  const fs::path path = write_file("a.zip", bytes);

  auto opened = Reader::open(path);
  QN_ASSERT_OK(opened);
  Reader& reader = *opened;
  ASSERT_EQ(reader.entries().size(), 3u);
  const auto& entries = reader.entries();
  EXPECT_EQ(entries[0].name, "profiles/");
  EXPECT_TRUE(entries[0].is_directory());
  EXPECT_EQ(entries[0].unix_mode, kDirectoryMode);
  EXPECT_EQ(entries[1].unix_mode, kFileMode);
  EXPECT_EQ(entries[1].method, kStored);
  EXPECT_EQ(read_entry(reader, entries[1]), "first second");
  EXPECT_EQ(read_entry(reader, entries[2]), "");
}

TEST_F(ZipTest, DeflateAndZstandardEntriesAreRead) {
  const std::string text = big_text();
  for (auto [method, packed] : {std::pair{kDeflate, deflated(text)}, std::pair{kZstandard, zstd_packed(text)}}) {
    auto reader = Reader::open(write_file("c.zip", raw_archive("p.yaml", method, text, packed)));
    QN_ASSERT_OK(reader);
    ASSERT_EQ(reader->entries().size(), 1u);
    EXPECT_EQ(read_entry(*reader, reader->entries()[0]), text) << method;
  }
}

TEST_F(ZipTest, EntriesLongerThanOneReadComeOutWhole) {
  // Bytes that do not compress, so every method takes its input in pieces.
  std::string noise(700 * 1024, '\0');
  // A fixed seed makes the noise the same in every run. Stored, its 700 KiB take reads of 262144,
  // 262144 and 192512 bytes.
  std::uint32_t state = 1;
  for (char& c : noise) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  for (auto [method, packed] :
       {std::pair{kStored, noise}, std::pair{kDeflate, deflated(noise)}, std::pair{kZstandard, zstd_packed(noise)}}) {
    const std::string archive = raw_archive("p", method, noise, packed);
    auto reader = Reader::open(write_file("n.zip", archive));
    QN_ASSERT_OK(reader);
    EXPECT_TRUE(read_entry(*reader, reader->entries()[0]) == noise) << method;
    // Takes the in-memory path of read_into; `archive` outlives this reader, which only views it.
    auto held = Reader::from_bytes(archive);
    QN_ASSERT_OK(held);
    EXPECT_TRUE(read_entry(*held, held->entries()[0]) == noise) << method;
  }
  std::string changed = noise;
  // One bit in the second chunk changes while the header keeps the checksum of `noise`. The sizes
  // still agree, so only the final checksum can catch it.
  changed[400 * 1024] ^= 0x01;
  auto damaged = Reader::open(write_file("m.zip", raw_archive("p", kStored, noise, changed)));
  QN_ASSERT_OK(damaged);
  EXPECT_EQ(read_entry(*damaged, damaged->entries()[0]), "error: invalid zip archive: entry p is damaged");
}

TEST_F(ZipTest, DamagedOrOversizedEntriesFail) {
  const std::string text = big_text();
  std::string packed = zstd_packed(text);
  // Damage in the middle may stop the decoder or show only in the checksum, so just the shared
  // start of the message is compared.
  packed[packed.size() / 2] ^= 0x5a;
  auto damaged = Reader::open(write_file("d.zip", raw_archive("p", kZstandard, text, packed)));
  QN_ASSERT_OK(damaged);
  EXPECT_TRUE(read_entry(*damaged, damaged->entries()[0]).starts_with("error: invalid zip archive"));

  // A bomb stops at the limit, whatever the header claims.
  auto bomb = Reader::open(write_file("e.zip", raw_archive("p", kDeflate, text, deflated(text))));
  QN_ASSERT_OK(bomb);
  EXPECT_EQ(read_entry(*bomb, bomb->entries()[0], 1000), "error: archive entry p is larger than 1000 bytes");
}

TEST_F(ZipTest, NotAZipIsRefused) {
  // The first two are shorter than the 22-byte end record and fail on size; the 100 bytes pass
  // that test and fail the signature search.
  for (const std::string& bytes : {std::string(), std::string("hello: world\n"), std::string(100, 'P')}) {
    auto reader = Reader::open(write_file("n.zip", bytes));
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error().message(), "invalid zip archive: no end of central directory record");
  }
}

TEST(DosTimeTest, FieldsFollowTheCalendar) {
  using namespace std::chrono;
  // 7 seconds become 3 two-second steps, and 2025 is stored as 45.
  const auto at = sys_days(year(2025) / 3 / 4) + hours(5) + minutes(6) + seconds(7);
  EXPECT_EQ(dos_time(at), (DosTime{static_cast<std::uint16_t>((5 << 11) | (6 << 5) | 3),
                                   static_cast<std::uint16_t>((45 << 9) | (3 << 5) | 4)}));
  // A time before 1980 is clamped: 0x21 is (1 << 5) | 1, the first of January, with year offset 0.
  EXPECT_EQ(dos_time(sys_days(year(1970) / 1 / 1)), (DosTime{0, 0x21}));
}

}  // namespace
}  // namespace zip
