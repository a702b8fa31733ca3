// Settings saved from many tasks at once: kestrin.yaml ends with the value
// committed last, whichever road each save took.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.hpp"
#include "config/tests/config_test_support.hpp"
#include "error/testing/result_assertions.hpp"
#include "feat/tun/tun.hpp"
#include "runtime/join_all.hpp"

namespace {

// In the second test the even and odd numbers split these into 24 direct saves and 24 patches.
constexpr int kSaves = 48;

class ConcurrentSavesTest : public config_testing::ConfigTest {
 protected:
  // Parses the file itself, so the tests compare what was written with what is in memory.
  IKestrin on_disk() {
    return run([this]() -> runtime::Task<IKestrin> {
      std::ifstream in(home / "kestrin.yaml");
      std::string text((std::istreambuf_iterator<char>(in)), {});
      co_return IKestrin::from_yaml_text(text).value();
    });
  }
  IKestrin committed() {
    return run([]() -> runtime::Task<IKestrin> { co_return *(co_await Config::kestrin()).committed(); });
  }
};

// The commit comes before the awaited save, so other tasks can commit newer values before this
// one's write is done.
runtime::Task<Status> commit_and_save(int value) {
  const Config* config = co_await Config::global();
  config->kestrin_layer().edit_draft([value](IKestrin& s) { s.theme_mode = TriStr("theme-" + std::to_string(value)); });
  config->kestrin_layer().apply();
  co_return co_await config->save_kestrin_committed();
}

// Takes the road through the update lock. The patch leaves enable_tun_mode unset, so no TUN
// reconciliation follows.
runtime::Task<Status> patch(int value) {
  IKestrin change;
  change.theme_mode = TriStr("theme-" + std::to_string(value));
  co_return co_await tun::apply_tun_patch(change, false);
}

TEST_F(ConcurrentSavesTest, DirectSavesEndWithTheLastCommittedValue) {
  std::vector<Status> saved = run([]() -> runtime::Task<std::vector<Status>> {
    std::vector<runtime::Task<Status>> saves;
    for (int i = 0; i < kSaves; ++i) saves.push_back(commit_and_save(i));
    std::vector<Result<Status>> ended = co_await runtime::join_all(std::move(saves));
    std::vector<Status> out;
    // Each entry has two layers: the outer error is the task's, the inner status the save's. Both
    // are flattened so that either one fails the test.
    for (auto& one : ended) out.push_back(one.ok() ? *one : Status(one.error()));
    co_return out;
  });
  for (const Status& one : saved) QN_EXPECT_OK(one);
  // Which value wins is left open; file and memory only have to agree on it.
  EXPECT_EQ(on_disk().theme_mode, committed().theme_mode);
}

TEST_F(ConcurrentSavesTest, SettingsPatchesEndWithTheLastCommittedValue) {
  std::vector<Status> saved = run([]() -> runtime::Task<std::vector<Status>> {
    std::vector<runtime::Task<Status>> saves;
    // Odd numbers go through the settings patch, even ones commit and save directly.
    for (int i = 0; i < kSaves; ++i) saves.push_back(i % 2 ? patch(i) : commit_and_save(i));
    std::vector<Result<Status>> ended = co_await runtime::join_all(std::move(saves));
    std::vector<Status> out;
    for (auto& one : ended) out.push_back(one.ok() ? *one : Status(one.error()));
    co_return out;
  });
  for (const Status& one : saved) QN_EXPECT_OK(one);
  EXPECT_EQ(on_disk().theme_mode, committed().theme_mode);
}

}  // namespace
