/*
 * Checks which files of the icons folder are served as pictures, and with which content type. Each
 * test starts from a temporary home filled with good pictures, misleading files and one picture
 * outside the folder. Requests are percent-encoded paths relative to the icons folder, optionally
 * starting with "cache/". Files directly in the folder are judged by extension and those in the
 * cache by content, so the two groups need different fixtures.
 */
#include "app/context/icon_serving.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "utils/testing/temp_home.hpp"

namespace app_context {
namespace {

namespace fs = std::filesystem;

// The explicit length keeps the zero bytes: 8 + 4 + 4 = 16. Without it the string would end at the
// first zero, after eight bytes.
const std::string kPngBytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
// Starts with a zero byte, so without the length of 8 this would be an empty string.
const std::string kIcoBytes("\0\0\1\0\1\0\x10\x10", 8);
const std::string kSvgBytes = R"(<svg xmlns="http://www.w3.org/2000/svg"/>)";

class IconServingTest : public TempHomeTest {
 protected:
  // The base set-up has to come first, because the paths below are built on its `home`.
  void SetUp() override {
    TempHomeTest::SetUp();
    icons = home / "icons";
    // Contents here are often mere stubs such as "JPEG", which is enough where the extension
    // decides. common-20 is the reverse case: real PNG bytes under a name without extension.
    for (const auto& [name, bytes] : std::initializer_list<std::pair<std::string, std::string>>{
             {"common-17.png", kPngBytes},
             {"sysproxy-18.ico", kIcoBytes},
             {"tun-19.PNG", kPngBytes},
             {"logo.svg", kSvgBytes},
             {"photo.jpeg", "JPEG"},
             {"photo.jpg", "JPG"},
             {"anim.gif", "GIF89a"},
             {"pic.webp", "RIFF"},
             {"pic.bmp", "BM"},
             {"two words.png", kPngBytes},
             {"page.html", "<script>alert(1)</script>"},
             {"script.js", "alert(1)"},
             {"notes.txt", "text"},
             {"common-20", kPngBytes},
             {".hidden.png", kPngBytes},
         })
      write_file(icons / name, bytes);
    // Names here say little or mislead. uid2-logo puts a byte order mark and white space before
    // its SVG, uid3-logo.svg an XML declaration, and uid5-page.png is really HTML.
    for (const auto& [name, bytes] : std::initializer_list<std::pair<std::string, std::string>>{
             {"Proxy-favicon", kPngBytes},
             {"uid1-site.ico", kIcoBytes},
             {"uid2-logo", "\xEF\xBB\xBF  \n" + kSvgBytes},
             {"uid3-logo.svg", "<?xml version=\"1.0\"?>\n" + kSvgBytes},
             {"uid4-raw.bmp", "BM\x36\0\0\0"},
             {"uid5-page.png", "<!doctype html><html></html>"},
             {"uid6-xml", "<?xml version=\"1.0\"?><feed/>"},
             {"uid7-next.png.downloading", kPngBytes},
         })
      write_file(icons / "cache" / name, bytes);
    // A genuine picture just outside the folder, so the requests aimed at it can't fail merely
    // because the file is missing or is no picture.
    write_file(home / "secret.png", kPngBytes);
  }

  fs::path icons;
};

// Picked pictures by their extension, downloads by their bytes.
TEST_F(IconServingTest, ServesEachPictureWithItsType) {
  struct Case {
    std::string_view rest;
    std::string_view type;
  };
  // tun-19.PNG shows that the case of an extension doesn't matter. "two%20words.png" is decoded to
  // "two words.png" before the file is looked up.
  for (const Case& c : {
           Case{"common-17.png", "image/png"},
           Case{"sysproxy-18.ico", "image/vnd.microsoft.icon"},
           Case{"tun-19.PNG", "image/png"},
           Case{"logo.svg", "image/svg+xml"},
           Case{"photo.jpeg", "image/jpeg"},
           Case{"photo.jpg", "image/jpeg"},
           Case{"anim.gif", "image/gif"},
           Case{"pic.webp", "image/webp"},
           Case{"pic.bmp", "image/bmp"},
           Case{"two%20words.png", "image/png"},
           Case{"common%2D17.png", "image/png"},
           Case{"cache/Proxy-favicon", "image/png"},
           Case{"cache/uid1-site.ico", "image/vnd.microsoft.icon"},
           Case{"cache/uid2-logo", "image/svg+xml"},
           Case{"cache/uid3-logo.svg", "image/svg+xml"},
           Case{"cache/uid4-raw.bmp", "image/bmp"},
       }) {
    auto served = serve_icon(c.rest);
    // Asserted, since the next line dereferences the result.
    ASSERT_TRUE(served.has_value()) << c.rest;
    EXPECT_EQ(served->content_type, c.type) << c.rest;
  }
  EXPECT_EQ(serve_icon("common-17.png")->body, kPngBytes);
  EXPECT_EQ(serve_icon("cache/Proxy-favicon")->body, kPngBytes);
}

TEST_F(IconServingTest, RefusesWhatIsNoPlainPictureOfTheFolder) {
  // Slashes must be literal: "cache%2Fuid1-site.ico" is refused although "cache/uid1-site.ico" is
  // served. Checks also have to run on the decoded name, as "%2Ehidden.png" becomes ".hidden.png".
  // uid7-next.png.downloading holds PNG bytes, so its name alone has to rule it out.
  for (std::string_view rest : {
           // Ways out of the folder.
           "..%2Fsecret.png",
           "%2E%2E%2Fsecret.png",
           "..%5Csecret.png",
           "cache/..%2F..%2Fsecret.png",
           "cache/%2E%2E",
           "%2Ftmp%2Fx.png",
           "a%2Fb.png",
           "cache%2Fuid1-site.ico",
           "..",
           ".",
           "cache/.",
           // Hidden names and control characters.
           ".hidden.png",
           "%2Ehidden.png",
           "common-17.png%00.html",
           "a%0Ab.png",
           // Not pictures by name or by bytes.
           "page.html",
           "script.js",
           "notes.txt",
           "common-20",
           "cache/uid5-page.png",
           "cache/uid6-xml",
           // A download still being written.
           "cache/uid7-next.png.downloading",
           // Missing, or a folder.
           "missing.png",
           "cache/missing",
           "",
           "cache",
           "cache/",
       })
    EXPECT_FALSE(serve_icon(rest).has_value()) << rest;
}

TEST_F(IconServingTest, RefusesALinkLeadingOutOfTheFolder) {
  // The name is an ordinary picture name and the target a real picture, so the refusal has to come
  // from where the link leads.
  fs::create_symlink(home / "secret.png", icons / "linked.png");
  EXPECT_FALSE(serve_icon("linked.png").has_value());
}

TEST_F(IconServingTest, NothingWithoutTheIconsFolder) {
  // The home directory itself stays. A missing folder has to give an empty result for both kinds
  // of request.
  fs::remove_all(icons);
  EXPECT_FALSE(serve_icon("common-17.png").has_value());
  EXPECT_FALSE(serve_icon("cache/Proxy-favicon").has_value());
}

}  // namespace
}  // namespace app_context
