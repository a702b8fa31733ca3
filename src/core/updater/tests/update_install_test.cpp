// install_update end to end: the check, the cache, the download sources with
// their progress messages, and the stand-in installer.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/updater/package_download.hpp"
#include "core/updater/tests/updater_fixture.hpp"
#include "core/updater/update_install.hpp"
#include "error/testing/result_assertions.hpp"

namespace updater_testing {
namespace {

using updater::InstallUpdateOutcome;

std::string package_of(std::size_t size) {
  std::string bytes(size, '\0');
  // Gives 0, 131, 11 and so on, repeating after 251 bytes. That period does not divide a power of
  // two, so a block of such a size that is lost or swapped shifts the pattern and changes the
  // hash.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) % 251);
  return bytes;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  // Two digits per byte keep leading zeros, so the text has 64 characters.
  for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

std::string progress(std::size_t n) { return fmt::format(R"({{"event":"Progress","data":{{"chunkLength":{}}}}})", n); }

// The sum of the Progress chunks, and the events with the Progress ones left out.
std::pair<std::size_t, std::vector<std::string>> fold(const std::vector<std::string>& events) {
  std::size_t total = 0;
  std::vector<std::string> others;
  for (const std::string& event : events) {
    std::size_t n = 0;
    if (std::sscanf(event.c_str(), R"({"event":"Progress","data":{"chunkLength":%zu}})", &n) == 1) {
      // sscanf reports success as soon as the number is read, whatever follows it, so the full
      // text is compared as well.
      EXPECT_EQ(event, progress(n));
      total += n;
    } else {
      others.push_back(event);
    }
  }
  return {total, others};
}

class InstallTest : public UpdaterTest {
 protected:
  std::filesystem::path cache() const { return home / "update_cache"; }
  // Takes the metadata as raw text, so that a test can write any form of it, and pairs it with
  // bytes that need not match.
  void write_cache(std::string_view meta, const std::string& bytes) {
    std::filesystem::create_directories(cache());
    write_file(cache() / "pending_update.json", std::string(meta));
    write_file(cache() / "pending_update.bin", bytes);
  }
  std::string installed_line(const std::string& bytes) const { return "/LANG=1033 /P " + sha256_hex(bytes); }
  bool logged(std::string_view text) const {
    for (const std::string& line : log_lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(InstallTest, ADownloadReportsEveryChunkAndTheInstallerGetsTheVerifiedPackage) {
  using core_upgrade_testing::SignatureForm;
  // The whole package within the first pass's window even on a loaded
  // machine, so each case is one attempt; the stall tests keep the short one.
  config.progress_window = std::chrono::seconds(30);
  // The download reads its settings when it starts, so a change to config has to be handed over
  // before install.
  updater::configure(config);
  const std::string bytes = package_of(300 * 1024);
  struct Case {
    bool announced;
    SignatureForm form;
  };
  // The announced length lets the buffer be reserved at the head; without it the buffer grows
  // while the hasher reads it. The legacy form takes the third path, a check of the whole body at
  // the end.
  for (Case c : {Case{true, SignatureForm::Prehashed}, Case{false, SignatureForm::Prehashed},
                 Case{false, SignatureForm::Legacy}}) {
    const bool announced = c.announced;
    SCOPED_TRACE(
        fmt::format("{}, {}", announced ? "Content-Length" : "chunked", c.form == SignatureForm::Legacy ? "Ed" : "ED"));
    Route route = respond(bytes);
    route.chunked = !announced;
    site->answer("/pkg", route);
    offer("2.7.0", "/pkg", bytes, c.form);
    Installed got = install("2.7.0");
    QN_ASSERT_OK(got.outcome);
    EXPECT_EQ(*got.outcome, InstallUpdateOutcome::Installed);
    auto [total, others] = fold(got.events);
    EXPECT_EQ(total, bytes.size());
    const std::string started =
        announced ? fmt::format(R"({{"event":"Started","data":{{"contentLength":{}}}}})", bytes.size())
                  : R"({"event":"Started","data":{"contentLength":null}})";
    // fold leaves out where the Progress events stood, so their place right after Started is
    // tested separately below.
    EXPECT_EQ(others, (std::vector<std::string>{started, R"({"event":"Finished"})", R"({"event":"Installing"})"}));
    ASSERT_FALSE(got.events.empty());
    EXPECT_EQ(got.events[1].rfind(R"({"event":"Progress")", 0), 0u);
    EXPECT_EQ(installs().back(), installed_line(bytes));
  }
  EXPECT_EQ(ended.load(), 3);
}

TEST_F(InstallTest, TheCacheIsUsedOnlyForTheOfferedVersionWithAGoodSignature) {
  const std::string bytes = package_of(64 * 1024);
  site->answer("/pkg", respond(bytes));
  offer("2.7.0", "/pkg", bytes);

  // Metadata in the form of a bare array is accepted too. Installing as the sole event shows that
  // nothing was downloaded.
  write_cache(R"(["2.7.0"])", bytes);
  Installed got = install("2.7.0");
  QN_ASSERT_OK(got.outcome);
  EXPECT_EQ(got.events, std::vector<std::string>{R"({"event":"Installing"})"});
  EXPECT_FALSE(std::filesystem::exists(cache())) << "the install step removes the cache";
  EXPECT_EQ(installs().back(), installed_line(bytes));

  // These bytes would pass the signature check; the version alone makes the cache unusable.
  write_cache(R"({"version":"2.6.9"})", bytes);
  got = install("2.7.0");
  QN_ASSERT_OK(got.outcome);
  EXPECT_TRUE(logged("INFO [System] Update cache v2.6.9 is unusable: server offers v2.7.0, cleaning up"));
  EXPECT_EQ(fold(got.events).first, bytes.size()) << "downloaded";

  // Now the version fits and the bytes do not, so the signature turns the cache down and the
  // package is downloaded after all.
  write_cache(R"({"version":"2.7.0"})", "tampered");
  got = install("2.7.0");
  QN_ASSERT_OK(got.outcome);
  EXPECT_TRUE(logged("INFO [System] Update cache v2.7.0 is unusable: the signature does not match the package"));
  EXPECT_EQ(fold(got.events).first, bytes.size());
  EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(InstallTest, ABadSignatureMovesOnToTheNextSource) {
  const std::string bytes = package_of(64 * 1024);
  // Under the code host's prefix the URL has mirrors, which gives the install a second source to
  // turn to.
  const std::string release = site->code_host_prefix() + "quenor/releases/download/v2.7.0/quenor.pkg";
  // Cuts off the site's base address, leaving the path under which the route is registered.
  const std::string path = release.substr(site->url("").size());
  // One byte longer than the signed package: the transfer itself succeeds and only the signature
  // check fails.
  site->answer(path, respond(package_of(64 * 1024 + 1)));
  // The mirror's path carries the complete release URL after its own prefix.
  site->answer("/mirror1/" + release, respond(bytes));
  site->answer(fmt::format("/update/{}/x86_64/2.6.0", target()),
               respond(manifest("2.7.0", release, site->sign(bytes))));
  Installed got = install("2.7.0");
  QN_ASSERT_OK(got.outcome);
  EXPECT_TRUE(
      logged(fmt::format("WARN [System] Update download from {} failed: the signature does not match", release)));
  EXPECT_EQ(installs().back(), installed_line(bytes));
}

TEST_F(InstallTest, ASlowSourceIsDroppedInThePassWithTheFloorAndTakenInTheSecond) {
  const std::string bytes = package_of(400 * 1024);
  Route slow = respond(bytes);
  // 400 KiB in pieces of 32 KiB makes 13 pieces at 50 ms, roughly 0.6 s in all. The whole package
  // is below the 1 MiB floor, so the first pass drops it at the first window that ends before the
  // transfer does, while the second needs just one byte per window.
  slow.pace = Route::Pace{32 * 1024, std::chrono::milliseconds(50)};
  site->answer("/slow", slow);
  offer("2.7.0", "/slow", bytes);
  Installed got = install("2.7.0");
  QN_ASSERT_OK(got.outcome);
  EXPECT_EQ(*got.outcome, InstallUpdateOutcome::Installed);
  EXPECT_TRUE(logged(fmt::format("WARN [System] Update download from {} failed: only ", site->url("/slow"))));
  const auto others = fold(got.events).second;
  ASSERT_EQ(others.size(), 4u) << "Started twice, Finished, Installing";
  // Both attempts announce the same length, so the two Started events are equal.
  EXPECT_EQ(others[0], others[1]);
  EXPECT_EQ(installs().back(), installed_line(bytes));
}

TEST_F(InstallTest, SilentSourcesFailWithNoBytesInTheWindow) {
  Route silent;
  silent.silent = true;
  site->answer("/silent", silent);
  offer("2.7.0", "/silent", "x");
  Installed got = install("2.7.0");
  ASSERT_FALSE(got.outcome.ok());
  // The text comes from the second pass, where 0 is below the floor of 1. It says 30s whatever
  // window is configured.
  EXPECT_EQ(got.outcome.error().message(), "only 0 bytes in 30s");
  // Started waits for the first chunk, so a silent source leaves the channel empty.
  EXPECT_TRUE(got.events.empty());
}

TEST_F(InstallTest, AnotherOfferedVersionChangesNothing) {
  offer("2.7.0", "/pkg", "x");
  // The asked version must equal the offered text exactly; even the leading v that a manifest may
  // carry makes it another version.
  for (std::string asked : {"v2.7.0", "2.7.1", "2.7.0-RC"}) {
    Installed got = install(asked);
    QN_ASSERT_OK(got.outcome);
    EXPECT_EQ(*got.outcome, InstallUpdateOutcome::UpdateChanged);
    EXPECT_TRUE(got.events.empty());
  }
  EXPECT_TRUE(installs().empty());
}

TEST_F(InstallTest, ACancelWhilePreparingEndsTheInstallAndASecondIsRefused) {
  struct Case {
    std::string name;
    Route answer;
  };
  const std::string bytes = package_of(64 * 1024);
  Route slow_check = respond(manifest("2.7.0", site->url("/pkg"), site->sign(bytes)));
  // The answer comes after 1500 ms and the cancel after about 500, so the cancel falls within the
  // check.
  slow_check.delay = std::chrono::milliseconds(1500);
  Route silent;
  silent.silent = true;
  // Long enough that the silent download is still waiting when the cancel arrives, and does not
  // fail on its floor first.
  config.progress_window = std::chrono::seconds(20);
  updater::configure(config);
  for (const Case& c : {Case{"check", slow_check}, Case{"download", silent}}) {
    SCOPED_TRACE(c.name);
    if (c.name == "check") {
      site->answer(fmt::format("/update/{}/x86_64/2.6.0", target()), c.answer);
    } else {
      offer("2.7.0", "/pkg", bytes);
      site->answer("/pkg", c.answer);
    }
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      // Tried before the cancel: afterwards the first install may have ended, and this one would
      // be let in.
      Installed second = install("2.7.0");
      EXPECT_FALSE(second.outcome.ok());
      if (!second.outcome.ok()) {
        EXPECT_EQ(second.outcome.error().message(), "an update install is already in progress");
      }
      updater::cancel_update_download();
    });
    Installed got = install("2.7.0");
    canceller.join();
    QN_ASSERT_OK(got.outcome);
    EXPECT_EQ(*got.outcome, InstallUpdateOutcome::Cancelled);
    EXPECT_TRUE(logged("INFO [System] Update v2.7.0 cancelled"));
    // A cancelled install must not have announced the install step.
    for (const std::string& event : got.events) EXPECT_NE(event, R"({"event":"Installing"})");
  }
  EXPECT_TRUE(installs().empty());
}

TEST_F(InstallTest, ACancelOnceThePackageIsReadyStillCancels) {
  const std::string bytes = package_of(64 * 1024);
  site->answer("/pkg", respond(bytes));
  offer("2.7.0", "/pkg", bytes);
  // Finished is sent once the package is complete and verified, before the
  // install decides its outcome.
  Installed got = install("2.7.0", [](const std::string& event) {
    // Cancels from within the delivery of the event, so no timing is involved in hitting the gap
    // before the install step.
    if (event == R"({"event":"Finished"})") updater::cancel_update_download();
  });
  QN_ASSERT_OK(got.outcome);
  EXPECT_EQ(*got.outcome, InstallUpdateOutcome::Cancelled);
  ASSERT_FALSE(got.events.empty());
  EXPECT_EQ(got.events.back(), R"({"event":"Finished"})") << "no Installing";
  EXPECT_TRUE(logged("INFO [System] Update v2.7.0 cancelled"));
  EXPECT_TRUE(installs().empty());
}

TEST_F(InstallTest, InvalidatingTheCacheStopsAPreparingInstallAndRemovesTheCache) {
  Route silent;
  silent.silent = true;
  site->answer("/pkg", silent);
  offer("2.7.0", "/pkg", "x");
  config.progress_window = std::chrono::seconds(20);
  updater::configure(config);
  std::thread settings([&] {
    // The cache is written once the install is already waiting on its download. Written earlier,
    // it would match the offered version and could be used in place of the download.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    write_cache(R"({"version":"2.7.0"})", "x");
    run([]() -> runtime::Task<void> { co_await updater::invalidate_update_cache(); });
  });
  Installed got = install("2.7.0");
  settings.join();
  QN_ASSERT_OK(got.outcome);
  EXPECT_EQ(*got.outcome, InstallUpdateOutcome::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(cache()));

  // The second half covers the call with no install to stop: the cache goes all the same, whatever
  // version it holds.
  write_cache(R"({"version":"2.6.9"})", "old");
  run([]() -> runtime::Task<void> { co_await updater::invalidate_update_cache(); });
  EXPECT_FALSE(std::filesystem::exists(cache())) << "with no install running";
  EXPECT_TRUE(logged("INFO [System] Update cache deleted"));
}

TEST_F(InstallTest, ASlowInstallerTimesOutWhileItRunsOnAndRefusesASecondInstall) {
  const std::string bytes = package_of(16 * 1024);
  site->answer("/pkg", respond(bytes));
  offer("2.7.0", "/pkg", bytes);
  keep_env("QUENOR_INSTALLER_DELAY_MS", "2500");
  // The installer takes 2500 ms and the install waits for 1000. The second request at about 600 ms
  // therefore meets a running installer, before the limit.
  config.install_limit = std::chrono::milliseconds(1000);
  updater::configure(config);
  std::thread second([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Installed refused = install("2.7.0");
    EXPECT_FALSE(refused.outcome.ok());
    if (!refused.outcome.ok()) {
      EXPECT_EQ(refused.outcome.error().message(), "an update install is already in progress");
    }
    // Comes too late to cancel: the outcome below is still the timeout, not Cancelled.
    updater::cancel_update_download();
  });
  Installed got = install("2.7.0");
  second.join();
  ASSERT_FALSE(got.outcome.ok());
  // The text names 30s although the limit was set to one second.
  EXPECT_EQ(got.outcome.error().message(), "install timed out after 30s; it may still finish in the background");
  // The installer leaves its line after its delay, so nothing is recorded yet at the timeout.
  EXPECT_TRUE(installs().empty());
  // Polls for up to 5 s, well beyond the 1.5 s or so the installer still needs.
  for (int i = 0; i < 100 && installs().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(installs(), std::vector<std::string>{installed_line(bytes)}) << "the installer ran on";
}

TEST_F(InstallTest, ACancelWithNothingRunningChangesNothing) {
  // A cancel with no install to act on must leave no mark that would end the next one.
  updater::cancel_update_download();
  const std::string bytes = package_of(1024);
  site->answer("/pkg", respond(bytes));
  offer("2.7.0", "/pkg", bytes);
  Installed got = install("2.7.0");
  QN_ASSERT_OK(got.outcome);
  EXPECT_EQ(*got.outcome, InstallUpdateOutcome::Installed);
}

TEST_F(InstallTest, SourcesOfAReleaseFile) {
  const std::string c = site->code_host_prefix();
  const std::string m1 = site->mirror_prefix_1();
  const std::string m2 = site->mirror_prefix_2();
  const std::string p = "quenor/releases/download/v2.7.0/quenor.pkg";
  const std::string other = "https://downloads.example.test/quenor.pkg";
  // The given URL stays first and the remaining forms follow as mirror 1, mirror 2 and plain,
  // without a repeat. A file from elsewhere has itself as its single source, and keeps a mirror
  // prefix it came with.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {c + p, {c + p, m1 + c + p, m2 + c + p}},
      {m1 + c + p, {m1 + c + p, m2 + c + p, c + p}},
      {m2 + c + p, {m2 + c + p, m1 + c + p, c + p}},
      {other, {other}},
      {m2 + other, {m2 + other}},
  };
  for (const auto& [url, sources] : cases) EXPECT_EQ(updater::download_sources(url), sources) << url;
}

TEST(DownloadEventTest, JsonForms) {
  using updater::DownloadEvent;
  EXPECT_EQ(DownloadEvent::started(12345).to_json_string(), R"({"event":"Started","data":{"contentLength":12345}})");
  // An unknown length is written as null and the key stays, so a reader finds contentLength in
  // either form.
  EXPECT_EQ(DownloadEvent::started(std::nullopt).to_json_string(),
            R"({"event":"Started","data":{"contentLength":null}})");
  EXPECT_EQ(DownloadEvent::progress(8192).to_json_string(), R"({"event":"Progress","data":{"chunkLength":8192}})");
  EXPECT_EQ(DownloadEvent::finished().to_json_string(), R"({"event":"Finished"})");
  EXPECT_EQ(DownloadEvent::installing().to_json_string(), R"({"event":"Installing"})");
}

}  // namespace
}  // namespace updater_testing
