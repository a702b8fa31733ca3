/*
 * Checks that a transaction takes all its layers or none and settles their drafts as one. Three
 * record types give three layers, told apart by name in the busy message. busy_text() serves as
 * the probe: it tries to begin a transaction and reports the outcome, so a test can see whether
 * layers are free during or after another one.
 */
#include "draft/draft_transaction.hpp"

#include <gtest/gtest.h>

#include "draft/draft.hpp"
#include "error/testing/result_assertions.hpp"

namespace {

struct Template {
  static constexpr std::string_view kDraftLayerName = "test::Template";
  int port = 7897;
};
struct Settings {
  static constexpr std::string_view kDraftLayerName = "test::Settings";
  int port = 7897;
};
struct Runtime {
  static constexpr std::string_view kDraftLayerName = "test::Runtime";
  int port = 7897;
};

class DraftTransactionTest : public ::testing::Test {
 protected:
  Draft<Template> clash{Template{}};
  Draft<Settings> kestrin{Settings{}};
  Draft<Runtime> runtime{Runtime{}};

  std::string busy_text(std::vector<std::shared_ptr<DraftLayer>> layers) {
    // A transaction that begins here ends on return, so probing leaves the layers free again.
    auto tx = DraftTransaction::begin(std::move(layers));
    if (tx.ok()) return "began";
    EXPECT_NE(tx.error().find<LayerBusyError>(), nullptr);
    return fmt::format("{}", tx.error());
  }
};

TEST_F(DraftTransactionTest, SecondTransactionOnAHeldLayerIsRefused) {
  {
    auto held = DraftTransaction::begin({kestrin.layer(), runtime.layer()});
    QN_ASSERT_OK(held);
    EXPECT_EQ(busy_text({runtime.layer()}), "configuration layer test::Runtime is being changed elsewhere");
  }
  EXPECT_EQ(busy_text({runtime.layer()}), "began");
}

TEST_F(DraftTransactionTest, RefusedBeginReleasesWhatItTook) {
  // Takes the flag directly, as another transaction would.
  ASSERT_TRUE(kestrin.try_begin_edit());
  // The clash flag is taken, then returned when kestrin refuses; runtime is never tried.
  EXPECT_EQ(busy_text({clash.layer(), kestrin.layer(), runtime.layer()}),
            "configuration layer test::Settings is being changed elsewhere");
  EXPECT_EQ(busy_text({clash.layer()}), "began");
  EXPECT_EQ(busy_text({runtime.layer()}), "began");
  kestrin.end_edit();
}

TEST_F(DraftTransactionTest, LayerListedTwiceIsRefusedAndLeftFree) {
  // The second entry finds the flag that the first entry of the same list took, and the rollback
  // frees it.
  EXPECT_EQ(busy_text({runtime.layer(), runtime.layer()}),
            "configuration layer test::Runtime is being changed elsewhere");
  EXPECT_TRUE(runtime.try_begin_edit());
}

TEST_F(DraftTransactionTest, CommitAppliesEveryDraft) {
  auto tx = DraftTransaction::begin({clash.layer(), kestrin.layer()});
  QN_ASSERT_OK(tx);
  clash.edit_draft([](Template& t) { t.port = 1; });
  kestrin.edit_draft([](Settings& s) { s.port = 2; });
  std::move(*tx).commit();
  EXPECT_EQ(clash.committed()->port, 1);
  EXPECT_EQ(kestrin.committed()->port, 2);
  // tx is still in scope, so it is the commit and not the destructor that freed the layers.
  EXPECT_EQ(busy_text({clash.layer(), kestrin.layer()}), "began");
}

TEST_F(DraftTransactionTest, EndingWithoutCommitDiscardsEveryDraft) {
  auto clash_before = clash.committed();
  {
    auto tx = DraftTransaction::begin({clash.layer(), runtime.layer()});
    QN_ASSERT_OK(tx);
    clash.edit_draft([](Template& t) { t.port = 1; });
    runtime.edit_draft([](Runtime& r) { r.port = 3; });
  }
  // Compares pointers: the old record itself is still in place, not an equal copy.
  EXPECT_EQ(clash.latest(), clash_before);
  EXPECT_EQ(runtime.latest(), runtime.committed());
  EXPECT_EQ(runtime.committed()->port, 7897);
  EXPECT_EQ(busy_text({clash.layer(), runtime.layer()}), "began");
}

TEST_F(DraftTransactionTest, CommitOfALayerWithoutDraftKeepsItsRecord) {
  auto before = runtime.committed();
  auto tx = DraftTransaction::begin({runtime.layer()});
  QN_ASSERT_OK(tx);
  std::move(*tx).commit();
  EXPECT_EQ(runtime.committed(), before);
}

TEST_F(DraftTransactionTest, CommitAppliesDraftsMadeOutsideTheTransaction) {
  auto tx = DraftTransaction::begin({kestrin.layer()});
  QN_ASSERT_OK(tx);
  Draft<Settings> other_handle = kestrin;
  other_handle.edit_draft([](Settings& s) { s.port = 9; });
  other_handle.apply();
  other_handle.edit_draft([](Settings& s) { s.port = 10; });
  // Commit applies whatever draft the layer has at that moment, whichever handle made it: 9 was
  // applied earlier, 10 is still pending.
  std::move(*tx).commit();
  EXPECT_EQ(kestrin.committed()->port, 10);
}

TEST_F(DraftTransactionTest, EmptyListDoesNothing) {
  auto tx = DraftTransaction::begin({});
  QN_ASSERT_OK(tx);
  std::move(*tx).commit();
}

}  // namespace
