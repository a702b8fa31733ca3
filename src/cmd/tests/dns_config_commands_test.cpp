/*
 * Checks the commands that read, validate, apply and save the DNS settings file in the temporary
 * home. Tests either write the file's bytes directly and ask a command about them, or save through
 * a command and look at the bytes it wrote. A missing file is an ordinary state for reading and
 * validating but an error for applying.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "cmd/tests/command_fixture.hpp"
#include "yaml/reader.hpp"

namespace {

using ::testing::HasSubstr;

class DnsConfigCommandsTest : public cmd_testing::CommandTest {
 protected:
  std::filesystem::path dns_file() const { return home / "dns_config.yaml"; }
  void write(const std::string& bytes) {
    std::filesystem::create_directories(home);
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before a command reads it.
    std::ofstream(dns_file(), std::ios::binary) << bytes;
  }
  std::string read() const {
    std::ifstream in(dns_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(DnsConfigCommandsTest, AMissingFileReadsAsNullAndValidatesAsFileMissing) {
  EXPECT_EQ(invoke("get_dns_config_content"), ipc_testing::resolved("null"));
  EXPECT_EQ(
      invoke("validate_dns_config"),
      ipc_testing::resolved(R"({"status":"invalid","kind":"fileMissing","message":"DNS config file not found"})"));
  EXPECT_EQ(invoke("apply_dns_config", R"({"apply":true})"),
            ipc_testing::rejected(R"({"detail":"DNS config file not found"})"));
  // None of the three commands may create the file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(dns_file()));
}

TEST_F(DnsConfigCommandsTest, ContentIsTheFileTextAndInvalidUtf8IsRefused) {
  write("dns:\n  enable: true\n");
  EXPECT_EQ(invoke("get_dns_config_content"), ipc_testing::resolved(R"("dns:\n  enable: true\n")"));
  // The byte 0xff does not occur in valid UTF-8, so the read must fail rather than replace it.
  write("dns: \xff\n");
  EXPECT_EQ(invoke("get_dns_config_content"),
            ipc_testing::rejected(R"({"detail":"stream did not contain valid UTF-8"})"));
  // This is valid YAML, but its top level is a list, and applying needs a mapping.
  write("- a\n- b\n");
  ipc_testing::Delivery listed = invoke("apply_dns_config", R"({"apply":true})");
  EXPECT_EQ(listed.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_THAT(listed.json, HasSubstr("mapping"));
}

TEST_F(DnsConfigCommandsTest, SavedFakeIpFilterPatternsAreSingleQuotedAndReadBack) {
  std::filesystem::create_directories(home);
  EXPECT_EQ(
      invoke("save_dns_config", R"({"dnsConfig":{"dns":{"fake-ip-filter":["*.lan","+.lan","printer","it's*"]}}})"),
      ipc_testing::resolved("null"));
  // An unquoted * at the start of a value would be read as a YAML alias. The plain word printer
  // stays unquoted, and the quote inside it's* is doubled, as single-quoted YAML requires.
  EXPECT_EQ(read(), "dns:\n  fake-ip-filter:\n  - '*.lan'\n  - '+.lan'\n  - printer\n  - 'it''s*'\n");
  auto parsed = yaml::parse(read());
  ASSERT_TRUE(parsed.ok());
  const yaml::YamlValue* filter = parsed->as_mapping().find("dns")->get("fake-ip-filter");
  ASSERT_NE(filter, nullptr);
  std::vector<std::string> entries;
  for (const yaml::YamlValue& entry : filter->as_sequence()) entries.emplace_back(entry.as_str());
  EXPECT_THAT(entries, ::testing::ElementsAre("*.lan", "+.lan", "printer", "it's*"));
  EXPECT_EQ(
      invoke("get_dns_config_content"),
      ipc_testing::resolved(R"("dns:\n  fake-ip-filter:\n  - '*.lan'\n  - '+.lan'\n  - printer\n  - 'it''s*'\n")"));
}

}  // namespace
