// Start-up steps that need no running client: the script command and its
// time limit, log retention, the start-up failure log.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "app/data_dir.hpp"
#include "app/desktop.hpp"
#include "app/runtime_settings.hpp"
#include "app/startup_failure.hpp"
#include "app/startup_script.hpp"
#include "app/tests/client_process.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/runtime.hpp"

namespace {

using app_testing::read_text;
using app_testing::write_text;

// Calls the start-up functions directly and judges them by their returned status, the files they
// leave and the processes left in /proc. The fixture gives each test a new temporary folder and a
// runtime of its own, and run() blocks the test's thread on that runtime until the task ends. Some
// tests point PATH or XDG_DATA_HOME into the folder; that changes the environment of the whole
// process, so the value has to be reset before another test relies on it.
class StartupStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the string must be writable, and dir is taken from it
    // only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quenor-steps-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  template <class T>
  T run(runtime::Task<T> task) {
    return runtime_->handle().block_on(std::move(task));
  }

  std::filesystem::path dir;
  std::optional<runtime::Runtime> runtime_{*runtime::Runtime::build()};
};

TEST_F(StartupStepsTest, ScriptsRunByTheirEndingWithArgumentVectors) {
  struct Case {
    std::string path;
    std::string program;
    std::vector<std::string> args;
  };
  // The ending picks the program: .sh goes to bash, .ps1 to powershell with -File, .bat to
  // powershell with -Command. A path for bash stays one argument, so its space and semicolon split
  // nothing.
  for (const Case& c :
       {Case{"/x/a b;rm.sh", "bash", {"/x/a b;rm.sh"}},
        Case{"/x/s.ps1", "powershell", {"-NoProfile", "-File", "/x/s.ps1"}},
        Case{"/x/s.bat", "powershell", {"-NoProfile", "-Command", "& '/x/s.bat'"}},
        // Text that PowerShell would run as code stays inside the literal.
        Case{"/x/a b; rm $(x) & y.bat", "powershell", {"-NoProfile", "-Command", "& '/x/a b; rm $(x) & y.bat'"}},
        Case{"/x/it's \u2019q\u2019.bat",
             "powershell",
             {"-NoProfile", "-Command", "& '/x/it''s \u2019\u2019q\u2019\u2019.bat'"}}}) {
    // In the .bat literal every quote is doubled, the curly U+2019 included, because PowerShell
    // accepts that as a single quote too and would end the literal there.
    auto command = init::script_command(c.path);
    QN_ASSERT_OK(command) << c.path;
    EXPECT_EQ(command->program, c.program);
    EXPECT_EQ(command->args, c.args);
  }
  // The ending is matched by case: .PS1 is refused although .ps1 runs.
  for (const char* path : {"/x/s.cmd", "/x/s.PS1", "/x/s"}) {
    auto command = init::script_command(path);
    ASSERT_FALSE(command.ok());
    EXPECT_EQ(command.error().message(), std::string("unsupported script extension: ") + path);
  }
}

// PowerShell is not on this machine: a stand-in on PATH writes the
// arguments it was given, one a line, into the folder it runs in.
TEST_F(StartupStepsTest, ABatchScriptReachesPowerShellAsOneLiteral) {
  std::filesystem::path bin = dir / "bin";
  // The output path is relative, so finding args.txt in the script's folder also proves the
  // working directory.
  write_text(bin / "powershell", "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\n");
  std::filesystem::permissions(bin / "powershell", std::filesystem::perms::owner_all);
  // If any shell expanded this name, touch would leave a file x in the working directory; the last
  // check looks for it.
  std::filesystem::path folder = dir / "a b;$(touch x)";
  std::filesystem::path script = folder / "it's.bat";
  write_text(script, "echo never run here\n");
  std::string path = std::getenv("PATH");
  platform::set_environment_variable("PATH", (bin.string() + ":" + path));
  Status ran = run(init::run_script(script.string(), std::chrono::seconds(10)));
  platform::set_environment_variable("PATH", path);
  QN_ASSERT_OK(ran);
  EXPECT_EQ(read_text(folder / "args.txt"), "-NoProfile\n-Command\n& '" + folder.string() + "/it''s.bat'\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "x"));
}

TEST_F(StartupStepsTest, ScriptRunsInItsFolderAndIsStoppedAtTheTimeLimit) {
  std::filesystem::path script = dir / "start.sh";
  write_text(script, "pwd > where.txt\n");
  QN_ASSERT_OK(run(init::run_script(script.string(), std::chrono::seconds(10))));
  EXPECT_EQ(read_text(dir / "where.txt"), dir.string() + "\n");

  write_text(script, "sleep 30\n");
  auto started = std::chrono::steady_clock::now();
  Status slow = run(init::run_script(script.string(), std::chrono::milliseconds(300)));
  ASSERT_FALSE(slow.ok());
  // The message counts whole seconds, so a limit of 300 ms reads as 0 s.
  EXPECT_EQ(slow.error().message(), "start-up script did not end within 0 s");
  // Well under the script's 30 s sleep: the run was cut off, not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  Status missing = run(init::run_script((dir / "none.sh").string(), std::chrono::seconds(1)));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "script not found: " + (dir / "none.sh").string());
}

// Processes whose command line reads `wanted` (arguments joined by spaces),
// and the children of this test that ended but were never reaped.
struct ProcessScan {
  std::vector<int> running;
  std::vector<int> unreaped_children;
};

ProcessScan scan_processes(const std::string& wanted) {
  ProcessScan scan;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    int pid = std::atoi(entry.path().filename().c_str());
    // Entries of /proc that are not processes, such as "self", turn into 0 here.
    if (pid <= 0) continue;
    std::string stat = read_text(entry.path() / "stat");
    // The command name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is taken. In "42 (a) b) S 7" the state S is two characters after it and the parent 7 starts
    // at four.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    char state = stat[close + 2];
    int parent = std::atoi(stat.c_str() + close + 4);
    // A process that ended but was not reaped has an empty command line, so it can be told only by
    // its parent.
    if (state == 'Z') {
      if (parent == ::getpid()) scan.unreaped_children.push_back(pid);
      continue;
    }
    std::string cmdline = read_text(entry.path() / "cmdline");
    // Arguments end in a zero byte each: "sleep", "40.12" becomes "sleep 40.12 " and then loses
    // the trailing space.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (!cmdline.empty() && cmdline.back() == ' ') cmdline.pop_back();
    if (cmdline == wanted) scan.running.push_back(pid);
  }
  return scan;
}

TEST_F(StartupStepsTest, AScriptStoppedAtTheTimeLimitLeavesNoProcessBehind) {
  // A duration no other test uses, so its sleep can be told apart.
  std::string sleep = "sleep 40." + std::to_string(::getpid());
  std::filesystem::path script = dir / "slow.sh";
  write_text(script, sleep + "\n");
  Status slow = run(init::run_script(script.string(), std::chrono::milliseconds(300)));
  ASSERT_FALSE(slow.ok());
  ProcessScan scan;
  // The kill and the reaping may finish shortly after run_script() returns, so the scan is
  // repeated for about 2 s before it counts as a failure.
  for (int i = 0; i < 100; ++i) {
    scan = scan_processes(sleep);
    if (scan.running.empty() && scan.unreaped_children.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(scan.running.empty()) << "the script's own child still runs";
  EXPECT_TRUE(scan.unreaped_children.empty()) << "the script was never reaped";
}

// Files that need no repair: the settings layer in memory stays untouched.
TEST_F(StartupStepsTest, MissingFilesAreCreatedAndAcceptedOrUnreadableSettingsStayAsTheyAre) {
  platform::set_environment_variable("XDG_DATA_HOME", dir.string());
  std::filesystem::path home = dir / "app.quenor.desktop";
  // A core name with blanks around it, another core's name and text that does not parse: each must
  // come through byte for byte.
  for (const std::string& settings :
       {std::string("clash_core: ' kestrin-mihomo '\n"), std::string("clash_core: kestrin-mihomo-alpha\n"),
        std::string("[: not yaml\n")}) {
    // Starting from an empty home makes the other two files be created anew for each case.
    std::filesystem::remove_all(home);
    write_text(home / "kestrin.yaml", settings);
    QN_ASSERT_OK(run(init::create_missing_config_files())) << settings;
    EXPECT_EQ(read_text(home / "kestrin.yaml"), settings);
    for (const char* name : {"config.yaml", "profiles.yaml"}) {
      // 12 is the length of the header, "# Tarnwell" and two line ends.
      EXPECT_EQ(read_text(home / name).substr(0, 12), "# Tarnwell\n\n") << name;
    }
  }
  std::filesystem::remove_all(home);
  // A folder in a file's place counts as present: it stays, the call still succeeds, and the
  // remaining files are created.
  std::filesystem::create_directories(home / "config.yaml");
  QN_ASSERT_OK(run(init::create_missing_config_files()));
  EXPECT_TRUE(std::filesystem::is_directory(home / "config.yaml"));
  EXPECT_EQ(read_text(home / "kestrin.yaml").substr(0, 12), "# Tarnwell\n\n");
  platform::unset_environment_variable("XDG_DATA_HOME");
}

// The corrected core name is written in the client's form, which drops what
// the file held besides: the file as it was is kept beside it first.
TEST_F(StartupStepsTest, SettingsRewrittenForTheirCoreNameKeepACopyOfTheFileAsItWas) {
  platform::set_environment_variable("XDG_DATA_HOME", dir.string());
  const std::filesystem::path home = dir / "app.quenor.desktop";
  // There is no clash_core here, which is what triggers the rewrite. The comment and my_notes
  // would be lost without the copy.
  const std::string settings = "# mine\nlanguage: de\nmy_notes: [kept, only, here]\n";
  write_text(home / "kestrin.yaml", settings);
  QN_ASSERT_OK(run(init::create_missing_config_files()));
  std::vector<std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(home)) {
    // The name goes on after this prefix, so the copy is found by its beginning; exactly one may
    // exist.
    if (entry.path().filename().string().starts_with("kestrin.yaml.original-")) copies.push_back(entry.path());
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_text(copies.front()), settings);
  const std::string rewritten = read_text(home / "kestrin.yaml");
  EXPECT_EQ(rewritten.rfind("# Tarnwell Config\n\n", 0), 0u) << rewritten;
  EXPECT_NE(rewritten.find("clash_core: kestrin-mihomo\n"), std::string::npos) << rewritten;
  EXPECT_EQ(rewritten.find("my_notes"), std::string::npos) << rewritten;
  platform::unset_environment_variable("XDG_DATA_HOME");
}

// As `taskset -c 0` starts the program: one worker and two blocking threads,
// however many processors the machine has.
TEST_F(StartupStepsTest, TheRuntimeFollowsTheProcessorsTheProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
  // The process may be barred from processor 0, so the first one it is allowed is looked up.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
  auto pinned = runtime::Runtime::build(app::runtime_settings());
  // The full mask returns before the result is checked, so a failed build does not leave the
  // test's thread pinned.
  ASSERT_EQ(::sched_setaffinity(0, sizeof(all), &all), 0);
  QN_ASSERT_OK(pinned);
  EXPECT_EQ(pinned->worker_threads(), 1u);
  EXPECT_EQ(pinned->max_blocking_threads(), 2u);
  pinned->shutdown();

  auto whole = runtime::Runtime::build(app::runtime_settings());
  QN_ASSERT_OK(whole);
  // One worker for each allowed processor, up to four: 2 give 2, 16 give 4.
  EXPECT_EQ(whole->worker_threads(), std::min(4u, static_cast<unsigned>(CPU_COUNT(&all))));
  whole->shutdown();
}

TEST_F(StartupStepsTest, RetentionDaysFollowAutoLogClean) {
  // The setting is a choice, not a number of days: 2 stands for 7 days and 4 for 90. Unset, 0 and
  // values past 4 give no retention period.
  EXPECT_EQ(init::log_retention_days(std::nullopt), std::nullopt);
  EXPECT_EQ(init::log_retention_days(0), std::nullopt);
  EXPECT_EQ(init::log_retention_days(5), std::nullopt);
  EXPECT_EQ(init::log_retention_days(1), 1);
  EXPECT_EQ(init::log_retention_days(2), 7);
  EXPECT_EQ(init::log_retention_days(3), 30);
  EXPECT_EQ(init::log_retention_days(4), 90);
}

TEST_F(StartupStepsTest, BackupSettingsClampTheIntervalAndDefaultToOnChange) {
  struct Case {
    std::optional<std::uint64_t> hours;
    std::uint64_t expected;
  };
  // Unset means 24 hours; other values are held within 1 to 168, so 0 becomes 1 and 500 becomes
  // 168.
  for (const Case& c : {Case{std::nullopt, 24}, Case{0, 1}, Case{168, 168}, Case{500, 168}}) {
    IKestrin settings;
    settings.auto_backup_interval_hours = c.hours;
    app::AutoBackupSettings got = app::auto_backup_settings(settings);
    EXPECT_EQ(got, (app::AutoBackupSettings{c.expected, false, true}));
  }
  IKestrin explicit_settings;
  explicit_settings.enable_auto_backup_schedule = true;
  explicit_settings.auto_backup_on_change = false;
  EXPECT_EQ(app::auto_backup_settings(explicit_settings), (app::AutoBackupSettings{24, true, false}));
}

std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so March 2024 is 124 and 2. With tm_isdst at
  // -1 mktime finds out itself whether summer time applies.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

TEST_F(StartupStepsTest, DatedLogsGoOnlyAfterTheirDaysHavePassed) {
  struct Case {
    std::string name;
    std::chrono::system_clock::time_point now;
    bool kept;
    std::string error;
  };
  // With 7 days' retention a log of 1 March lasts through 8 March 23:59 and goes at midnight, 9
  // March. Whole dates count; the 09:30 in the name does not delay it.
  const Case cases[] = {
      {"2024-03-01-0930.log", local_time(2024, 3, 8, 23, 59), true, ""},
      {"2024-03-01-0930.log", local_time(2024, 3, 9, 0, 0), false, ""},
      {"latest.log", local_time(2030, 1, 1, 0, 0), true, "invalid time str"},
      {"2024-03-01_09-30-00.log", local_time(2030, 1, 1, 0, 0), true, "invalid time str"},
      {"2024-13-01-x.log", local_time(2030, 1, 1, 0, 0), true, "invalid time str"},
      {"2024-03-01-0930.txt", local_time(2030, 1, 1, 0, 0), true, ""},
      {"99999-01-01-0930.log", local_time(2030, 1, 1, 0, 0), true, ""},
  };
  for (const Case& c : cases) {
    std::filesystem::path file = dir / c.name;
    write_text(file, "x");
    // A file that is kept may still report an error: a .log name whose date cannot be read does,
    // while another ending or a five-digit year is passed over silently.
    Status outcome = run(init::delete_expired_log_file(file, 7, c.now));
    EXPECT_EQ(std::filesystem::exists(file), c.kept) << c.name;
    EXPECT_EQ(outcome.ok() ? "" : outcome.error().message(), c.error) << c.name;
    std::filesystem::remove(file);
  }
}

TEST_F(StartupStepsTest, StartupFailureIsAppendedWithItsCauses) {
  // The logs folder does not exist yet, so the first append has to create it.
  std::filesystem::path log = dir / "logs" / "startup.log";
  Error failure = Error("port taken").context("failed to initialize singleton lock");
  QN_ASSERT_OK(effects::append_startup_log(log, failure));
  QN_ASSERT_OK(effects::append_startup_log(log, failure));
  std::string text = read_text(log);
  std::regex line(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] ERROR \[Startup\] failed to initialize singleton lock: port taken\n)");
  // Both entries have the same length, as the time stamp has a fixed width. The first half of the
  // text is therefore one whole line, and a second append that overwrote the first would leave
  // only half a line here.
  EXPECT_TRUE(std::regex_match(text.substr(0, text.size() / 2), line)) << text;
  EXPECT_EQ(text.size() % 2, 0u);
}

}  // namespace
