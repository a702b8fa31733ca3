/*
 * Compares what the asset server delivers with the fixture folder the assets were packed from. The
 * files on disk are the reference for bodies and script hashes, so a change to the fixture needs
 * no new expected contents, though names and the script count are written out. Further tests cover
 * the fallback to the entry document, content types, the security policy and damaged bodies.
 */
#include "app/context/asset_serving.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "app/context/content_security.hpp"
#include "app/context/testing/fixture_assets.hpp"
#include "error/testing/result_assertions.hpp"
#include "utils/base64.hpp"

namespace app_context {
namespace {

const std::filesystem::path kFixture = QUENOR_FIXTURE_DIST;

std::string file_text(const std::filesystem::path& file) {
  // Binary mode keeps Windows from translating line ends, which would make equal files compare as
  // different.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> fixture_files() {
  std::vector<std::filesystem::path> out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(kFixture))
    if (item.is_regular_file()) out.push_back(item.path());
  return out;
}

// On failure the error message takes the place of the key, so a mismatch in a test shows why
// nothing was served.
std::string served_key(std::string_view path) {
  auto served = serve_asset(embedded::fixture_assets(), path);
  return served ? served->key : served.error().message();
}

TEST(AssetServingTest, EveryServedBodyEqualsItsFile) {
  auto files = fixture_files();
  // Equal counts, together with the lookup of each file below, show that nothing was packed
  // besides the folder's files.
  ASSERT_EQ(files.size(), embedded::fixture_assets().entries.size());
  for (const auto& file : files) {
    // Keys are the path relative to the fixture folder with forward slashes and a leading one,
    // such as "/assets/view-M2x8qPz1.js".
    std::string key = "/" + file.lexically_relative(kFixture).generic_string();
    auto served = serve_asset(embedded::fixture_assets(), key);
    QN_ASSERT_OK(served);
    EXPECT_EQ(served->key, key);
    EXPECT_EQ(served->body, file_text(file)) << key;
  }
}

TEST(AssetServingTest, IconStoredLargerThanItsFileIsDeliveredIdentical) {
  const std::string key = "/assets/logo-Hn3kP2sQ.ico";
  auto stored = find_asset(embedded::fixture_assets(), key);
  ASSERT_TRUE(stored);
  std::string file = file_text(kFixture / "assets/logo-Hn3kP2sQ.ico");
  // Compression can make a small file grow. The test needs such a file, so this fails if the
  // fixture's icon ever stops being one.
  EXPECT_GT(stored->size(), file.size());
  auto served = serve_asset(embedded::fixture_assets(), key);
  QN_ASSERT_OK(served);
  EXPECT_EQ(served->body, file);
  EXPECT_EQ(served->content_type, "image/vnd.microsoft.icon");
}

// Keys are case-sensitive, so "/Index.html" is no match and reaches the entry document by
// fallback, as does a script name from another build. "%5F" is decoded to "_" before the lookup
// and finds its own file.
TEST(AssetServingTest, PathsFallBackToTheEntryDocument) {
  struct Case {
    std::string_view path;
    std::string_view key;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},
      {"/settings", "/index.html"},
      {"/settings/", "/index.html"},
      {"/proxies", "/index.html"},
      {"/Index.html", "/index.html"},
      {"/assets/INDEX-Dk29sLq_.js", "/index.html"},
      {"/assets/index-OtherBld.js", "/index.html"},
      {"/assets/icon%5Flight-Lk3j9aQw.svg", "/assets/icon_light-Lk3j9aQw.svg"},
      {"/assets/view-M2x8qPz1.js", "/assets/view-M2x8qPz1.js"},
  };
  for (const Case& test : cases) EXPECT_EQ(served_key(test.path), test.key) << test.path;
  // The key alone does not prove the content, so the body is compared too, once for a fallback
  // path and once for the root.
  std::string entry = file_text(kFixture / "index.html");
  EXPECT_EQ(serve_asset(embedded::fixture_assets(), "/settings")->body, entry);
  EXPECT_EQ(serve_asset(embedded::fixture_assets(), "/")->body, entry);
}

TEST(AssetServingTest, ContentTypesFollowTheExtension) {
  struct Case {
    std::string_view path, type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/view-M2x8qPz1.js", "text/javascript"},
      {"/assets/index-Pw0r7m-B.css", "text/css"},
      {"/assets/icon_light-Lk3j9aQw.svg", "image/svg+xml"},
      {"/assets/logo-Hn3kP2sQ.ico", "image/vnd.microsoft.icon"},
      {"/assets/twemoji-Rt5y6U7i.ttf", "font/ttf"},
  };
  for (const Case& test : cases) EXPECT_EQ(serve_asset(embedded::fixture_assets(), test.path)->content_type, test.type);
}

TEST(AssetServingTest, OneSortedUniqueHashPerScript) {
  std::vector<std::string> expected;
  for (const auto& file : fixture_files()) {
    if (file.extension() != ".js") continue;
    std::string body = file_text(file);
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), digest);
    // The form a policy's script source expects: the Base64 of the raw digest, not of its hex
    // text, inside single quotes.
    expected.push_back("'sha256-" + base64::encode(digest) + "'");
  }
  // The directory walk has no fixed order, while the packed hashes are sorted, so the expected
  // list is sorted before comparing.
  std::sort(expected.begin(), expected.end());
  auto hashes = embedded::fixture_assets().script_hashes;
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(hashes.begin(), hashes.end()), expected);
  // 8 characters of "'sha256-", 44 of Base64 for 32 bytes and the closing quote make 53.
  for (std::string_view hash : hashes) EXPECT_EQ(hash.size(), 53u) << hash;
  // Looks for a neighbour pair where the first is greater or equal. Finding none proves the hashes
  // strictly ascending, hence sorted and without duplicates.
  EXPECT_TRUE(std::adjacent_find(hashes.begin(), hashes.end(), std::greater_equal<>()) == hashes.end());
}

TEST(AssetServingTest, PolicyAdmitsOnlyOwnScriptsAndNamedConnections) {
  const auto& assets = embedded::fixture_assets();
  std::vector<std::string> connect{"quenor-asset://localhost", "http://127.0.0.1:9097", "ws://127.0.0.1:9097"};
  std::string hashes;
  // Each hash brings its own leading space, so the list joins directly onto 'self' in the policy.
  for (std::string_view hash : assets.script_hashes) hashes += " " + std::string(hash);
  EXPECT_EQ(content_security_policy(assets, connect),
            "default-src 'self'; script-src 'self'" + hashes +
                "; worker-src 'self' blob:; style-src 'self' 'unsafe-inline' https:; font-src 'self' data: https:; "
                "img-src 'self' data: https:; connect-src quenor-asset://localhost http://127.0.0.1:9097 "
                "ws://127.0.0.1:9097");
}

TEST(AssetServingTest, BrokenBodiesAreRefusedWhole) {
  const std::uint8_t garbage[] = {0xff, 0x00, 0x12, 0x34, 0x56};
  // Half of a genuine stream starts correctly and merely ends too early, a different failure from
  // bytes that are no stream at all. Both must give an error rather than partial output.
  auto stored = *find_asset(embedded::fixture_assets(), "/index.html");
  struct Case {
    std::span<const std::uint8_t> body;
  } cases[] = {{garbage}, {stored.first(stored.size() / 2)}};
  for (const Case& test : cases) {
    auto decoded = brotli_decompress(test.body);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message(), "the asset body is not a whole Brotli stream");
  }
  const AssetEntry broken[] = {{"/index.html", garbage}};
  // "/settings" falls back to the broken entry document, and the error names the key that was
  // tried, "/index.html", not the path asked for.
  auto served = serve_asset(EmbeddedAssets{broken, {}}, "/settings");
  ASSERT_FALSE(served.ok());
  EXPECT_EQ(served.error().chain(), "failed to serve /index.html: the asset body is not a whole Brotli stream");
  // With no entries there is no document to fall back to, so here the message names the requested
  // path.
  EXPECT_EQ(serve_asset(EmbeddedAssets{}, "/x").error().message(), "asset not found: /x");
}

}  // namespace
}  // namespace app_context
