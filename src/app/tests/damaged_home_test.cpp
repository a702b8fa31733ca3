// The quenor program on a data home an unlucky user left behind: files it
// cannot read, a core template the core refuses, a broken DNS file, saves a
// kill interrupted, descriptors running out at exit. Nothing the user wrote
// is lost, and what the client writes is the user's alone.
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "app/tests/client_process.hpp"

namespace app_testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCoreRunning = "Core running mode changed: NotRunning -> Sidecar";

// client-0.out belongs to the home's first start; the tests print it when the core never gets to
// run.
std::string client_output(const ClientHome& client) { return read_text(client.root() / "client-0.out"); }

// "mixed-port" has to stay the first line of config.yaml, because the template test cuts the
// number out by position. The extra texts come last, each with its own line break.
void seed_ports(ClientHome& client, std::string extra_config = "", std::string extra_settings = "") {
  std::uint16_t mixed = free_port();
  write_text(client.home() / "kestrin.yaml", "kestrin_mixed_port: " + std::to_string(mixed) + "\n" + extra_settings);
  write_text(client.home() / "config.yaml", "mixed-port: " + std::to_string(mixed) +
                                                "\nsocks-port: " + std::to_string(free_port()) +
                                                "\nport: " + std::to_string(free_port()) + "\n" + extra_config);
}

// The tests run as root, which reads every file whatever its mode. Programs
// started after this lack the two capabilities that override file modes, so
// the client meets the refusals an ordinary user meets.
void start_children_without_file_override() {
  // A dropped capability leaves the bounding set for good, so children started by later tests in
  // this process lack it too. The test itself keeps what it holds already; the limit takes effect
  // when a program is executed. The drop needs CAP_SETPCAP, which root normally has.
  ASSERT_EQ(::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0), 0);
  ASSERT_EQ(::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0), 0);
}

// Counts matches that don't overlap; `part` must not be empty, or the search would stay in place.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::vector<std::string> names_starting(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

// Looks at the entry itself rather than a link's target, and works on a file with mode 0 because
// reading a mode doesn't open the file.
fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

// Takes away the access to one file at a time, each in a fresh home, and expects a normal run: the
// core starts, the exit code is 0, and the file keeps its mode and text with no copy beside it.
TEST(DamagedHomeTest, AFileTheClientCannotReadIsRunWithoutAndKeptAsItIs) {
  start_children_without_file_override();
  for (const char* name : {"config.yaml", "kestrin.yaml", "profiles.yaml"}) {
    ClientHome client;
    seed_ports(client);
    // seed_ports writes the other two files but not this one, which must exist before its mode can
    // be changed.
    if (std::string(name) == "profiles.yaml") write_text(client.home() / name, "items: []\n");
    const fs::path path = client.home() / name;
    const std::string text = read_text(path);
    fs::permissions(path, fs::perms::none, fs::perm_options::replace);

    int pid = client.start();
    ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << name << "\n" << client_output(client);
    EXPECT_EQ(client.terminate(pid), 0) << name;

    const std::string log = client.app_log();
    EXPECT_EQ(count_of(log, "ERROR [Config] failed to keep a copy of " + path.string() +
                                ", so it is left as it is: the client runs on defaults and saves nothing over it: "
                                "failed to open " +
                                path.string() + ": Permission denied (os error 13)\n"),
              1u)
        << name << "\n"
        << log;
    // Each refused save may log its own warning, so the number is open here, while the failed copy
    // above is reported exactly once.
    EXPECT_GE(
        count_of(log, "WARN [Config] not saving " + path.string() + ": it could not be read and is kept as it is"), 1u)
        << name;
    EXPECT_EQ(count_of(log, "all cleanup successful: true"), 1u) << name;
    // The mode is checked before the next step changes it to make the file readable for the
    // comparison.
    EXPECT_EQ(mode_of(path), fs::perms::none) << name;
    fs::permissions(path, fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_EQ(read_text(path), text) << name;
    EXPECT_TRUE(names_starting(client.home(), std::string(name) + ".").empty()) << name;
  }
}

// Both templates are valid YAML, but `secret` holds a mapping or a list in place of a text. The
// client has to run on the built-in template, keep one copy of the refused text, and leave
// config.yaml with its user's values.
TEST(DamagedHomeTest, ACoreTemplateTheCoreRefusesStartsOnTheBuiltInOneAndIsKeptAsideOnce) {
  for (const char* refused : {"secret: {a: b}\n", "secret: [a, b]\n"}) {
    ClientHome client;
    seed_ports(client, refused);
    const std::string text = read_text(client.home() / "config.yaml");
    int pid = client.start();
    ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << refused << client_output(client);
    const std::string runtime = read_text(client.home() / "tarnwell.yaml");
    // The built-in template's values, not the user's refused one.
    EXPECT_NE(runtime.find("\nsecret: put-a-token-now\n"), std::string::npos) << runtime;
    // "mixed-port: " is 12 characters long, so for a first line "mixed-port: 40001" the break is
    // at 17 and the 17 - 12 = 5 characters from 12 are "40001". The user's port is thus expected
    // in the runtime file although the template was refused.
    EXPECT_NE(runtime.find("mixed-port: " + text.substr(12, text.find('\n') - 12) + "\n"), std::string::npos)
        << runtime;
    std::vector<std::string> copies = names_starting(client.home(), "config.yaml.rejected-");
    ASSERT_EQ(copies.size(), 1u) << refused;
    EXPECT_EQ(read_text(client.home() / copies[0]), text);
    EXPECT_EQ(client.terminate(pid), 0);

    // The file stays the user's to mend; the next start keeps no second copy.
    int again = client.start();
    // The first start's line is still in the log, so the second start is proved by a count of 2.
    ASSERT_TRUE(client.wait_for_log(kCoreRunning, 2)) << refused;
    EXPECT_EQ(client.terminate(again), 0);
    // Comparing the whole list of names shows both that no copy was added and that the first one
    // was not replaced under a new name.
    EXPECT_EQ(names_starting(client.home(), "config.yaml.rejected-"), copies) << refused;
    const std::string kept = read_text(client.home() / "config.yaml");
    EXPECT_NE(kept.find("\nsecret:"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("put-a-token-now"), std::string::npos) << kept;
  }
}

// The settings switch the override on so that the broken file matters. One text fails to parse;
// the other parses but is a list where a mapping is needed, and its expected warning stops at the
// opening quote, leaving the rest unchecked.
TEST(DamagedHomeTest, ABrokenDnsFileWithTheOverrideOnIsReportedAndKept) {
  struct Case {
    std::string text;
    std::string warning;  // after "the DNS override is left out: "
  };
  const Case cases[] = {
      {"dns: [enable\n", "YAML syntax error: "},
      {"- a list\n", "failed to transform to yaml mapping \""},
  };
  for (const Case& c : cases) {
    ClientHome client;
    seed_ports(client, "", "enable_dns_settings: true\n");
    write_text(client.home() / "dns_config.yaml", c.text);
    int pid = client.start();
    ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << client_output(client);
    EXPECT_EQ(client.terminate(pid), 0);
    const std::string log = client.app_log();
    EXPECT_GE(count_of(log, "WARN [Config] the DNS override is left out: " + c.warning), 1u) << c.text << log;
    EXPECT_EQ(read_text(client.home() / "dns_config.yaml"), c.text);
  }
}

// A file name as a save of process `pid` gives it.
std::string temp_name(const std::string& stem, int pid) {
  // For "config" and pid 4321 this gives "config.tmp-4321-" followed by 21 times k, the length
  // that the pattern in the last test expects too.
  return stem + ".tmp-" + std::to_string(pid) + "-" + std::string(21, 'k');
}

int ended_pid() {
  // Gives a pid that no longer belongs to a process. The child leaves by _exit so that the test
  // program's exit handlers and buffers don't run twice, and waitpid reaps it, since an unreaped
  // child would still count as existing.
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Leaves two unfinished saves in each folder: one named for a process that has ended, which the
// start must remove and log once, and one named for this test process, which is alive throughout
// and must stay.
TEST(DamagedHomeTest, TheClientsFilesAreTheUsersAloneAndKilledSavesLeaveNothing) {
  ClientHome client;
  seed_ports(client);
  // A home an earlier version made, open to every account.
  fs::permissions(client.home(), fs::perms(0755), fs::perm_options::replace);
  const int ended = ended_pid();
  const int live = static_cast<int>(::getpid());
  for (const fs::path& dir : {client.home(), client.home() / "profiles"}) {
    write_text(dir / temp_name("config", ended), "half a file");
    write_text(dir / temp_name("profiles", live), "being written");
  }
  int pid = client.start();
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << client_output(client);
  EXPECT_EQ(client.terminate(pid), 0);

  const std::string log = client.app_log();
  for (const fs::path& dir : {client.home(), client.home() / "profiles"}) {
    EXPECT_FALSE(fs::exists(dir / temp_name("config", ended))) << dir;
    EXPECT_TRUE(fs::exists(dir / temp_name("profiles", live))) << dir;
    const std::string removed =
        "INFO [File] removed the stale temporary file " + (dir / temp_name("config", ended)).string();
    EXPECT_EQ(count_of(log, removed + "\n"), 1u) << removed;
  }
  for (const fs::path& dir : {client.home(), client.home() / "logs", client.runtime_dir() / "app.quenor.desktop"}) {
    // The home was opened to 0755 above, so 0700 shows that the client tightens a folder that
    // already exists.
    EXPECT_EQ(mode_of(dir), fs::perms(0700)) << dir;
  }
  std::vector<fs::path> written;
  for (const char* name : {"config.yaml", "kestrin.yaml", "profiles.yaml", "dns_config.yaml", "tarnwell.yaml"}) {
    written.push_back(client.home() / name);
  }
  for (const auto& entry : fs::directory_iterator(client.home() / "profiles")) {
    // The live process's temporary file is still there, but the test wrote it, so its mode says
    // nothing about the client.
    if (entry.path().filename().string().find(".tmp-") == std::string::npos) written.push_back(entry.path());
  }
  // Five named files plus two found under "profiles" make 7; a new file there changes the number.
  ASSERT_EQ(written.size(), 7u);  // and the Merge and Script items' files
  for (const fs::path& file : written) EXPECT_EQ(mode_of(file), fs::perms(0600)) << file;
}

// The exit saves meet a home the client may no longer write to, as a full
// disk or a process out of descriptors leaves it.
TEST(DamagedHomeTest, ExitSavesThatFailAreAFailedCleanUpWithTheirCause) {
  start_children_without_file_override();
  ClientHome client;
  seed_ports(client);
  int pid = client.start();
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << client_output(client);
  // Only now, with the core running, does the home lose its write bit, so the start's own saves go
  // through and the exit's fail. New files can't be created in the home itself, while the log in
  // its subfolder can still be written and tell the cause.
  fs::permissions(client.home(), fs::perms(0500), fs::perm_options::replace);

  EXPECT_EQ(client.terminate(pid), 1);
  fs::permissions(client.home(), fs::perms(0700), fs::perm_options::replace);
  const std::string log = client.app_log();
  for (const char* name : {"config", "kestrin", "profiles"}) {
    const std::string dir = client.home().string();
    // The process id and the 21 random characters differ from run to run, so they are matched by
    // pattern; the rest of the message is fixed.
    std::regex failed("ERROR \\[\\[Config\\]\\] failed to create temporary file \"" + dir + "/" + name +
                      "\\.tmp-[0-9]+-[_\\-0-9a-zA-Z]{21}\" for \"" + dir + "/" + name +
                      "\\.yaml\": Permission denied \\(os error 13\\)\n");
    EXPECT_TRUE(std::regex_search(log, failed)) << name << "\n" << log;
  }
  // The core still stops as it should; only the overall result turns false, and that gives the
  // exit code 1 checked above.
  EXPECT_EQ(count_of(log, "Interactive cleanup complete - core stopped: true, all cleanup successful: false\n"), 1u)
      << log;
  EXPECT_EQ(count_of(log, "资源清理完成，退出代码: 1\n"), 1u);
}

}  // namespace
}  // namespace app_testing
