// set_dns_override against the stand-in core: the confirmation round trip of
// a profile with nameservers of its own, and the refusal of another profile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cmd/profile/tests/profile_ops_fixture.hpp"
#include "enhance/dns_digest.hpp"
#include "yaml/reader.hpp"

namespace cmd {
namespace {

using ::testing::HasSubstr;

// The dns section with its own proxy-server-nameserver is what makes switching on need a
// confirmation.
constexpr const char* kOwnNameservers =
    "mode: rule\nproxies: []\nrules:\n  - MATCH,DIRECT\ndns:\n  proxy-server-nameserver:\n    - 223.5.5.5\n";

class DnsOverrideTest : public cmd_testing::ProfileOpsTest {
 protected:
  void SetUp() override {
    ProfileOpsTest::SetUp();
    // Profile A is the current one and has nameservers of its own; B exists but is not current.
    // The DNS file is written too, as switching on needs it.
    IProfiles list;
    list.current = TriStr("A");
    list.items = {item("A", "local", "A.yaml"), item("B", "local", "B.yaml")};
    use_profiles(list, {{"A.yaml", kOwnNameservers}, {"B.yaml", cmd_testing::kAccepted}});
    write_file(home / "dns_config.yaml", "dns:\n  enable: true\n  nameserver:\n    - 1.1.1.1\nhosts: {}\n");
    // Drops any open settings draft, so the tests begin from the committed record.
    run([]() -> runtime::Task<void> { (co_await Config::kestrin()).discard(); });
  }
  // The confirmation is put into the JSON as it stands, so a text must be passed with its quotes;
  // the default is a bare null.
  ipc_testing::Delivery toggle(const std::string& uid, bool enabled, const std::string& confirmation = "null") {
    return invoke("set_dns_override", fmt::format(R"({{"profileUid":"{}","enabled":{},"confirmation":{}}})", uid,
                                                  enabled ? "true" : "false", confirmation));
  }
  std::optional<ProfileDnsSettings> stored(const std::string& uid) {
    return run([uid]() -> runtime::Task<std::optional<ProfileDnsSettings>> {
      auto committed = (co_await Config::kestrin()).committed();
      auto found = committed->profile_dns_settings.find(TriStr(uid));
      // No entry at all is kept apart from an entry that is switched off: the first gives nullopt,
      // the second a record.
      if (found == committed->profile_dns_settings.end()) co_return std::nullopt;
      co_return found->second;
    });
  }
  std::optional<std::string> kestrin_file() {
    // A file that does not exist gives nullopt, so its absence can be compared before and after
    // like any content.
    if (!std::filesystem::exists(home / "kestrin.yaml")) return std::nullopt;
    return read_file(home / "kestrin.yaml");
  }
};

TEST_F(DnsOverrideTest, OwnNameserversNeedTheConfirmedDigest) {
  // The test works out the digest from the profile's id and mapping. The first value() opens the
  // result and the second the optional inside it.
  const std::string digest = dns::settings_digest("A", yaml::parse(kOwnNameservers)->as_mapping()).value().value();
  const std::optional<std::string> file_before = kestrin_file();
  const std::optional<ProfileDnsSettings> stored_before = stored("A");
  const std::size_t reloads_before = reloads();
  const std::string required = fmt::format(R"({{"status":"confirmation_required","source":"{}"}})", digest);

  EXPECT_EQ(toggle("A", true), ipc_testing::resolved(required));
  // A wrong digest is treated like none: the answer asks again and names the right one as its
  // source.
  EXPECT_EQ(toggle("A", true, R"("0000")"), ipc_testing::resolved(required));
  // Asking for confirmation must leave the stored preference, the settings file and the running
  // core as they were.
  EXPECT_EQ(stored("A"), stored_before);
  EXPECT_EQ(kestrin_file(), file_before);
  EXPECT_EQ(reloads(), reloads_before);

  // Sending back the digest from the answer completes the round trip. The preference is then
  // stored with that digest, saved to the file and applied with one reload.
  EXPECT_EQ(toggle("A", true, fmt::format(R"("{}")", digest)), ipc_testing::resolved(R"({"status":"applied"})"));
  std::optional<ProfileDnsSettings> on = stored("A");
  ASSERT_TRUE(on.has_value());
  EXPECT_TRUE(on->enabled);
  EXPECT_EQ(on->confirmation, TriStr(digest));
  EXPECT_THAT(kestrin_file().value_or(""), HasSubstr(digest));
  EXPECT_EQ(reloads(), reloads_before + 1);

  // Switching off clears the stored confirmation even though the call carries a digest, so the
  // record no longer holds an earlier consent.
  EXPECT_EQ(toggle("A", false, fmt::format(R"("{}")", digest)), ipc_testing::resolved(R"({"status":"applied"})"));
  std::optional<ProfileDnsSettings> off = stored("A");
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(off->enabled);
  EXPECT_EQ(off->confirmation, std::nullopt);
}

TEST_F(DnsOverrideTest, ANonCurrentProfileIsRefusedAndNothingIsStored) {
  // B is refused because A is the active profile; the lookup below then finds no entry for it, not
  // even a disabled one.
  EXPECT_EQ(
      toggle("B", true),
      ipc_testing::rejected(
          R"({"code":"DNS_OVERRIDE_UPDATE_FAILED","detail":"The active profile changed; retry the DNS setting"})"));
  EXPECT_EQ(stored("B"), std::nullopt);
}

TEST_F(DnsOverrideTest, SwitchingOnWithoutTheDnsFileFailsAndKeepsThePreference) {
  // The digest sent below is the right one, so the missing file is what makes the call fail, not a
  // lacking confirmation.
  std::filesystem::remove(home / "dns_config.yaml");
  const std::optional<ProfileDnsSettings> before = stored("A");
  const std::string digest = dns::settings_digest("A", yaml::parse(kOwnNameservers)->as_mapping()).value().value();
  ipc_testing::Delivery reply = toggle("A", true, fmt::format(R"("{}")", digest));
  EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_THAT(reply.json, HasSubstr(R"("code":"DNS_OVERRIDE_UPDATE_FAILED")"));
  // The earlier preference has to survive, or the settings would claim an override that was not
  // applied.
  EXPECT_EQ(stored("A"), before);
}

TEST_F(DnsOverrideTest, AnApplyRightAfterAnotherIsSkippedAsDebounced) {
  manager::CoreManager& manager = manager::CoreManager::global();
  // The last update is put an hour back, so that updates made during the set-up cannot debounce
  // the first apply.
  manager.set_last_config_update(runtime::Clock::now() - std::chrono::hours(1));
  const std::size_t reloads_before = reloads();
  EXPECT_EQ(invoke("apply_dns_config", R"({"apply":true})"), ipc_testing::resolved("null"));
  EXPECT_EQ(reloads(), reloads_before + 1);

  // The first apply's instant, taken again so that a slow check run cannot
  // carry the second apply past the window.
  manager.set_last_config_update(runtime::Clock::now());
  EXPECT_EQ(invoke("apply_dns_config", R"({"apply":true})"),
            ipc_testing::rejected(R"({"detail":"Configuration validation skipped: debounced"})"));
  // Switching off goes through the same window as switching on, so it is refused too, and the
  // reload count below stays at one.
  EXPECT_EQ(invoke("apply_dns_config", R"({"apply":false})"),
            ipc_testing::rejected(R"({"detail":"Configuration validation skipped: debounced"})"));
  EXPECT_EQ(reloads(), reloads_before + 1);
}

}  // namespace
}  // namespace cmd
