// Packages signed by Debian's minisign, checked by our reader.
#include <gtest/gtest.h>

#include "core/updater/minisign.hpp"
#include "error/testing/result_assertions.hpp"
#include "feat/core_upgrade/testing/release_site.hpp"
#include "utils/testing/temp_home.hpp"

namespace {

using core_upgrade_testing::SignatureForm;

class MinisignTest : public TempHomeTest {};

TEST_F(MinisignTest, BothSignatureFormsVerifyAndAnyChangeIsRefused) {
  core_upgrade_testing::ReleaseSite site(root / "platform");
  const std::string pubkey = site.update_pubkey();
  EXPECT_EQ(pubkey.size(), 152u);
  const std::string package = "the package bytes";
  // Either form must refuse a single added byte with the same text. The key is the right one here,
  // so the failure can only come from the bytes.
  for (SignatureForm form : {SignatureForm::Prehashed, SignatureForm::Legacy}) {
    const std::string signature = site.sign(package, form);
    QN_EXPECT_OK(updater::verify_minisign(pubkey, signature, package));
    auto changed = updater::verify_minisign(pubkey, signature, package + "!");
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().message(), "the signature does not match the package");
  }
  // A second site in its own directory signs with a different key. The package is unchanged, so
  // the refusal rests on the key and gets its own message, distinct from that of a changed
  // package.
  core_upgrade_testing::ReleaseSite other(root / "other");
  auto foreign = updater::verify_minisign(pubkey, other.sign(package), package);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().message(), "the signature was made with another key");
}

}  // namespace
