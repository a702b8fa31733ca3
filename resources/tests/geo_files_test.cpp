// The shipped geo databases read back as the core reads them: the MaxMind
// databases through mmdblookup, the rule databases through a small protobuf
// reader of their own.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The build supplies this macro as the directory holding the shipped files, and the tests open
// everything relative to it.
const std::filesystem::path kResources = QUENOR_RESOURCES_DIR;

// A file that cannot be opened yields an empty string, which fields_of reads as a message without
// fields, so the test then fails on its comparison and not on an exception.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// mmdblookup's output without its blank lines and indentation.
std::vector<std::string> lookup(const std::string& file, const std::string& arguments) {
  // The shell splits the arguments into words, so one string can carry several options and a
  // lookup path. Joining stderr to stdout captures a "could not find" answer whichever stream it
  // is printed on.
  std::string command =
      std::string(MMDBLOOKUP_PROGRAM) + " --file " + (kResources / file).string() + " " + arguments + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  std::string output;
  char buffer[512];
  // A pipe may hand over fewer bytes than asked for, so only the n bytes read are appended; zero
  // means end of output.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  ::pclose(pipe);
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    // A line of spaces alone has no such position and is dropped, as is an empty one.
    std::size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos) lines.push_back(line.substr(start));
  }
  return lines;
}

// One protobuf field: its number and either a varint or a length-delimited
// byte string (the only wire types these files use).
struct Field {
  // Only the member matching the wire type is filled in; the other keeps its zero or empty
  // default.
  std::uint32_t number = 0;
  std::uint64_t varint = 0;
  std::string bytes;
};

// Seven bits come from each byte, lowest group first, and a clear top bit marks the last one: 0x96
// 0x01 gives 22 + (1 << 7) = 150. `at` is left just past the varint. Input that ends early, or ten
// bytes that all ask for more, throws.
std::uint64_t read_varint(const std::string& data, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0; at < data.size() && shift < 64; shift += 7) {
    auto byte = static_cast<std::uint8_t>(data[at++]);
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  throw std::runtime_error("truncated varint");
}

std::vector<Field> fields_of(const std::string& message) {
  std::vector<Field> fields;
  for (std::size_t at = 0; at < message.size();) {
    // The key packs the field number above three bits of wire type: 0x12 is 18, so field 2 with
    // type 2.
    std::uint64_t key = read_varint(message, at);
    Field field;
    field.number = static_cast<std::uint32_t>(key >> 3);
    switch (key & 7) {
      case 0:
        field.varint = read_varint(message, at);
        break;
      case 2: {
        std::uint64_t size = read_varint(message, at);
        // Comparing with the bytes left, rather than adding size to at, cannot wrap around on a
        // huge size.
        if (size > message.size() - at) throw std::runtime_error("truncated field");
        field.bytes = message.substr(at, size);
        at += size;
        break;
      }
      // Without knowing the type there is no telling where the next field starts, so reading
      // cannot go on.
      default:
        throw std::runtime_error("unexpected wire type " + std::to_string(key & 7));
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

std::string cidr_text(const std::string& message) {
  std::string ip;
  std::uint64_t prefix = 0;
  for (const Field& field : fields_of(message)) {
    if (field.number == 1) ip = field.bytes;
    if (field.number == 2) prefix = field.varint;
  }
  char text[INET6_ADDRSTRLEN] = {};
  int family = ip.size() == 4 ? AF_INET : AF_INET6;
  // inet_ntop reads 4 or 16 bytes according to the family, so any other length has to be turned
  // away first. The text returned here then shows up in the failed comparison.
  if (ip.size() != 4 && ip.size() != 16) return "bad address of " + std::to_string(ip.size()) + " bytes";
  ::inet_ntop(family, ip.data(), text, sizeof text);
  return std::string(text) + "/" + std::to_string(prefix);
}

// Each list's name with its items, as "<name> <item>" lines in file order.
template <class Item>
std::vector<std::string> entries(const std::string& list, Item item_text) {
  std::vector<std::string> out;
  for (const Field& entry : fields_of(list)) {
    // An expectation does not stop the loop, so a stray field is reported and the rest of the list
    // is still read.
    EXPECT_EQ(entry.number, 1u);
    std::string name;
    for (const Field& field : fields_of(entry.bytes)) {
      if (field.number == 1) name = field.bytes;
      // Items are written out as they are met, under the name read so far, so an entry has to
      // carry its name before its items.
      if (field.number == 2) out.push_back(name + " " + item_text(field.bytes));
    }
  }
  return out;
}

// A missing type stays 0 and reads as "plain"; type 2 with the value "test" gives "domain:test".
std::string domain_text(const std::string& message) {
  static const char* const kTypes[] = {"plain", "regex", "domain", "full"};
  std::uint64_t type = 0;
  std::string value;
  for (const Field& field : fields_of(message)) {
    if (field.number == 1) type = field.varint;
    if (field.number == 2) value = field.bytes;
  }
  // The range check keeps an unforeseen type from indexing past the table.
  return std::string(type < 4 ? kTypes[type] : "unknown") + ":" + value;
}

TEST(GeoFilesTest, MaxMindDatabasesAnswerForTheDocumentationRangesOnly) {
  struct Case {
    std::string file;
    std::string arguments;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Country.mmdb", "--ip 192.0.2.1 country iso_code", {"\"XA\" <utf8_string>"}},
      {"Country.mmdb", "--ip 198.51.100.7 registered_country iso_code", {"\"XB\" <utf8_string>"}},
      {"Country.mmdb", "--ip 203.0.113.255 country names en", {"\"Documentation TEST-NET-3\" <utf8_string>"}},
      {"Country.mmdb", "--ip 2001:db8:1::1 country iso_code", {"\"XD\" <utf8_string>"}},
      {"Country.mmdb", "--ip ::ffff:192.0.2.1 country iso_code", {"\"XA\" <utf8_string>"}},
      {"Country.mmdb", "--ip 8.8.8.8", {"Could not find an entry for this IP address (8.8.8.8)"}},
      {"ASN.mmdb", "--ip 192.0.2.1 autonomous_system_number", {"64496 <uint32>"}},
      {"ASN.mmdb", "--ip 2001:db8::1 autonomous_system_organization", {"\"Documentation IPv6\" <utf8_string>"}},
      {"ASN.mmdb", "--ip 2001:db9::1", {"Could not find an entry for this IP address (2001:db9::1)"}},
  };
  // The whole output must match, so an extra line fails as well. The streamed file and arguments
  // tell which row it was.
  for (const Case& c : cases) EXPECT_EQ(lookup(c.file, c.arguments), c.lines) << c.file << " " << c.arguments;
}

// The type comes from the database metadata that --verbose prints, so it does not matter that the
// "country" path is meant for only one of the two files.
TEST(GeoFilesTest, MaxMindDatabasesNameTheirRecordShape) {
  const std::pair<std::string, std::string> cases[] = {{"Country.mmdb", "GeoLite2-Country"},
                                                       {"ASN.mmdb", "GeoLite2-ASN"}};
  for (const auto& [file, type] : cases) {
    std::vector<std::string> lines = lookup(file, "--verbose --ip 192.0.2.1 country");
    std::vector<std::string> types;
    for (const std::string& line : lines) {
      // Keeps the text after the last space, so "Type: GeoLite2-ASN" becomes "GeoLite2-ASN".
      if (line.starts_with("Type:")) types.push_back(line.substr(line.find_last_of(' ') + 1));
    }
    // Comparing lists also demands that exactly one type line was printed.
    EXPECT_EQ(types, std::vector<std::string>{type}) << file;
  }
}

// The comparison covers order too, so rearranged entries fail.
TEST(GeoFilesTest, GeoIpListHoldsOneEntryPerCode) {
  EXPECT_EQ(
      entries(read_bytes(kResources / "geoip.dat"), cidr_text),
      (std::vector<std::string>{"XA 192.0.2.0/24", "XB 198.51.100.0/24", "XC 203.0.113.0/24", "XD 2001:db8::/32"}));
}

// Two lists are expected, the first with six items and the second with one.
TEST(GeoFilesTest, GeoSiteListHoldsTheTestNames) {
  EXPECT_EQ(entries(read_bytes(kResources / "geosite.dat"), domain_text),
            (std::vector<std::string>{"TEST domain:test", "TEST domain:example", "TEST domain:example.com",
                                      "TEST domain:example.net", "TEST domain:example.org", "TEST full:www.example.com",
                                      "INVALID domain:invalid"}));
}

}  // namespace
