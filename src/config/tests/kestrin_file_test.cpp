/*
 * Exercises saving and loading kestrin.yaml through the real file in a temporary data home,
 * including what is logged and which files are left behind. A save turns the WebDAV fields into
 * ciphertext under the key file .encryption_key, and a load decrypts them again, so a record
 * should survive the round trip while the disk never shows those values. The failure tests damage
 * the file or the key between the two steps and check how much of the record is still loaded.
 */
#include <gtest/gtest.h>

#include <regex>

#include "config/kestrin/kestrin.hpp"
#include "config/tests/config_test_support.hpp"
#include "config/tests/kestrin_template_fixture.hpp"
#include "error/testing/result_assertions.hpp"
#include "json/decode.hpp"
#include "utils/base64.hpp"
#include "utils/encrypt.hpp"
#include "yaml/document.hpp"

namespace {

using config_testing::ConfigTest;

class KestrinFileTest : public ConfigTest {
 protected:
  // The lambda holds the record by reference, which works because block_on returns only once the
  // task has finished.
  Status save(const IKestrin& record) {
    return run([&]() -> runtime::Task<Status> { co_return co_await IKestrin::save_file(record); });
  }
  IKestrin load() {
    return run([]() -> runtime::Task<IKestrin> { co_return co_await IKestrin::load(); });
  }
  std::filesystem::path file() const { return home / "kestrin.yaml"; }
  // The text of one top-level key of the written file.
  std::string stored(std::string_view key) {
    // The file is parsed as plain YAML here, without decryption, so a WebDAV key gives its
    // ciphertext. A key that is not in the file gives an empty string.
    auto root = yaml::parse_document(read_file(file()));
    QN_EXPECT_OK(root);
    for (const auto& [k, v] : root->entries) {
      if (k.text == key) return v.text;
    }
    return {};
  }
  // The password holds a colon, a space and quotes, so it comes back intact only if both the JSON
  // and the YAML layer escape it properly.
  IKestrin with_webdav() {
    IKestrin record = IKestrin::default_template();
    record.webdav_url = TriStr("https://dav.example.org/backup/");
    record.webdav_username = TriStr("alice");
    record.webdav_password = TriStr("s3cret: with \"quotes\"");
    return record;
  }
};

TEST_F(KestrinFileTest, DefaultSettingsAreWrittenByteForByte) {
  ASSERT_EQ(IKestrin::kPacTemplate.size(), 121u);
  // The whole file is compared as text, so a change in key order, quoting or the heading comment
  // fails here even if the file would still load as the same record.
  QN_ASSERT_OK(save(IKestrin::default_template()));
  EXPECT_EQ(read_file(file()), kKestrinTemplateFile);
}

TEST_F(KestrinFileTest, AnAllUnsetRecordWrites57NullKeys) {
  // Unset fields are still written, as null. A new field that is written while unset raises the
  // count of 57.
  QN_ASSERT_OK(save(IKestrin{}));
  auto root = yaml::parse_document(read_file(file()));
  QN_ASSERT_OK(root);
  EXPECT_EQ(root->entries.size(), 57u);
  for (const auto& [key, value] : root->entries) EXPECT_EQ(value.text, "null") << key.text;
}

TEST_F(KestrinFileTest, WebDavFieldsAreCiphertextOnDiskAndPlainElsewhere) {
  const IKestrin record = with_webdav();
  QN_ASSERT_OK(save(record));
  const std::string text = read_file(file());
  EXPECT_EQ(text.find("dav.example.org"), std::string::npos);
  EXPECT_EQ(text.find("alice"), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);

  // Base64 of nonce (12) ‖ ciphertext of the JSON text ‖ tag (16).
  const std::string url = stored("webdav_url");
  auto sealed = base64::decode(url);
  QN_ASSERT_OK(sealed);
  // The sealed text is the JSON form, so its two quotes count: 31 characters of URL and 2 quotes
  // make 33, and 12 + 33 + 16 gives 61 bytes.
  EXPECT_EQ(sealed->size(), 12 + std::string_view("\"https://dav.example.org/backup/\"").size() + 16);
  EXPECT_EQ(*encrypt::decrypt_data(url), "\"https://dav.example.org/backup/\"");
  EXPECT_EQ(*encrypt::decrypt_data(stored("webdav_password")), R"("s3cret: with \"quotes\"")");

  const IKestrin loaded = load();
  EXPECT_EQ(loaded, record);
  // The JSON text is made outside the encryption scope and so carries the plain values.
  const std::string json = IKestrin::to_json_text(loaded);
  EXPECT_NE(json.find(R"("webdav_url":"https://dav.example.org/backup/","webdav_username":"alice",)"),
            std::string::npos);
}

TEST_F(KestrinFileTest, EverySaveEncryptsWithAFreshNonce) {
  QN_ASSERT_OK(save(with_webdav()));
  const std::string first = stored("webdav_username");
  QN_ASSERT_OK(save(with_webdav()));
  // Equal ciphertext for equal input would mean that a nonce was used twice under one key.
  // Comparing the stored text with a fixed string can therefore never work for these fields.
  EXPECT_NE(stored("webdav_username"), first);
  EXPECT_EQ(*encrypt::decrypt_data(stored("webdav_username")), "\"alice\"");
}

TEST_F(KestrinFileTest, EmptyWebDavTextIsWrittenAndReadsBackEmpty) {
  IKestrin record = IKestrin::default_template();
  record.webdav_url = TriStr("");
  QN_ASSERT_OK(save(record));
  // An empty value is sealed as the two-character JSON text "", so it stays distinct from an unset
  // field, which is written as null.
  EXPECT_EQ(*encrypt::decrypt_data(stored("webdav_url")), "\"\"");
  EXPECT_NE(IKestrin::to_json_text(record).find(R"("webdav_url":"")"), std::string::npos);
  EXPECT_EQ(load().webdav_url, std::optional<TriStr>(TriStr("")));
}

TEST_F(KestrinFileTest, AFieldThatDoesNotDecryptIsDroppedAndTheRestLoads) {
  struct Case {
    std::string stored;  // the webdav_url line as the file holds it
    std::string cause;   // how the warning ends
  };
  // Sixteen base64 characters with one pad decode to 11 bytes, one short of the 12-byte nonce, so
  // this case passes the base64 step and fails on length. The URL case fails earlier, at the colon
  // at offset 5.
  const std::string eleven_bytes = "AAAAAAAAAAAAAAA=";
  const Case cases[] = {
      {"https://dav.example.org/", "invalid base64 symbol at offset 5"},
      {eleven_bytes, "Invalid encrypted data"},
  };
  for (const Case& c : cases) {
    write_file(file(), "language: de\nwebdav_url: " + c.stored +
                           "\nwebdav_username: " + *encrypt::encrypt_data("\"alice\"") + "\n");
    // A new log for each case, since the check below compares the complete list of lines and would
    // otherwise see the previous case's warning too.
    app_log.emplace();
    const IKestrin loaded = load();
    EXPECT_EQ(loaded.language, std::optional<TriStr>("de")) << c.stored;
    EXPECT_FALSE(loaded.webdav_url) << c.stored;
    EXPECT_EQ(loaded.webdav_username, std::optional<TriStr>("alice")) << c.stored;
    // One line in all also shows that the valid webdav_username beside the bad field raised no
    // warning.
    EXPECT_EQ(log_lines(), std::vector<std::string>{"WARN [Config] dropped the settings field webdav_url: it does not "
                                                    "decrypt: " +
                                                    c.cause})
        << c.stored;
    // The file is not replaced and no copy is needed.
    EXPECT_EQ(home_names(), (std::vector<std::string>{".encryption_key", "kestrin.yaml"})) << c.stored;
  }
}

TEST_F(KestrinFileTest, AFieldSealedUnderAnotherKeyIsDroppedAlone) {
  IKestrin record = with_webdav();
  record.language = TriStr("de");
  ASSERT_TRUE(save(record).ok());
  // With the key file gone, the stored texts are still valid base64 of the right length, so they
  // get as far as decryption and fail there. Each of the three fields gets its own warning, and
  // the unencrypted language is untouched.
  std::filesystem::remove(home / ".encryption_key");
  const IKestrin loaded = load();
  EXPECT_EQ(loaded.language, std::optional<TriStr>("de"));
  EXPECT_FALSE(loaded.webdav_url);
  EXPECT_FALSE(loaded.webdav_username);
  EXPECT_FALSE(loaded.webdav_password);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  for (const char* field : {"webdav_url", "webdav_username", "webdav_password"}) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                              return line.starts_with(std::string("WARN [Config] dropped the settings field ") + field +
                                                      ": it does not decrypt: Decryption failed: ");
                            }),
              1)
        << field;
  }
}

TEST_F(KestrinFileTest, AnEncryptionFailureWritesNothing) {
  write_file(file(), "language: de\n");
  // A directory in the place of the key file makes the key lookup fail.
  std::filesystem::create_directories(home / ".encryption_key");  // no key can be read or made
  Status saved = save(with_webdav());
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(fmt::format("{:#}", saved.error()).find("Failed to read encryption key"), std::string::npos)
      << fmt::format("{:#}", saved.error());
  // Encryption has to succeed before the file is touched; otherwise a failed save would cost the
  // user the old settings.
  EXPECT_EQ(read_file(file()), "language: de\n");
  // Without WebDAV values the key is not needed.
  QN_EXPECT_OK(save(IKestrin::default_template()));
}

TEST_F(KestrinFileTest, MissingFileGivesDefaultsWithoutWriting) {
  EXPECT_EQ(load(), IKestrin::default_template());
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ERROR [Config] failed to read kestrin config: file not found \"" + file().string() + "\"");
  // The defaults are only returned, not saved, and no key file appears either.
  EXPECT_TRUE(home_names().empty());
}

TEST_F(KestrinFileTest, ASyntaxErrorGivesDefaultsAndKeepsTheFile) {
  write_file(file(), "language: [de\n");
  EXPECT_EQ(load(), IKestrin::default_template());
  EXPECT_EQ(read_file(file()), "language: [de\n");
  auto names = home_names();
  ASSERT_EQ(names.size(), 2u);
  // The names are sorted and "kestrin.yaml" is a prefix of the copy's name, so the copy is at
  // index 1. Its suffix is a UTC time such as 20240131T120000Z.
  EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(kestrin\.yaml\.unreadable-\d{8}T\d{6}Z)"))) << names[1];
  EXPECT_EQ(read_file(home / names[1]), "language: [de\n");
}

TEST_F(KestrinFileTest, LoadingKeepsWhatTheFileSays) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> start_page;
    std::optional<std::string_view> clash_core;
  };
  // Only the exact text /home becomes /; a trailing slash or a capital letter leaves the value
  // alone. A clash_core that is not accepted, such as a path, falls back to kestrin-mihomo.
  const Case cases[] = {
      {"start_page: /home\n", "/", std::nullopt},
      {"start_page: /home/\n", "/home/", std::nullopt},
      {"start_page: /Home\n", "/Home", std::nullopt},
      {"clash_core: kestrin-mihomo-alpha\n", std::nullopt, "kestrin-mihomo-alpha"},
      {"clash_core: ../../bin/sh\n", std::nullopt, "kestrin-mihomo"},
      {"something_else: 1\n", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    write_file(file(), c.text);
    // The expected record starts out unset and not from the template: keys missing from a readable
    // file stay unset, and defaults are not filled in by the load.
    IKestrin expected;
    if (c.start_page) expected.start_page = TriStr(*c.start_page);
    if (c.clash_core) expected.clash_core = TriStr(*c.clash_core);
    EXPECT_EQ(load(), expected) << c.text;
    // The corrected values live in memory only; the load does not write them back.
    EXPECT_EQ(read_file(file()), c.text);
  }
}

TEST_F(KestrinFileTest, SavedFileReadsBackAsTheSameRecord) {
  IKestrin record = with_webdav();
  record.theme_setting.emplace().primary_color = TriStr("#ff0000");
  record.test_list.emplace().emplace_back().url = TriStr("https://example.org");
  // Inserted as b and then a, but the file lists a first: the map is written in key order, which
  // keeps the output stable.
  record.profile_dns_settings[TriStr("b")].enabled = true;
  record.profile_dns_settings[TriStr("a")].confirmation = TriStr("d1");
  // An empty list is a value of its own, written as [] and not as null.
  record.menu_order = std::vector<TriStr>{};
  record.hotkeys = std::vector<TriStr>{TriStr("clash_mode_rule,Ctrl+R")};
  record.home_cards = *json::parse(R"({"proxy":true,"list":[1,2.5,"x"]})");
  // Texts that look like a number or a boolean must be quoted in the file to stay strings for
  // YAML.
  record.language = TriStr("123");
  record.system_proxy_bypass = TriStr("true");
  QN_ASSERT_OK(save(record));
  const std::string text = read_file(file());
  EXPECT_NE(
      text.find("profile_dns_settings:\n  a:\n    enabled: false\n    confirmation: d1\n  b:\n    enabled: true\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("theme_setting:\n  primary_color: '#ff0000'\n  secondary_color: null\n"), std::string::npos);
  EXPECT_NE(text.find("test_list:\n- uid: null\n  name: null\n  icon: null\n  url: https://example.org\n"),
            std::string::npos);
  EXPECT_NE(text.find("menu_order: []\n"), std::string::npos);
  EXPECT_NE(text.find("language: '123'\n"), std::string::npos);
  EXPECT_EQ(load(), record);
}

}  // namespace
