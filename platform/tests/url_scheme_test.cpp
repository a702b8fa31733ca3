/*
 * Registers the program as handler of a link scheme in a temporary home and compares the resulting
 * files byte for byte. A registration has two parts, written in this order: a desktop entry under
 * the data folder, then a line in the user's mimeapps.list that puts this entry first for the
 * scheme. The tests check that a second run changes nothing, that the rest of the user's list
 * survives, and that a failure leaves what was there in place. Inode numbers show whether a file
 * was replaced, and permissions are read from the files themselves.
 */
#include "platform/url_scheme.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/tests/test_support.hpp"

namespace platform {
namespace {
namespace fs = std::filesystem;

const UrlSchemeHandler kHandler{"quenor", "Quenor", "/opt/Quenor/quenor"};

constexpr std::string_view kEntry =
    "[Desktop Entry]\nType=Application\nName=Quenor\nExec=\"/opt/Quenor/quenor\" %u\nTerminal=false\n"
    "NoDisplay=true\nMimeType=x-scheme-handler/quenor;\n";
// Has no line end, so that the expected texts can add either a newline or the handlers that follow
// ours.
constexpr std::string_view kDefault = "x-scheme-handler/quenor=quenor-handler.desktop;";

// Reads in binary so that line ends and odd bytes compare exactly. A file that can't be opened
// reads as an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Uses lstat, so a link is described itself and not its target. On failure the test is marked
// failed and the facts are all zero.
struct stat facts_of(const fs::path& path) {
  struct stat facts {};
  EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
  return facts;
}

class UrlSchemeTest : public testing::PlatformEnvTest {
 protected:
  fs::path entry() const { return root_.path() / "data" / "applications" / "quenor-handler.desktop"; }
  fs::path list() const { return root_.path() / "config" / "mimeapps.list"; }

  // The base fixture doesn't set this folder. As a member of the derived class it is built after
  // the temporary root whose path it needs.
  testing::ScopedEnv config_{"XDG_CONFIG_HOME", (root_.path() / "config").string()};
};

TEST_F(UrlSchemeTest, FreshHomeGetsTheEntryAndTheDefault) {
  auto done = register_url_scheme(kHandler);
  QN_ASSERT_OK(done);
  EXPECT_EQ(*done, SchemeRegistration::Written);
  EXPECT_EQ(read(entry()), kEntry);
  EXPECT_EQ(read(list()), "[Default Applications]\n" + std::string(kDefault) + "\n");
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(facts_of(entry()).st_mode & 07777, 0644u);
  EXPECT_EQ(facts_of(list()).st_mode & 07777, 0644u);
  // Folders the user did not have are made for the user alone.
  for (const fs::path& made : {entry().parent_path(), root_.path() / "data", root_.path() / "config"}) {
    EXPECT_EQ(facts_of(made).st_mode & 07777, 0700u) << made;
  }
  // The list must be the only thing in its folder.
  const auto beside = std::distance(fs::directory_iterator(list().parent_path()), fs::directory_iterator());
  EXPECT_EQ(beside, 1) << "a temporary file was left beside the list";
}

TEST_F(UrlSchemeTest, RightRegistrationIsLeftAsItIs) {
  QN_ASSERT_OK(register_url_scheme(kHandler));
  const struct stat entry_before = facts_of(entry());
  const struct stat list_before = facts_of(list());
  auto again = register_url_scheme(kHandler);
  QN_ASSERT_OK(again);
  EXPECT_EQ(*again, SchemeRegistration::AlreadyCurrent);
  // A replaced file would be a new inode.
  EXPECT_EQ(facts_of(entry()).st_ino, entry_before.st_ino);
  EXPECT_EQ(facts_of(list()).st_ino, list_before.st_ino);
}

TEST_F(UrlSchemeTest, AnotherProgramPathRewritesOnlyTheEntry) {
  QN_ASSERT_OK(register_url_scheme(kHandler));
  const struct stat list_before = facts_of(list());
  auto moved = register_url_scheme({"quenor", "Quenor", "/usr/local/bin/quenor"});
  QN_ASSERT_OK(moved);
  // Reports Written although only one of the two files changed; the list names the entry and not
  // the program, so its inode stays the same.
  EXPECT_EQ(*moved, SchemeRegistration::Written);
  EXPECT_NE(read(entry()).find("\nExec=\"/usr/local/bin/quenor\" %u\n"), std::string::npos) << read(entry());
  EXPECT_EQ(facts_of(list()).st_ino, list_before.st_ino);
}

TEST_F(UrlSchemeTest, ListKeepsEveryOtherLine) {
  struct Case {
    std::string name;
    std::string before;
    std::string after;
  };
  const std::string ours(kDefault);
  // Only the scheme's key inside [Default Applications] may change; the same key under [Added
  // Associations] stays. Ours goes first and is not repeated:
  // "other.desktop;quenor-handler.desktop" becomes "quenor-handler.desktop;other.desktop;". When
  // the key appears twice, the first line counts and the later one is dropped with its handlers. A
  // list that already has ours first is kept with its blanks, and existing line ends, or a missing
  // one, are kept on the lines that were there.
  const Case cases[] = {
      {"OtherTypesInTheGroup",
       "# mine\n[Added Associations]\nx-scheme-handler/quenor=other.desktop;\n\n[Default Applications]\n"
       "text/html=firefox.desktop\n",
       "# mine\n[Added Associations]\nx-scheme-handler/quenor=other.desktop;\n\n[Default Applications]\n" + ours +
           "\ntext/html=firefox.desktop\n"},
      {"AnotherHandlerStaysAsFallBack",
       "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/quenor = other.desktop;"
       "quenor-handler.desktop\n[Removed Associations]\n",
       "[Default Applications]\ntext/html=firefox.desktop\n" + ours + "other.desktop;\n[Removed Associations]\n"},
      {"RepeatedKeyBecomesOneLine",
       "[Default Applications]\nx-scheme-handler/quenor=quenor-handler.desktop;\n[Default Applications]\n"
       "x-scheme-handler/quenor=other.desktop\n",
       "[Default Applications]\n" + ours + "\n[Default Applications]\n"},
      {"NoGroupAndNoFinalLineEnd", "[Added Associations]\r\ntext/plain=gedit.desktop",
       "[Added Associations]\r\ntext/plain=gedit.desktop\n\n[Default Applications]\n" + ours + "\n"},
      {"LastLineKeepsItsMissingEnd", "[Default Applications]\r\nx-scheme-handler/quenor=other.desktop",
       "[Default Applications]\r\n" + ours + "other.desktop;"},
      {"AlreadyFirstWithBlanks", "[Default Applications]\n  x-scheme-handler/quenor = quenor-handler.desktop ; b;\n",
       "[Default Applications]\n  x-scheme-handler/quenor = quenor-handler.desktop ; b;\n"},
  };
  // The cases share one home, so from the second on the entry is already right and only the list
  // is rewritten. Mode 0600 is set because it differs from the 0644 a new list gets, so a lost
  // mode would show.
  for (const Case& c : cases) {
    write(list(), c.before);
    ::chmod(list().c_str(), 0600);
    QN_ASSERT_OK(register_url_scheme(kHandler)) << c.name;
    EXPECT_EQ(read(list()), c.after) << c.name;
    EXPECT_EQ(facts_of(list()).st_mode & 07777, 0600u) << c.name << ": the list keeps its permissions";
  }
}

TEST_F(UrlSchemeTest, LinkedListIsWrittenThroughTheLink) {
  const fs::path target = root_.path() / "dotfiles" / "mimeapps.list";
  write(target, "[Default Applications]\n");
  fs::create_directories(list().parent_path());
  fs::create_symlink(target, list());
  QN_ASSERT_OK(register_url_scheme(kHandler));
  // Replacing the list by renaming a new file over its path would turn the link into a plain file
  // and leave the target unchanged.
  EXPECT_TRUE(fs::is_symlink(list()));
  EXPECT_EQ(read(target), "[Default Applications]\n" + std::string(kDefault) + "\n");
}

TEST_F(UrlSchemeTest, DanglingLinkedListIsLeftAsItIsAndNamed) {
  const fs::path target = root_.path() / "dotfiles" / "mimeapps.list";
  fs::create_directories(list().parent_path());
  fs::create_symlink(target, list());
  auto done = register_url_scheme(kHandler);
  ASSERT_FALSE(done.ok());
  // The chain joins the outer message and its cause with a colon, so the user learns both what
  // failed and which path is the reason.
  EXPECT_EQ(done.error().chain(), "failed to make quenor-handler.desktop the default of x-scheme-handler/quenor in " +
                                      list().string() + ": " + list().string() + " is a dangling link");
  EXPECT_TRUE(fs::is_symlink(list()));
  EXPECT_EQ(fs::read_symlink(list()), target);
  // The missing target must not be created through the link.
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(UrlSchemeTest, UnreadableTextIsKeptByteForByte) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the embedded zero, where a plain literal would be cut
  // short. The group name lacks its closing bracket, so it doesn't count as the group and a new
  // one is appended. The text already ends its last line, so just one blank line is added before
  // the group.
  const std::string garbage = "\xff\xfe\0binary[Default Applications\n=\n"s;
  write(list(), garbage);
  QN_ASSERT_OK(register_url_scheme(kHandler));
  EXPECT_EQ(read(list()), garbage + "\n[Default Applications]\n" + std::string(kDefault) + "\n");
}

TEST_F(UrlSchemeTest, FolderInPlaceOfTheListFailsAndStaysAsItWas) {
  // Something inside the folder makes it visible if the folder were emptied or replaced.
  fs::create_directories(list() / "inside");
  auto done = register_url_scheme(kHandler);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().chain(), "failed to make quenor-handler.desktop the default of x-scheme-handler/quenor in " +
                                      list().string() + ": " + list().string() + " is not a file");
  EXPECT_TRUE(fs::is_directory(list() / "inside"));
}

TEST_F(UrlSchemeTest, FileInPlaceOfTheApplicationsFolderFails) {
  // A plain file stands where the entry's folder should be, so the first of the two writes fails
  // and the list must not be reached.
  write(entry().parent_path(), "not a folder");
  auto done = register_url_scheme(kHandler);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().message(), "failed to write " + entry().string());
  EXPECT_FALSE(fs::exists(list())) << "the default is not set for an entry that is missing";
  EXPECT_EQ(read(entry().parent_path()), "not a folder");
}

TEST_F(UrlSchemeTest, ProgramPathIsQuotedForTheExecLine) {
  struct Case {
    std::string program;
    std::string exec;
  };
  // Two layers of escaping apply. Inside the quotes a double quote, dollar, backtick or backslash
  // gets a backslash, and then each backslash is doubled because the value is a desktop entry
  // string. So one backslash in the path becomes two and then four, and a dollar becomes two
  // backslashes and a dollar. A percent sign is doubled to keep it from being read as a field
  // code; blanks and ampersands need only the quotes.
  const Case cases[] = {
      {"/opt/Quenor & Co/quenor", R"(Exec="/opt/Quenor & Co/quenor" %u)"},
      {R"(/opt/a"b$c`d/quenor)", R"(Exec="/opt/a\\"b\\$c\\`d/quenor" %u)"},
      {R"(/opt/back\slash/quenor)", R"(Exec="/opt/back\\\\slash/quenor" %u)"},
      {"/opt/100%/quenor", R"(Exec="/opt/100%%/quenor" %u)"},
  };
  for (const Case& c : cases) {
    QN_ASSERT_OK(register_url_scheme({"quenor", "Quenor", c.program})) << c.program;
    // The newlines on both sides make the match cover a whole line.
    EXPECT_NE(read(entry()).find("\n" + c.exec + "\n"), std::string::npos) << read(entry());
  }
}

TEST_F(UrlSchemeTest, ProgramPathWithALineEndIsRefused) {
  // Written as it is, this path would end the Exec line early and add a MimeType key of its own to
  // the entry. It is refused before either file is touched.
  auto done = register_url_scheme({"quenor", "Quenor", "/opt/a\nMimeType=text/html;/quenor"});
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().message(), "failed to write the link handler's desktop entry");
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(fs::exists(list()));
}

}  // namespace
}  // namespace platform
