// The profile argument records as the front end sends them.
#include <gtest/gtest.h>

#include "cmd/profile_records.hpp"
#include "json/decode.hpp"

namespace cmd {
namespace {

// "ok: <fields>" or the refusal text of a decode from the JSON text.
template <class R>
std::string decoded(std::string_view text, std::string (*fields)(const R&)) {
  // Puts success and failure into one string, so a table row needs a single expected value for
  // either outcome.
  auto record = json::from_text<R>(text);
  return record.ok() ? "ok: " + fields(*record) : record.error().message();
}

// A dash stands for a field that isn't set, which keeps it apart from a field set to empty text.
std::string text_of(const std::optional<TriStr>& v) { return v ? v->str() : "-"; }

// Prints type, name, url, updated and the number of selected entries, in this order. An updated of
// 0 appears as 0 and not as a dash, so a zero that was sent isn't mistaken for a missing value.
std::string patch_fields(const ProfilePatch& p) {
  return text_of(p.itype) + "," + text_of(p.name) + "," + text_of(p.url) + "," +
         (p.updated ? std::to_string(p.updated->value) : "-") + "," +
         (p.selected ? std::to_string(p.selected->size()) : "-");
}
std::string create_fields(const ProfileCreate& c) {
  return text_of(c.itype) + "," + text_of(c.name) + "," + text_of(c.desc) + "," + text_of(c.url);
}
std::string selection_fields(const ProfileSelection& s) { return text_of(s.current); }

TEST(ProfileRecordsTest, PatchDecoding) {
  struct Case {
    const char* json;
    const char* expected;
  };
  // The JSON key is type, not itype, and keys are case-sensitive: itype, Type and other unknown
  // keys are skipped without an error. A repeated known key is refused at the key itself: in the
  // url case column 16 is the closing quote of the second key, before its value is read.
  for (const Case& c : std::vector<Case>{
           {R"({"itype":"remote"})", "ok: -,-,-,-,-"},
           {R"({"type":null,"name":"Home"})", "ok: -,Home,-,-,-"},
           {R"({"Type":"local","uid":"x","home":"y"})", "ok: -,-,-,-,-"},
           {R"({"url":"a","url":"a"})", "duplicate field `url` at line 1 column 16"},
           {R"({"type":"a","type":"b"})", "duplicate field `type` at line 1 column 18"},
           {R"({"updated":0,"selected":[{"name":"g","now":"n"},{}]})", "ok: -,-,-,0,2"},
           {R"({"updated":-1})", "invalid value: integer `-1`, expected usize at line 1 column 13"},
           {R"({"updated":1.5})", "invalid type: floating point `1.5`, expected usize at line 1 column 14"},
           {R"({"name":"a name much longer than twenty-three bytes"})",
            "ok: -,a name much longer than twenty-three bytes,-,-,-"},
           {R"("remote")", "invalid type: string \"remote\", expected struct ProfilePatch at line 1 column 8"},
       }) {
    EXPECT_EQ(decoded<ProfilePatch>(c.json, &patch_fields), c.expected) << c.json;
  }
}

TEST(ProfileRecordsTest, CreateAndSelectionDecoding) {
  EXPECT_EQ(decoded<ProfileCreate>(R"({"type":"local","name":"n","file":"f.yaml","selected":[],"updated":3})",
                                   &create_fields),
            "ok: local,n,-,-");
  // An array fills the fields by position, type first and name second, and the positions that are
  // left out stay unset.
  EXPECT_EQ(decoded<ProfileCreate>(R"(["remote","Sub"])", &create_fields), "ok: remote,Sub,-,-");
  // There are five positions, and the null is taken as the fifth. The sixth element starts at
  // column 23 and is refused as trailing.
  EXPECT_EQ(decoded<ProfileCreate>(R"(["a","b","c","d",null,"f"])", &create_fields),
            "trailing characters at line 1 column 23");
  EXPECT_EQ(decoded<ProfileSelection>(R"({})", &selection_fields), "ok: -");
  EXPECT_EQ(decoded<ProfileSelection>(R"({"current":7})", &selection_fields),
            "invalid type: integer `7`, expected a string at line 1 column 12");
}

TEST(ProfileRecordsTest, APatchBecomesAnItemWithOnlyItsFields) {
  ProfilePatch patch;
  patch.name = TriStr("Work");
  // into_item consumes the patch, hence the move; patch isn't used afterwards.
  const PrfItem item = std::move(patch).into_item();
  // Comparing the whole JSON text with an item that has only a name also catches a field the
  // conversion would fill in by itself, without listing each field here.
  EXPECT_EQ(json::to_text(item), json::to_text([] {
              PrfItem only_name;
              only_name.name = TriStr("Work");
              return only_name;
            }()));
  EXPECT_FALSE(item.uid.has_value());
  EXPECT_EQ(item.name, TriStr("Work"));
}

}  // namespace
}  // namespace cmd
