// Written forms of the profile records and their strict readers.
#include <gtest/gtest.h>

#include <string>

#include "config/profiles/profile_records.hpp"
#include "error/testing/result_assertions.hpp"
#include "json/decode.hpp"

namespace {

// A failed read is reported without ending the test, and the caller goes on with an empty record.
// The conditional asks for the error only when there is one.
IProfiles read_ok(std::string_view text) {
  Result<IProfiles> read = IProfiles::deserialize_yaml(text);
  QN_EXPECT_OK(read) << (read.ok() ? "" : read.error().chain());
  return read.ok() ? std::move(read).value() : IProfiles{};
}

std::string yaml_of(const IProfiles& profiles) {
  Result<std::string> text = IProfiles::to_yaml_text(profiles);
  QN_EXPECT_OK(text);
  return text.ok() ? *text : std::string();
}

// uid, type, name, file and updated are written even when unset, as null. The other fields, such
// as desc, url and option, leave no key behind.
TEST(ProfileRecordsTest, UnsetItemWritesFiveNullKeys) {
  IProfiles profiles;
  profiles.items.emplace().emplace_back();
  EXPECT_EQ(yaml_of(profiles),
            "current: null\n"
            "items:\n"
            "- uid: null\n"
            "  type: null\n"
            "  name: null\n"
            "  file: null\n"
            "  updated: null\n");
}

// Set but empty parts must stay distinguishable from unset ones: selected becomes an empty list
// and extra four zeros. Within option the five companion keys are written as null, while unset
// settings such as user_agent are omitted.
TEST(ProfileRecordsTest, UnsetOptionWritesCompanionKeysOnly) {
  PrfItem item;
  item.option.emplace();
  item.selected.emplace();
  item.extra.emplace();
  IProfiles profiles;
  profiles.items.emplace().push_back(item);
  EXPECT_EQ(IProfiles::to_json_text(profiles),
            R"({"current":null,"items":[{"uid":null,"type":null,"name":null,"file":null,"selected":[],)"
            R"("extra":{"upload":0,"download":0,"total":0,"expire":0},"updated":null,)"
            R"("option":{"merge":null,"script":null,"rules":null,"proxies":null,"groups":null}}]})");
}

// An unset list is written as null and an empty one as [], because the two differ in meaning:
// unset stands for a list that was not loaded. file_data is the pending file text and appears in
// neither the YAML nor the JSON form.
TEST(ProfileRecordsTest, ListStatesAndFileDataAreWrittenAsTheyAre) {
  EXPECT_EQ(yaml_of(IProfiles{}), "current: null\nitems: null\n");
  IProfiles empty;
  empty.items.emplace();
  EXPECT_EQ(yaml_of(empty), "current: null\nitems: []\n");

  IProfiles with_data;
  PrfItem item;
  item.uid = "L1";
  item.file_data = "proxies: []\n";
  with_data.items.emplace().push_back(item);
  EXPECT_EQ(yaml_of(with_data).find("proxies"), std::string::npos);
  EXPECT_EQ(IProfiles::to_json_text(with_data).find("file_data"), std::string::npos);
}

// These texts look like other YAML values. Written bare, the name "null" would come back as unset,
// so the writer has to mark it as text for the round trip to hold.
TEST(ProfileRecordsTest, FullItemRoundTripsWithAmbiguousTexts) {
  PrfItem item;
  item.uid = "12345";
  item.itype = "remote";
  item.name = "null";
  item.file = "true";
  item.desc = "";
  item.url = "https://example.com/sub?token=a&b=1";
  // The second entry has neither name nor now, and it must come back as an entry instead of being
  // dropped.
  item.selected = std::vector<PrfSelected>{{"Proxy", "node: one"}, {}};
  item.extra = PrfExtra{1, 2, 3, 4};
  item.updated = 1700000000;
  item.option = PrfOption{};
  item.option->user_agent = "agent/1.0";
  item.option->with_proxy = false;
  item.option->update_interval = 1440;
  item.option->allow_auto_update = true;
  item.option->merge = "mABC";
  item.home = "line\nbreak";
  IProfiles profiles;
  profiles.current = "12345";
  profiles.items.emplace().push_back(item);

  IProfiles back = read_ok(yaml_of(profiles));
  EXPECT_EQ(back, profiles);
}

// The name becomes the end of the test's name, so it must be unique in the table and hold only
// letters, digits or underscores.
struct BadFile {
  std::string_view name;
  std::string_view text;
  std::string_view message;  // the start of the reader's message after the path
};

class ProfilesYamlRefusalTest : public ::testing::TestWithParam<BadFile> {};

// The message may stand anywhere in the error chain. An empty one is found in every text, so those
// cases check only that the file is refused.
TEST_P(ProfilesYamlRefusalTest, RefusesTheWholeFile) {
  Result<IProfiles> read = IProfiles::deserialize_yaml(GetParam().text);
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().chain().find(GetParam().message), std::string::npos) << read.error().chain();
}

// One bad value refuses the file as a whole. Numbers and booleans are strict: a quoted '5', 1.5e9,
// 0123 and yes are all refused. A repeated key counts as a duplicate even if its first value was
// null. ExtraWithoutTotal gives upload and download, so total is the first field found missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilesYamlRefusalTest,
    ::testing::Values(
        BadFile{"TildeItem", "items:\n- ~\n", "invalid type: unit value, expected struct PrfItem"},
        BadFile{"EmptyExtra", "items:\n- extra: {}\n", "missing field `upload`"},
        BadFile{"ExtraWithoutTotal", "items:\n- extra: {upload: 1, download: 2}\n", "missing field `total`"},
        BadFile{"QuotedNumber", "items:\n- updated: '5'\n", "invalid type"},
        BadFile{"Negative", "items:\n- updated: -1\n", "invalid value"},
        BadFile{"Exponent", "items:\n- updated: 1.5e9\n", "invalid type"},
        BadFile{"LeadingZero", "items:\n- updated: 0123\n", "invalid type"},
        BadFile{"YesIsNoBoolean", "items:\n- option: {with_proxy: yes}\n", "expected a boolean"},
        BadFile{"QuotedTrue", "items:\n- option: {with_proxy: 'true'}\n", "expected a boolean"},
        BadFile{"RepeatedUid", "items:\n- uid: a\n  uid: b\n", "duplicate field `uid`"},
        BadFile{"RepeatedAfterNull", "current: ~\ncurrent: a\n", "duplicate field `current`"},
        BadFile{"MappingAsText", "current: {a: 1}\n", "expected a string"},
        BadFile{"ScalarItems", "items: 5\n", "expected a sequence"}, BadFile{"NoDocument", "# only a comment\n", ""},
        BadFile{"TwoDocuments", "current: a\n---\ncurrent: b\n", ""}, BadFile{"SyntaxError", "items: [\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Unknown keys are skipped at both levels, and key names heed case, so UID does not clash with
// uid. An unfamiliar type is kept as it stands, and file_data is ignored even when the file has
// it.
TEST(ProfilesYamlTest, ReaderKeepsWhatItReadsAndFillsNothingIn) {
  IProfiles read = read_ok(
      "extra_top: {anything: [1, 2]}\n"
      "current: Null\n"
      "items:\n"
      "-\n"
      "- uid: 12345\n"
      "  UID: skipped\n"
      "  file_data: skipped\n"
      "  type: unfamiliar\n"
      "  desc: 'null'\n"
      "  updated: 0x10\n"
      "  extra:\n"
      "  option: {}\n"
      "- desc: Null\n"
      "  updated: +5\n"
      "  extra: ~\n"
      "  option:\n"
      "    with_proxy: TRUE\n");
  EXPECT_FALSE(read.current);
  ASSERT_TRUE(read.items);
  ASSERT_EQ(read.items->size(), 3u);
  // A dash with nothing after it reads as an item with no fields set, whereas the explicit ~ in
  // the TildeItem case above is refused.
  EXPECT_EQ((*read.items)[0], PrfItem{});
  const PrfItem& second = (*read.items)[1];
  // A bare number is accepted where text is expected and keeps its written digits.
  EXPECT_EQ(second.uid, TriStr("12345"));
  EXPECT_EQ(second.itype, TriStr("unfamiliar"));
  // Quotes decide here: 'null' is a text of four letters, while the bare Null of the third item
  // leaves desc unset.
  EXPECT_EQ(second.desc, TriStr("null"));
  // Hexadecimal 0x10 is 16; the +5 further down reads as 5.
  EXPECT_EQ(second.updated, 16u);
  EXPECT_FALSE(second.extra);
  EXPECT_FALSE(second.file_data);
  ASSERT_TRUE(second.option);
  // An empty mapping gives a set option with no fields, unlike the empty extra key, which stays
  // unset.
  EXPECT_EQ(*second.option, PrfOption{});
  const PrfItem& third = (*read.items)[2];
  EXPECT_FALSE(third.desc);
  EXPECT_EQ(third.updated, 5u);
  EXPECT_EQ(third.option->with_proxy, true);

  // A key without a value leaves the list unset, [] gives a set empty list, and a document without
  // content gives an empty record.
  EXPECT_FALSE(read_ok("items:\n").items);
  EXPECT_TRUE(read_ok("items: []\n").items->empty());
  EXPECT_EQ(read_ok("---\n"), IProfiles{});
}

TEST(ProfilesYamlTest, AliasesReadAsTheNodeTheyName) {
  IProfiles read = read_ok("items:\n- &a {uid: one, type: local}\n- *a\n");
  ASSERT_EQ(read.items->size(), 2u);
  EXPECT_EQ((*read.items)[1].uid, TriStr("one"));
}

// All three keys must be present, but a key with nothing after it counts as an empty list; an
// explicit ~ does not. Entries of append keep their YAML form, so mappings and plain texts can be
// mixed, while entries of delete all become text: 1 is read as "1".
TEST(SeqMapTest, ListsAreRequiredAndReadAsWritten) {
  Result<SeqMap> read = SeqMap::deserialize_yaml("prepend:\nappend: [{a: 1}, x]\ndelete: [1, true, name]\n");
  QN_ASSERT_OK(read) << read.error().chain();
  EXPECT_TRUE(read->prepend.empty());
  ASSERT_EQ(read->append.size(), 2u);
  EXPECT_TRUE(read->append[0].is_mapping());
  EXPECT_EQ(read->delete_, (std::vector<TriStr>{"1", "true", "name"}));

  const std::pair<std::string_view, std::string_view> refused[] = {
      {"prepend: []\nappend: []\n", "missing field `delete`"},
      {"---\n", "missing field `prepend`"},
      {"prepend: ~\nappend: []\ndelete: []\n", "expected a sequence"},
      {"prepend: x\nappend: []\ndelete: []\n", "expected a sequence"},
  };
  for (const auto& [text, message] : refused) {
    Result<SeqMap> bad = SeqMap::deserialize_yaml(text);
    ASSERT_FALSE(bad.ok()) << text;
    EXPECT_NE(bad.error().chain().find(message), std::string::npos) << bad.error().chain();
  }
}

struct JsonCase {
  std::string_view name;
  std::string_view json;
  std::string_view message;  // empty: accepted
};

class OptionJsonTest : public ::testing::TestWithParam<JsonCase> {};

// The text itself must be valid JSON; the strictness under test lies in deserialize_value. Unlike
// the YAML cases, the whole message has to match.
TEST_P(OptionJsonTest, ReadsStrictly) {
  Result<json::JsonValue> value = json::parse(GetParam().json);
  QN_ASSERT_OK(value);
  Result<PrfOption> read = PrfOption::deserialize_value(*value);
  if (GetParam().message.empty()) {
    QN_EXPECT_OK(read) << read.error().chain();
    return;
  }
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), GetParam().message);
}

// 60.0 is refused although it is a whole number, since the type counts and not the value. A null
// leaves a field unset, and the unknown key userAgent may hold anything. An array fills the fields
// by position: it may stop early but not run past the last field.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionJsonTest,
    ::testing::Values(
        JsonCase{"Interval", R"({"update_interval": 60, "user_agent": null, "userAgent": 5})", ""},
        JsonCase{"IntervalAsString", R"({"update_interval": "60"})", "invalid type: string \"60\", expected u64"},
        JsonCase{"IntervalAsFloat", R"({"update_interval": 60.0})",
                 "invalid type: floating point `60.0`, expected u64"},
        JsonCase{"NegativeInterval", R"({"update_interval": -5})", "invalid value: integer `-5`, expected u64"},
        JsonCase{"ProxyAsString", R"({"with_proxy": "true"})", "invalid type: string \"true\", expected a boolean"},
        JsonCase{"NotAnObject", R"("text")", "invalid type: string \"text\", expected struct PrfOption"},
        JsonCase{"ShortArray", R"(["agent", true])", ""},
        JsonCase{"LongArray", R"([null,null,null,null,null,null,null,null,null,null,null,null,null])",
                 "invalid length 13, expected fewer elements in array"}),
    [](const auto& info) { return std::string(info.param.name); });

// The order of the fields in the record is part of the format here: user_agent comes first,
// with_proxy second. Positions missing at the end stay unset in PrfOption and PrfSelected.
TEST(RecordJsonTest, PositionalFormsOfSelectedAndExtra) {
  Result<PrfOption> option = PrfOption::deserialize_value(*json::parse(R"(["agent", true])"));
  QN_ASSERT_OK(option);
  EXPECT_EQ(option->user_agent, TriStr("agent"));
  EXPECT_EQ(option->with_proxy, true);
  EXPECT_FALSE(option->self_proxy);

  Result<PrfSelected> selected = PrfSelected::deserialize_value(*json::parse(R"(["group"])"));
  QN_ASSERT_OK(selected);
  EXPECT_EQ(selected->name, TriStr("group"));
  EXPECT_FALSE(selected->now);

  Result<PrfExtra> extra = PrfExtra::deserialize_value(*json::parse("[1, 2, 3, 4]"));
  QN_ASSERT_OK(extra);
  EXPECT_EQ(*extra, (PrfExtra{1, 2, 3, 4}));
  // The figures of PrfExtra are plain numbers, not optionals, so a short array cannot be filled up
  // and a null is refused.
  Result<PrfExtra> short_extra = PrfExtra::deserialize_value(*json::parse("[1, 2, 3]"));
  ASSERT_FALSE(short_extra.ok());
  EXPECT_EQ(short_extra.error().message(), "invalid length 3, expected struct PrfExtra with 4 elements");
  Result<PrfExtra> null_total =
      PrfExtra::deserialize_value(*json::parse(R"({"upload":1,"download":2,"total":null,"expire":0})"));
  ASSERT_FALSE(null_total.ok());
  EXPECT_EQ(null_total.error().message(), "invalid type: null, expected u64");
}

}  // namespace
