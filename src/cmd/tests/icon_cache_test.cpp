// The icon cache commands against a real HTTP server on loopback, and the
// name, path and picture checks they rest on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/tests/command_fixture.hpp"
#include "core/tray/icon_cache/icon_cache.hpp"
#include "error/testing/result_assertions.hpp"
#include "json/decode.hpp"
#include "platform/image.hpp"
#include "utils/dirs.hpp"
#include "utils/network/testing/subscription_server.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using ipc_testing::rejected;
using ipc_testing::resolved;
using network::testing::respond;
using network::testing::SubscriptionServer;
using ::testing::HasSubstr;

// Appends v with its most significant byte first, the order PNG uses for its numbers: 1 becomes 00
// 00 00 01.
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Appends one PNG chunk: data length, type, data, checksum. The length counts the data alone while
// the checksum covers type and data together, which is why body is joined first. The empty IEND
// chunk therefore has length 0 but still a checksum over its four letters.
void chunk(std::string& png, std::string_view type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type) + data;
  png += body;
  put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A whole PNG of one opaque red pixel, or the head of one that claims the
// given size.
std::string png(std::uint32_t width = 1, std::uint32_t height = 1) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, width);
  put32(header, height);
  // The explicit length is needed because the literal holds null bytes; without it the string
  // would end after two bytes and the header would be too short.
  header += std::string("\x08\x06\x00\x00\x00", 5);
  chunk(out, "IHDR", header);
  // One row of picture data: a leading filter byte, then red, green, blue and alpha. It stays one
  // pixel whatever width and height claim, so a huge claimed size costs the test no memory.
  const std::string row("\x00\xff\x00\x00\xff", 5);
  // The buffer starts at zlib's worst-case size. compress writes the real length back into size,
  // and the resize drops the unused tail, which would otherwise end up inside the IDAT chunk.
  std::string packed(compressBound(row.size()), '\0');
  uLongf size = packed.size();
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(row.data()), row.size());
  packed.resize(size);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

// Gives the lowest bytes of v, least significant first, as ICO and BMP store their numbers: le(22,
// 4) is 16 00 00 00 in hex.
std::string le(std::uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i, v >>= 8) out.push_back(static_cast<char>(v & 0xFF));
  return out;
}

// An ICO with the PNG above as its one picture.
std::string ico() {
  const std::string picture = png();
  // The last number before the picture is its offset in the file: a 6-byte header plus one 16-byte
  // entry makes 22. Adding a field or a second entry moves the picture, so the offset has to
  // change with it.
  return le(0, 2) + le(1, 2) + le(1, 2) + std::string("\x01\x01\x00\x00", 4) + le(1, 2) + le(32, 2) +
         le(static_cast<std::uint32_t>(picture.size()), 4) + le(22, 4) + picture;
}

// A 1x1 24-bit BMP.
std::string bmp() {
  // Three colour bytes in the order blue, green, red, and one byte of padding, because a BMP row
  // takes up a multiple of four bytes.
  const std::string pixels("\x00\x00\xff\x00", 4);
  // The pixels start at 54, which is the 14-byte file header plus the 40-byte info header; with
  // the 4 bytes of the padded row the whole file is 58 bytes.
  return "BM" + le(54 + 4, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(1, 4) + le(1, 4) + le(1, 2) + le(24, 2) +
         le(0, 4) + le(4, 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4) + pixels;
}

// Reads in binary so that picture bytes come back unchanged. A file that can't be opened gives an
// empty string, so comparing with non-empty content also proves that the file exists.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the parent folders first, since ofstream makes none, and replaces existing content. The
// stream is a temporary, so the file is flushed and closed before the next statement hands it to a
// command.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder that doesn't exist gives an empty list instead of an exception, so an empty result
// doesn't tell a missing folder from an empty one. The names are sorted because directory
// iteration has no fixed order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The JSON text of a command failure that carries nothing but a detail; to_text does the quoting
// and escaping.
std::string detail(std::string_view text) { return R"({"detail":)" + json::to_text(std::string(text)) + "}"; }

TEST(IconCheckTest, NamesAreTrimmedAndKeptToOnePlainComponent) {
  EXPECT_EQ(icon::validate_cache_file_name("  a.png \t").value(), "a.png");
  // Trimming goes beyond ASCII: the ideographic space U+3000 and the no-break space U+00A0 are
  // dropped as well.
  EXPECT_EQ(icon::validate_cache_file_name("\u3000b.ico\u00a0").value(), "b.ico");
  // Names of blanks alone are refused like empty ones, and two dots in a row are refused even
  // inside a single component, as in a..b.
  for (std::string_view name : {"", "   ", "a/b", "a\\b", "..", "a..b", ".", "C:x", "/", "x/"}) {
    Result<std::string> checked = icon::validate_cache_file_name(name);
    ASSERT_FALSE(checked.ok()) << name;
    EXPECT_EQ(checked.error().message(), "invalid icon cache file name") << name;
  }
}

TEST(IconCheckTest, OnlyAPathDirectlyInTheFolderIsAccepted) {
  EXPECT_EQ(icon::ensure_in_icons_dir("/h/icons", "a.png").value(), fs::path("/h/icons/a.png"));
  EXPECT_EQ(icon::ensure_in_icons_dir("/h/icons/", "a.png").value(), fs::path("/h/icons/a.png"));
  // The absolute path matters because joining one to a folder with std::filesystem discards the
  // folder. The trailing slash in the last name is refused too, although the part before it would
  // pass by itself.
  for (std::string_view name : {"", ".", "..", "../a.png", "sub/a.png", "/etc/passwd", "a.png/"}) {
    Result<fs::path> joined = icon::ensure_in_icons_dir("/h/icons", name);
    ASSERT_FALSE(joined.ok()) << name;
    EXPECT_EQ(joined.error().message(), "invalid icon cache file name") << name;
  }
}

TEST(IconCheckTest, PicturesByDecodingAndSvgByItsMarkers) {
  // The 2048 spaces push the svg tag far behind the XML declaration. The case expects false, so
  // the search for the marker covers only the start of a body; the same shape without the padding
  // is accepted.
  const std::string far_svg = "<?xml version=\"1.0\"?>" + std::string(2048, ' ') + "<svg/>";
  struct Case {
    std::string body;
    bool image;
  };
  // A byte order mark, leading blanks and capital letters don't hide an SVG, but an svg tag inside
  // an HTML page doesn't make the page a picture. The PNG signature alone isn't enough either: the
  // body that goes on with "broken" must fail to decode.
  const std::vector<Case> cases = {
      {png(), true},
      {ico(), true},
      {bmp(), true},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", true},
      {"\xEF\xBB\xBF\r\n\n  <?XML version='1.0'?>\n<SVG/>", true},
      {"<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN'><svg/>", true},
      {"\xEF\xBB\xBF\n\n<!DOCTYPE HTML><html><svg/></html>", false},
      {"<html><body>not found</body></html>", false},
      {"<head></head>", false},
      {"<?xml version='1.0'?><note/>", false},
      {far_svg, false},
      {"\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", false},
      {"GIF89a\x01\x00\x01\x00", false},
      {"\x89PNG\r\n\x1a\nbroken", false},
      {"", false},
  };
  // Only the first 40 bytes go into the failure message, since one of the bodies is over two
  // thousand bytes long.
  for (const Case& c : cases) EXPECT_EQ(icon::looks_like_image(c.body), c.image) << c.body.substr(0, 40);
}

TEST(IconCheckTest, APictureClaimingMorePixelsThanTheCeilingIsNotDecoded) {
  // The header claims 400 million pixels, 1.6 GB at four bytes each, while the data holds one.
  // Checking the message shows that the size limit refused it, not the lack of pixel data.
  Result<platform::RgbaImage> decoded = platform::decode_image(png(20000, 20000));
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().message(), "image exceeds the pixel memory limit");
  EXPECT_FALSE(icon::looks_like_image(png(20000, 20000)));
  EXPECT_TRUE(platform::decode_image(png(1, 1)).ok());
}

// Runs the icon commands with a server of its own for each test. The cache member is only a path:
// the set-up doesn't create the folder, so tests that look into it also work when a command never
// made it.
class IconCacheTest : public cmd_testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    cache = home / "icons" / "cache";
  }
  // Both values are passed through to_text, so a backslash or tab in a test name reaches the
  // command as that character and not as broken JSON.
  ipc_testing::Delivery download(std::string_view url, std::string_view name) {
    return invoke("download_icon_cache", R"({"url":)" + json::to_text(std::string(url)) + R"(,"name":)" +
                                             json::to_text(std::string(name)) + "}");
  }
  // previous names the tag of the copy to be replaced, current the tag of the new one; an empty
  // previous replaces nothing.
  ipc_testing::Delivery copy(const fs::path& source, std::string_view name, std::string_view previous,
                             std::string_view current) {
    return invoke("copy_icon_file", R"({"path":)" + json::to_text(source.string()) + R"(,"iconInfo":{"name":)" +
                                        json::to_text(std::string(name)) + R"(,"previous_t":)" +
                                        json::to_text(std::string(previous)) + R"(,"current_t":)" +
                                        json::to_text(std::string(current)) + "}}");
  }
  static ipc_testing::Delivery path_reply(const fs::path& path) { return resolved(json::to_text(path.string())); }

  SubscriptionServer server;
  fs::path cache;
};

TEST_F(IconCacheTest, ABlankedNameIsCachedOnceAndThenAnsweredWithoutARequest) {
  server.route("/a.png", respond(png()));
  EXPECT_EQ(download(server.url("/a.png"), "  a.png "), path_reply(cache / "a.png"));
  EXPECT_EQ(read(cache / "a.png"), png());
  EXPECT_EQ(names_in(cache), std::vector<std::string>{"a.png"});
  // This address has no route and would fail if it were fetched. The command still answers with
  // the cached path, and the request count below stays at one.
  EXPECT_EQ(download(server.url("/other.png"), "a.png"), path_reply(cache / "a.png"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(IconCacheTest, RefusedNamesAskNothingOfTheServer) {
  // The route would deliver a proper picture, so a rejection can only come from the name, and the
  // empty request list shows that the name is checked before anything is fetched.
  server.route("/a.png", respond(png()));
  for (std::string_view name : {"", " ", "a/b", "a\\b", "..", "a..b", ".", "C:x"}) {
    EXPECT_EQ(download(server.url("/a.png"), name), rejected(detail("invalid icon cache file name"))) << name;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(IconCacheTest, BodiesThatAreNoPictureWriteNothingAndClearAStaleDownload) {
  // Starts with a whole picture and exceeds the limit by exactly the length of that picture, so
  // the refusal comes from the size and not from the content.
  const std::string big = png() + std::string(icon::kMaxDownloadBytes, 'x');
  server.route("/page", respond("\xEF\xBB\xBF\r\n<!DOCTYPE HTML><html></html>"));
  server.route("/empty", respond(""));
  server.route("/jpeg", respond("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"));
  server.route("/big", respond(big));
  // Stands for an interrupted earlier download, under the target's name plus a suffix. The first
  // refused body must already clear it, because the folder is checked after each one.
  write(cache / "x.png.downloading", "partial");
  for (std::string_view path : {"/page", "/empty", "/jpeg"}) {
    const std::string url = server.url(path);
    EXPECT_EQ(download(url, "x.png"), rejected(detail("Downloaded content is not a valid image: " + url)));
    EXPECT_TRUE(names_in(cache).empty()) << path;
  }
  EXPECT_EQ(download(server.url("/big"), "x.png"), rejected(detail("response exceeded the 10485760 byte limit")));
  // No route is set for this path, so the server answers 404 and the status ends up in the detail.
  EXPECT_EQ(download(server.url("/missing"), "x.png"), rejected(detail("request failed with status 404 Not Found")));
  EXPECT_TRUE(names_in(cache).empty());
}

TEST_F(IconCacheTest, OnlyWebAddressesAreFetched) {
  // The file holds a real picture, so its content gives no reason for the rejection; what is left
  // is the address.
  write(root / "secret.png", png());
  const ipc_testing::Delivery reply = download("file://" + (root / "secret.png").string(), "s.png");
  EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_TRUE(names_in(cache).empty());
}

TEST_F(IconCacheTest, SvgDocumentsAndEveryRasterFormatAreCached) {
  const std::string svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  server.route("/s.svg", respond(svg));
  server.route("/i.ico", respond(ico()));
  server.route("/b.bmp", respond(bmp()));
  EXPECT_EQ(download(server.url("/s.svg"), "s.svg"), path_reply(cache / "s.svg"));
  EXPECT_EQ(download(server.url("/i.ico"), "i.ico"), path_reply(cache / "i.ico"));
  // The name has no extension and the body is still accepted: the content decides, and the file
  // keeps the name it was asked for.
  EXPECT_EQ(download(server.url("/b.bmp"), "b"), path_reply(cache / "b"));
  EXPECT_EQ(read(cache / "s.svg"), svg);
  EXPECT_EQ(names_in(cache), (std::vector<std::string>{"b", "i.ico", "s.svg"}));
}

TEST_F(IconCacheTest, CopiesAreNamedByNameTagAndExtension) {
  // A source without an extension is stored as .ico, while an existing extension keeps its case,
  // as .PNG does. The bytes are no pictures, so this also shows that a copy isn't checked the way
  // a download is.
  write(root / "icon", "ico bytes");
  write(root / "pic.PNG", "png bytes");
  EXPECT_EQ(copy(root / "icon", " common ", "", " 7 "), path_reply(home / "icons" / "common-7.ico"));
  EXPECT_EQ(copy(root / "pic.PNG", "tun", " ", "1"), path_reply(home / "icons" / "tun-1.PNG"));
  EXPECT_EQ(read(home / "icons" / "tun-1.PNG"), "png bytes");
  EXPECT_EQ(names_in(home / "icons"), (std::vector<std::string>{"common-7.ico", "tun-1.PNG"}));
  EXPECT_EQ(dirs::find_target_icons("common").value(), (home / "icons" / "common-7.ico").string());
}

TEST_F(IconCacheTest, ACopyReplacesThePreviousPngAndIcoOnly) {
  write(root / "new.png", "new");
  // With 100 as the previous tag, the .png and .ico of common-100 must go. The .jpg stays because
  // of its extension and common-5.png because of its tag.
  for (std::string_view old : {"common-100.png", "common-100.ico", "common-100.jpg", "common-5.png"}) {
    write(home / "icons" / old, "old");
  }
  EXPECT_EQ(copy(root / "new.png", "common", "100", "101"), path_reply(home / "icons" / "common-101.png"));
  EXPECT_EQ(names_in(home / "icons"), (std::vector<std::string>{"common-100.jpg", "common-101.png", "common-5.png"}));
  // Previous and current tag are the same, so the new copy has the name of the one to be replaced.
  // The removal must not take the fresh file with it, which the read below checks.
  EXPECT_EQ(copy(root / "new.png", "common", "5", "5"), path_reply(home / "icons" / "common-5.png"));
  EXPECT_EQ(read(home / "icons" / "common-5.png"), "new");
}

TEST_F(IconCacheTest, AMissingSourceMakesTheFolderAndRemovesNothing) {
  EXPECT_EQ(copy(root / "gone.png", "common", "1", "2"), rejected(detail("file not found")));
  // The folder exists after the failure, so it is made before the source is looked for. The second
  // call then shows that the previous copy survives such a failure.
  EXPECT_TRUE(fs::is_directory(home / "icons"));
  write(home / "icons" / "common-1.png", "old");
  EXPECT_EQ(copy(root / "gone.png", "common", "1", "2"), rejected(detail("file not found")));
  EXPECT_EQ(names_in(home / "icons"), std::vector<std::string>{"common-1.png"});
}

TEST_F(IconCacheTest, AFailedCopyKeepsTheCopyItWasToReplace) {
  // Writing a file inside it turns folder.png into a directory: the path exists but can't be
  // copied as a file. The old copy has to survive, so it may only be removed once the new one is
  // in place.
  write(root / "folder.png" / "inside", "not a file");
  write(home / "icons" / "common-1.png", "old");
  const ipc_testing::Delivery reply = copy(root / "folder.png", "common", "1", "2");
  EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_EQ(read(home / "icons" / "common-1.png"), "old");
}

TEST_F(IconCacheTest, BadTagsAndIconInfoShapesAreRefused) {
  write(root / "a.png", "a");
  // The previous tag is checked as strictly as the current one, since it also becomes part of a
  // file name, in this case of files to remove.
  EXPECT_EQ(copy(root / "a.png", "common", "x/..", "2"), rejected(detail("invalid icon cache file name")));
  EXPECT_EQ(copy(root / "a.png", "common", "", ".."), rejected(detail("invalid icon cache file name")));
  const std::string path = json::to_text((root / "a.png").string());
  // The three shapes are a missing previous_t, a number where current_t needs text, and a plain
  // string in place of the object. Each must be refused while the arguments are decoded.
  for (std::string info :
       {R"({"name":"a","current_t":"1"})", R"({"name":"a","previous_t":"","current_t":1})", R"("text")"}) {
    const ipc_testing::Delivery reply = invoke("copy_icon_file", R"({"path":)" + path + R"(,"iconInfo":)" + info + "}");
    EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject) << info;
    EXPECT_THAT(reply.json, HasSubstr("invalid args `iconInfo` for command `copy_icon_file`")) << info;
  }
  // Unlike a missing source, refused tags and arguments must not even create the folder.
  EXPECT_FALSE(fs::exists(home / "icons"));
}

}  // namespace
}  // namespace cmd
