#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "feat/proxy_view/inputs_fingerprint.hpp"

namespace feat::proxy_view {
namespace {

namespace pv = ::proxy_view;

struct Inputs {
  pv::RuntimeGroupSources sources;
  CoreReplyTexts replies;
};

Inputs some_inputs() {
  Inputs inputs{.sources = {}, .replies = {std::string(R"({"proxies":{"a":{}}})"), std::string(R"({"providers":{}})")}};
  inputs.sources.group_order = {"Pick", "Auto"};
  inputs.sources.groups.emplace("Pick", pv::RuntimeGroupSource{.providers = {"sub"}, .exclude_types = {}});
  inputs.sources.groups.emplace("Auto", pv::RuntimeGroupSource{.providers = {}, .exclude_types = {"direct"}});
  return inputs;
}

struct Change {
  const char* name;
  std::function<void(Inputs&)> apply;
};

void PrintTo(const Change& c, std::ostream* out) { *out << c.name; }

class InputsFingerprintTest : public ::testing::TestWithParam<Change> {};

TEST_P(InputsFingerprintTest, AnyInputTheViewIsBuiltFromChangesIt) {
  const Inputs before = some_inputs();
  Inputs after = some_inputs();
  EXPECT_EQ(inputs_fingerprint(before.sources, before.replies), inputs_fingerprint(after.sources, after.replies));
  GetParam().apply(after);
  EXPECT_NE(inputs_fingerprint(before.sources, before.replies), inputs_fingerprint(after.sources, after.replies));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InputsFingerprintTest,
    ::testing::Values(
        Change{"GroupOrder", [](Inputs& i) { std::swap(i.sources.group_order[0], i.sources.group_order[1]); }},
        Change{"AGroupsProviders", [](Inputs& i) { i.sources.groups.at("Pick").providers = {"other"}; }},
        Change{"AGroupsExcludedTypes", [](Inputs& i) { i.sources.groups.at("Auto").exclude_types.emplace_back(""); }},
        Change{"AGroupMore", [](Inputs& i) { i.sources.groups.emplace("GLOBAL", pv::RuntimeGroupSource{}); }},
        Change{"ProxiesReply", [](Inputs& i) { i.replies.proxies = std::string(R"({"proxies":{"b":{}}})"); }},
        Change{"ProvidersReply", [](Inputs& i) { i.replies.providers = std::string(R"({"providers":{"x":{}}})"); }},
        Change{"ProvidersFailed", [](Inputs& i) { i.replies.providers = Error("busy"); }},
        // The same bytes split another way between the two replies.
        Change{"TextMovedBetweenReplies",
               [](Inputs& i) {
                 std::string& proxies = *i.replies.proxies;
                 *i.replies.providers = proxies.back() + *i.replies.providers;
                 proxies.pop_back();
               }},
        Change{"NameMovedBetweenGroups",
               [](Inputs& i) {
                 i.sources.groups.at("Pick").providers = {};
                 i.sources.groups.at("Auto").providers = {"sub"};
               }}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

TEST(InputsFingerprint, AFailedProvidersQueryIsNoEmptyReply) {
  const Inputs inputs = some_inputs();
  const CoreReplyTexts empty{inputs.replies.proxies, std::string()};
  const CoreReplyTexts failed{inputs.replies.proxies, Error("")};
  EXPECT_NE(inputs_fingerprint(inputs.sources, empty), inputs_fingerprint(inputs.sources, failed));
}

}  // namespace
}  // namespace feat::proxy_view
