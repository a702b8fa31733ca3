// The geo databases the build ships beside the program, as a first start on
// a fresh machine finds them, and as a damaged install lacks one.
#include <gtest/gtest.h>

#include "app/tests/client_process.hpp"

namespace app_testing {
namespace {

namespace fs = std::filesystem;

// Starts the client and compares the geo files that arrive in its home, byte for byte, with those
// in the resources folder beside the program. The first test runs the program where it was built.
// The second has install_copy lay out a separate install with one file left out, and must call
// use_program before start so that the client runs from there.
constexpr const char* kGeoFiles[] = {"Country.mmdb", "ASN.mmdb", "geoip.dat", "geosite.dat"};

// The program linked into a folder of the test's own, with the sidecar core
// beside it and the shipped files given.
fs::path install_copy(const ClientHome& client, const std::vector<std::string>& shipped) {
  fs::path bin = client.root() / "install" / "bin";
  fs::create_directories(bin / "resources");
  fs::path built = built_program().parent_path();
  for (const char* program : {"quenor", "kestrin-mihomo"}) {
    std::error_code linked;
    // A hard link avoids copying the binaries but cannot cross file systems, so a failure falls
    // back to a real copy.
    fs::create_hard_link(built / program, bin / program, linked);
    if (linked) fs::copy_file(built / program, bin / program);
  }
  for (const std::string& name : shipped) fs::copy_file(built / "resources" / name, bin / "resources" / name);
  return bin / "quenor";
}

TEST(GeoResourcesProgramTest, FirstStartCopiesEveryShippedFileWithoutAnError) {
  ClientHome client;
  int pid = client.start();
  ASSERT_TRUE(client.wait_for_log("应用就绪")) << read_text(client.root() / "client-0.out");
  fs::path shipped = built_program().parent_path() / "resources";
  for (const char* name : kGeoFiles) {
    EXPECT_TRUE(client.wait_for_file(client.home() / name)) << name;
    std::string bytes = read_text(shipped / name);
    // Without this, two empty texts would compare equal below and pass.
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(read_text(client.home() / name), bytes) << name;
  }
  EXPECT_EQ(client.terminate(pid), 0);
  // Read after the client has ended, so errors logged while it shuts down count too. Only those
  // that mention a resource fail the test.
  std::vector<std::string> errors = client.log_lines_with("ERROR");
  for (const std::string& line : errors) EXPECT_EQ(line.find("resource"), std::string::npos) << line;
}

TEST(GeoResourcesProgramTest, AShippedFileMissingFromTheInstallIsOneWarning) {
  ClientHome client;
  // geosite.dat is the one left out, so the warning below must name it as the source.
  fs::path program = install_copy(client, {"Country.mmdb", "ASN.mmdb", "geoip.dat"});
  client.use_program(program);
  int pid = client.start();
  ASSERT_TRUE(client.wait_for_log("failed to copy resource")) << read_text(client.root() / "client-0.out");
  // The start still gets to this line after the failed copy, so a missing file does not stop it.
  ASSERT_TRUE(client.wait_for_log("应用就绪"));
  fs::path missing = program.parent_path() / "resources" / "geosite.dat";
  // Comparing the whole list also pins the count: a second warning, or one for a file that was
  // shipped, would fail.
  EXPECT_EQ(client.log_lines_with("failed to copy resource"),
            std::vector<std::string>{"WARN [Setup] failed to copy resource " + missing.string() + " to " +
                                     (client.home() / "geosite.dat").string() + ": No such file or directory"});
  for (const char* name : {"Country.mmdb", "ASN.mmdb", "geoip.dat"}) {
    EXPECT_EQ(read_text(client.home() / name), read_text(program.parent_path() / "resources" / name)) << name;
  }
  // The failed copy must not leave an empty or partial file behind under this name.
  EXPECT_FALSE(fs::exists(client.home() / "geosite.dat"));
  EXPECT_EQ(client.terminate(pid), 0);
}

}  // namespace
}  // namespace app_testing
