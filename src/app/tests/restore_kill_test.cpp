// Restores of a large backup killed with SIGKILL at random moments, each
// followed by a start: the data home must then hold all old or all restored
// files, no staging folder, and the start's log must say which way it went.
// QUENOR_RESTORE_KILLS sets the number of kills (half of them while the
// files are swapped), QUENOR_RESTORE_SEED the random seed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <random>
#include <thread>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "app/tests/client_process.hpp"

namespace app_testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Files = std::map<std::string, std::string>;

// Drives the client from outside over stdio and watches a restore through the staging folder's
// files alone. prepare() must come first: it makes the archive, records the file set on either
// side of an undisturbed restore and measures how long the restore and its swap take. The test
// body then loops: it puts the old set back, starts the client, sends the restore, kills it after
// a random delay within those measured times, and compares what the next start leaves with the two
// sets.
constexpr const char* kCoreRunning = "Core running mode changed: NotRunning -> Sidecar";
// The kill loop searches by the leading words but compares the whole line, so a reworded tail
// fails as a mismatch.
constexpr const char* kBack =
    "WARN [Backup] Rolled a restore cut short back: the data folder holds the files from "
    "before the restore";
constexpr const char* kForward =
    "WARN [Backup] Rolled a restore cut short forward: the data folder holds the "
    "restored files";
// Fewer files shorten the swap. prepare() looks for the journal only about every 5 ms, and a swap
// that slips between two looks fails its journal_at assertion.
constexpr int kProfileFiles = 3000;

int from_env(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : fallback;
}

class RestoreKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ports are drawn once and go into both file sets, so a roll in either direction leaves
    // them the same. The mixed port has to agree between config.yaml and kestrin.yaml.
    const std::uint16_t mixed = free_port();
    ports = fmt::format("mixed-port: {}\nsocks-port: {}\nport: {}\n", mixed, free_port(), free_port());
    kestrin_ports = fmt::format("kestrin_mixed_port: {}\n", mixed);
  }

  // The files a restore may change.
  Files data_files() const {
    // Keys are paths relative to the home, so write_files() can put a set back. A missing file
    // gets no key, which makes its absence count in a comparison.
    Files files;
    for (const char* name : {"config.yaml", "kestrin.yaml", "profiles.yaml", "dns_config.yaml"}) {
      if (fs::exists(client.home() / name)) files[name] = read_text(client.home() / name);
    }
    // With the error code a missing profiles folder gives no entries where it would otherwise
    // throw.
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(client.home() / "profiles", ec)) {
      files["profiles/" + item.path().filename().string()] = read_text(item.path());
    }
    return files;
  }

  void write_files(const Files& files) {
    // Drops profiles the set lacks, such as only-restored.yaml when the old set goes back. The
    // top-level files are just overwritten.
    fs::remove_all(client.home() / "profiles");
    for (const auto& [name, bytes] : files) write_text(client.home() / name, bytes);
  }

  std::string log_tail() const {
    const std::string log = client.app_log();
    // The size test keeps the subtraction from wrapping below zero on a log shorter than 4000
    // bytes.
    return log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  }

  std::vector<fs::path> staging_folders() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(client.home(), ec)) {
      // A folder already renamed to end in -done matches too, so the list empties only when that
      // one is gone as well.
      if (item.path().filename().string().starts_with(".restore-")) found.push_back(item.path());
    }
    return found;
  }

  bool journal_written() const {
    for (const fs::path& folder : staging_folders()) {
      if (fs::exists(folder / "journal")) return true;
    }
    return false;
  }

  // The swap is committed: its marker is written, or its folder retired.
  bool swap_committed() const {
    for (const fs::path& folder : staging_folders()) {
      if (fs::exists(folder / "committed") || folder.filename().string().ends_with("-done")) return true;
    }
    return false;
  }

  // A start that comes up, then ends; its log alone is kept.
  void start_once() {
    // With the old log gone, the wait below cannot be satisfied by an earlier start's line, and
    // later log searches see this start alone.
    fs::remove(client.home() / "logs" / "latest.log");
    auto child = client.start_stdio();
    ASSERT_TRUE(client.wait_for_log(kCoreRunning, 1, 60s)) << client.app_log();
    EXPECT_EQ(client.stop_stdio(child, 60s), 0);
  }

  // The caller owns the running child and ends it with stop_stdio() or kill_and_reap(). The check
  // is an EXPECT because gtest's ASSERT macros need a function returning void.
  ClientHome::StdioChild started() {
    fs::remove(client.home() / "logs" / "latest.log");
    auto child = client.start_stdio();
    EXPECT_TRUE(client.wait_for_log(kCoreRunning, 1, 60s)) << client.app_log();
    return child;
  }

  void send_restore(const ClientHome::StdioChild& child) {
    // Does not wait for the reply, so a kill can land while the restore runs. Doubled braces are
    // fmt's escape for single ones.
    ClientHome::send_line(child,
                          fmt::format(R"({{"id":1,"cmd":"restore_local_backup","args":{{"filename":"{}"}}}})", backup));
  }

  void kill_and_reap(ClientHome::StdioChild& child) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.to_client);
    ::close(child.from_client);
    // Other processes of this home can outlive the killed client. The next start waits for them to
    // go, for up to 20 s (1000 times 20 ms).
    for (int i = 0; i < 1000 && !client.processes_of_home().empty(); ++i) std::this_thread::sleep_for(20ms);
  }

  // The old files in place, the archive holding the restored ones; both as a
  // start leaves them.
  void prepare() {
    Files restored = {{"config.yaml", "# Tarnwell\n\n" + ports + "log-level: warning\n"},
                      {"kestrin.yaml", kestrin_ports + "language: fr\nenable_system_proxy: false\n"},
                      {"profiles.yaml", "current: null\nitems: []\n"}};
    for (int i = 0; i < kProfileFiles; ++i) {
      // Each profile differs between the sets: number 7 is p0007.yaml with "# restored 7" here and
      // "# old 7" below. A single file from the wrong side makes the map equal to neither set.
      restored[fmt::format("profiles/p{:04}.yaml", i)] = fmt::format("proxies: []\n# restored {}\n", i);
    }
    restored["profiles/only-restored.yaml"] = "proxies: []\n";
    write_files(restored);
    auto child = started();
    StdioSession session(child);
    ASSERT_THAT(session.call("create_local_backup", "{}", 120s), ::testing::HasSubstr(R"("ok":true)"));
    const auto listed = boost::json::parse(session.call("list_local_backup"));
    backup = std::string(listed.at("value").at(0).at("filename").as_string());
    EXPECT_EQ(client.stop_stdio(child, 60s), 0);

    Files old = {{"config.yaml", "# Tarnwell\n\n" + ports + "log-level: info\n"},
                 {"kestrin.yaml", kestrin_ports + "language: de\nenable_system_proxy: false\n"},
                 {"profiles.yaml", "current: null\nitems: []\n"}};
    for (int i = 0; i < kProfileFiles; ++i) {
      old[fmt::format("profiles/p{:04}.yaml", i)] = fmt::format("proxies: []\n# old {}\n", i);
    }
    // The archive lacks this name. A restore leaves it in place, as the last assertion of
    // prepare() shows, so restored_set holds it too.
    old["profiles/only-old.yaml"] = "proxies: []\n";
    write_files(old);
    start_once();
    // Read back from disk because a start may itself change files, and the later comparisons also
    // come after a start.
    old_set = data_files();

    child = started();
    const auto sent = std::chrono::steady_clock::now();
    send_restore(child);
    // The swap runs from the journal's writing to the staging folder's end.
    std::optional<std::chrono::steady_clock::time_point> journal_at;
    std::optional<std::chrono::steady_clock::time_point> staging_gone_at;
    std::string buffer;
    std::string answer;
    while (answer.empty() && std::chrono::steady_clock::now() - sent < 120s) {
      const auto now = std::chrono::steady_clock::now();
      if (!journal_at && journal_written()) journal_at = now;
      // Counts only once the journal was seen, since there is no staging folder before the restore
      // begins either.
      if (journal_at && !staging_gone_at && staging_folders().empty()) staging_gone_at = now;
      answer = ClientHome::read_line(child, buffer, 5ms);
      // Other lines, such as events, are dropped and the reading goes on until the reply to id 1
      // or the 120 s limit.
      if (!answer.empty() && !answer.starts_with(R"({"id":1,)")) answer.clear();
    }
    restore_time = std::chrono::steady_clock::now() - sent;
    ASSERT_EQ(answer, R"({"id":1,"ok":true,"value":null})") << log_tail();
    ASSERT_TRUE(journal_at.has_value());
    // If the reply came before a look found the folder gone, the present moment stands in and the
    // swap is measured slightly long.
    swap_time = staging_gone_at.value_or(std::chrono::steady_clock::now()) - *journal_at;
    EXPECT_EQ(client.stop_stdio(child, 60s), 0);
    start_once();
    restored_set = data_files();
    ASSERT_NE(restored_set, old_set);
    ASSERT_EQ(restored_set.at("profiles/p0007.yaml"), "proxies: []\n# restored 7\n");
    ASSERT_EQ(restored_set.at("profiles/only-old.yaml"), "proxies: []\n");
  }

  ClientHome client;
  std::string ports;
  std::string kestrin_ports;
  std::string backup;
  Files old_set;
  Files restored_set;
  // Both come from the one undisturbed restore in prepare() and bound the random delays before a
  // kill.
  std::chrono::steady_clock::duration restore_time{};
  std::chrono::steady_clock::duration swap_time{};
};

TEST_F(RestoreKillTest, ARestoreKilledAnywhereEndsAllOldOrAllRestoredAtTheNextStart) {
  const int kills = from_env("QUENOR_RESTORE_KILLS", 4);
  const auto seed =
      static_cast<std::uint32_t>(from_env("QUENOR_RESTORE_SEED", static_cast<int>(std::random_device{}())));
  // The seed repeats the drawn delays, not the exact point of the kill, which also depends on the
  // machine's speed.
  std::mt19937 random(seed);
  prepare();
  // A failed ASSERT leaves only prepare(); without this check the loop would run on incomplete
  // sets and times.
  if (HasFatalFailure()) return;
  const auto micros = [](auto d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
  std::map<std::string, int> outcomes;
  for (int run = 0; run < kills; ++run) {
    SCOPED_TRACE(fmt::format("seed {} run {}", seed, run));
    write_files(old_set);
    auto child = started();
    // Half the kills come in the swap: from its journal on, or from its
    // commit on (the window is short: the files put aside go then); the
    // others anywhere from the call on.
    const bool in_swap = run % 2 == 0;
    // Of every four runs, run 0 waits for the journal, run 2 for the commit, and runs 1 and 3 for
    // nothing, so the default of four covers each kind.
    const bool after_commit = run % 4 == 2;
    const auto sent = std::chrono::steady_clock::now();
    send_restore(child);
    // Waits for the state, or for the staging folder to come and go unseen.
    const auto seen = [&](auto state) {
      for (bool staged = false; !state() && std::chrono::steady_clock::now() - sent < 300s;) {
        const bool staging = !staging_folders().empty();
        if (staged && !staging) return;
        // Remembers that a folder was seen, so its absence just after the call does not end the
        // wait.
        staged = staged || staging;
        std::this_thread::sleep_for(100us);
      }
    };
    if (in_swap && !after_commit) seen([&] { return journal_written(); });
    if (after_commit) seen([&] { return swap_committed(); });
    // Half as long again as a full restore: if that took 400 ms, the delay is 0 to 600 ms, and
    // some kills come after the end, with nothing to roll.
    const auto span = after_commit ? std::chrono::steady_clock::duration(30ms)
                      : in_swap    ? swap_time
                                   : restore_time * 3 / 2;
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, micros(span))(random)));
    kill_and_reap(child);
    // Must be read between the kill and the next start, because that start removes the folder.
    const bool cut_short = !staging_folders().empty();

    start_once();
    const Files after = data_files();
    const bool old = after == old_set;
    const bool restored = after == restored_set;
    EXPECT_TRUE(old || restored) << "files that are neither old nor restored";
    EXPECT_TRUE(staging_folders().empty());
    const auto back = client.log_lines_with("Rolled a restore cut short back");
    const auto forward = client.log_lines_with("Rolled a restore cut short forward");
    // A folder left behind calls for exactly one roll line, in the direction the files show.
    // Without one, neither line may appear.
    if (cut_short) {
      EXPECT_EQ(back, old ? std::vector<std::string>{kBack} : std::vector<std::string>{});
      EXPECT_EQ(forward, restored ? std::vector<std::string>{kForward} : std::vector<std::string>{});
    } else {
      EXPECT_TRUE(back.empty() && forward.empty());
    }
    const std::string outcome = fmt::format("{} {}{}",
                                            after_commit ? "in the swap, committed:"
                                            : in_swap    ? "in the swap:"
                                                         : "anywhere:",
                                            old        ? "old"
                                            : restored ? "restored"
                                                       : "mixed",
                                            cut_short ? " (rolled)" : "");
    // Keys read like "in the swap: old (rolled)", so the summary shows how often each ending came
    // up.
    ++outcomes[outcome];
  }
  std::string summary =
      fmt::format("seed {}, restore {} ms, swap {} ms;", seed, micros(restore_time) / 1000, micros(swap_time) / 1000);
  for (const auto& [outcome, count] : outcomes) summary += fmt::format(" {} x{};", outcome, count);
  RecordProperty("outcomes", summary);
  std::fputs((summary + "\n").c_str(), stderr);
}

}  // namespace
}  // namespace app_testing
