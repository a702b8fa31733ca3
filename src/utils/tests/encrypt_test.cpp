#include "utils/encrypt.hpp"

#include <thread>

#include "error/testing/result_assertions.hpp"
#include "utils/base64.hpp"
#include "utils/testing/temp_home.hpp"

namespace {

using EncryptTest = TempHomeTest;
using Field = std::optional<std::string>;

Field write_field(const Field& value) {
  auto written = encrypt::with_encryption([&] { return encrypt::serialize_encrypted(value); });
  QN_EXPECT_OK(written) << written.error().chain();
  return written.ok() ? *written : Field();
}

Result<Field> read_field(const Field& stored) {
  return encrypt::with_encryption([&] { return encrypt::deserialize_encrypted(stored); });
}

TEST_F(EncryptTest, ScopeIsOnlyActiveInsideWithEncryption) {
  EXPECT_FALSE(encrypt::is_encryption_active());
  bool inside = encrypt::with_encryption([] { return encrypt::is_encryption_active(); });
  EXPECT_TRUE(inside);
  EXPECT_FALSE(encrypt::is_encryption_active());
}

TEST_F(EncryptTest, ScopeIsNotSeenByOtherThreads) {
  bool seen_elsewhere = true;
  encrypt::with_encryption([&] { std::thread([&] { seen_elsewhere = encrypt::is_encryption_active(); }).join(); });
  EXPECT_FALSE(seen_elsewhere);
}

TEST_F(EncryptTest, StoredTextIsBase64OfNonceCiphertextAndTag) {
  auto stored = encrypt::encrypt_data("\"abc\"");
  QN_ASSERT_OK(stored) << stored.error().chain();
  EXPECT_EQ(stored->size(), 44u);
  auto bytes = base64::decode(*stored);
  QN_ASSERT_OK(bytes);
  EXPECT_EQ(bytes->size(), 12u + 5u + 16u);
}

TEST_F(EncryptTest, FieldsRoundTripAndEverySaveDiffers) {
  for (const char* value : {"https://dav.example.com/backup", "user", "", "pässwörd \"quoted\"\n"}) {
    Field first = write_field(std::string(value));
    Field second = write_field(std::string(value));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second) << "a fresh nonce each time";
    EXPECT_EQ(first->find(value[0] ? value : "\x01"), std::string::npos);
    for (const Field& stored : {first, second}) {
      auto read = read_field(stored);
      QN_ASSERT_OK(read) << read.error().chain();
      EXPECT_EQ(*read, Field(value));
    }
  }
}

TEST_F(EncryptTest, AbsentValueIsWrittenEncryptedAndReadAbsent) {
  Field stored = write_field(std::nullopt);
  ASSERT_TRUE(stored.has_value());
  auto plain = encrypt::decrypt_data(*stored);
  QN_ASSERT_OK(plain);
  EXPECT_EQ(*plain, "null");
  auto read = read_field(stored);
  QN_ASSERT_OK(read);
  EXPECT_EQ(*read, std::nullopt);
}

TEST_F(EncryptTest, OutsideTheScopeValuesPassPlain) {
  auto written = encrypt::serialize_encrypted(std::string("secret"));
  QN_ASSERT_OK(written);
  EXPECT_EQ(*written, Field("secret"));
  auto read = encrypt::deserialize_encrypted(std::string("secret"));
  QN_ASSERT_OK(read);
  EXPECT_EQ(*read, Field("secret"));
  EXPECT_EQ(*encrypt::deserialize_encrypted(std::nullopt), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(home / ".encryption_key")) << "no key is needed outside the scope";
}

TEST_F(EncryptTest, EmptyOrNullStoredTextReadsAbsent) {
  for (const Field& stored : {Field(), Field("")}) {
    auto read = read_field(stored);
    QN_ASSERT_OK(read);
    EXPECT_EQ(*read, std::nullopt);
  }
}

TEST_F(EncryptTest, UnreadableStoredTextsFailTheField) {
  struct Case {
    std::string stored;
    std::string error;
  };
  const Case cases[] = {
      {"plain text", "invalid base64 length 10"},
      {"plaintext!!=", "invalid base64 symbol at offset 9"},
      {base64::encode(std::vector<std::uint8_t>(11, 7)), "Invalid encrypted data"},
      {base64::encode(std::vector<std::uint8_t>(20, 7)), "Decryption failed: authentication failed"},
      {base64::encode(std::vector<std::uint8_t>(40, 7)), "Decryption failed: authentication failed"},
  };
  for (const auto& c : cases) {
    auto read = read_field(c.stored);
    ASSERT_FALSE(read.ok()) << c.stored;
    EXPECT_EQ(read.error().chain(), c.error);
  }
}

TEST_F(EncryptTest, StoredTextFromAnotherKeyFailsToDecrypt) {
  Field stored = write_field(std::string("password"));
  std::filesystem::remove(home / ".encryption_key");
  auto read = read_field(stored);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().chain(), "Decryption failed: authentication failed");
  EXPECT_TRUE(std::filesystem::exists(home / ".encryption_key")) << "a new key was made";
}

TEST_F(EncryptTest, TamperedStoredTextFailsToDecrypt) {
  Field stored = write_field(std::string("password"));
  auto bytes = *base64::decode(*stored);
  bytes[14] ^= 1;
  auto read = read_field(base64::encode(bytes));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().chain(), "Decryption failed: authentication failed");
}

TEST_F(EncryptTest, KeyOfWrongLengthFailsEveryOperation) {
  write_file(home / ".encryption_key", std::string(16, 'k'));
  auto written = encrypt::with_encryption([] { return encrypt::serialize_encrypted(std::string("x")); });
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().chain(), "Invalid key length: expected 32 bytes, got 16");
  EXPECT_FALSE(encrypt::decrypt_data(base64::encode(std::vector<std::uint8_t>(40, 1))).ok());
}

TEST_F(EncryptTest, DecryptedPayloadMustBeAJsonStringOrNull) {
  for (const char* payload : {"42", "{\"a\":1}", "\"unterminated"}) {
    auto stored = encrypt::encrypt_data(payload);
    QN_ASSERT_OK(stored);
    EXPECT_FALSE(read_field(*stored).ok()) << payload;
  }
}

}  // namespace
