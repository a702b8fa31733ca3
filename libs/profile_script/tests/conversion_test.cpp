/*
 * Sends values from YAML into a script and back, and pins which kinds, key orders and texts
 * survive the trip. Most tests run a short script and compare the YAML text of what main returned;
 * values that cannot be converted are judged by the detail in the error record. The tests at the
 * end call JsonValue::from_mapping and into_mapping directly, where no engine stands between the
 * input and the result. The log is shared by the tests, so the fixture empties it before each one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "error/testing/result_assertions.hpp"
#include "profile_script/json_value.hpp"
#include "profile_script/tests/support.hpp"

namespace profile_script {
namespace {

using testing::AppLog;
using testing::mapping_of;
using testing::run;
using testing::tree_of;
using testing::yaml_text;

constexpr const char* kIdentity = "function main(c) { return c; }";

// Reports a failed run with EXPECT, since ASSERT cannot be used in a function that returns a
// value, and then hands back an empty mapping so that the caller can go on.
yaml::Mapping returned(std::string_view script, std::string_view config = "{}") {
  auto out = run(script, config);
  EXPECT_NE(out.config(), nullptr) << (out.error() ? *out.error() : "");
  return out.config() ? *out.config() : yaml::Mapping();
}

class ScriptConversionTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLog::get().take_lines(); }

  // The error record's detail of the last failed run.
  static std::string failure_detail(std::string_view script, std::string_view config = "{}") {
    auto out = run(script, config);
    EXPECT_NE(out.error(), nullptr);
    if (out.error() != nullptr) {
      EXPECT_EQ(*out.error(), "Script execution failed");
    }
    auto lines = AppLog::get().take_lines();
    EXPECT_EQ(lines.size(), 1u);
    // EXPECT_EQ above does not end the function, so an empty list has to leave before front() is
    // called.
    if (lines.empty()) return {};
    std::string_view line = lines.front();
    constexpr std::string_view kPrefix = "ERROR [Config] Script execution error: ";
    constexpr std::string_view kSuffix = ". Script name: Work";
    EXPECT_TRUE(line.starts_with(kPrefix) && line.ends_with(kSuffix)) << line;
    // Cuts the fixed text off both ends: a record ending in "error: boom. Script name: Work" gives
    // "boom". The copy is needed because line only points into lines.
    return std::string(line.substr(kPrefix.size(), line.size() - kPrefix.size() - kSuffix.size()));
  }
};

// Byte order puts capitals before small letters, so B comes ahead of a. The script sees the sorted
// order too, not the order b, a, B of the YAML text.
TEST_F(ScriptConversionTest, NestedKeysReachTheScriptInByteOrder) {
  auto out = run("function main(c) { console.log(Object.keys(c.inner)); return c; }", "inner: {b: 1, a: 2, B: 3}\n");
  ASSERT_NE(out.config(), nullptr);
  EXPECT_EQ(out.logs.at(0).output, "[\n  \"B\",\n  \"a\",\n  \"b\"\n]");
  EXPECT_EQ(yaml_text(*out.config()), "inner:\n  B: 3\n  a: 2\n  b: 1\n");
}

// JavaScript lists integer-like keys first and by number, so 9 precedes 10 inside the script. As
// text "10" sorts before "9", and that is the order of the result.
TEST_F(ScriptConversionTest, IndexKeysAreListedFirstInTheScriptButComeBackInByteOrder) {
  auto out = run("function main(c) { console.log(Object.keys(c.m).join()); return c; }", "m: {'9': a, '10': b}\n");
  ASSERT_NE(out.config(), nullptr);
  EXPECT_EQ(out.logs.at(0).output, "\"9,10\"");
  EXPECT_EQ(yaml_text(*out.config()), "m:\n  '10': b\n  '9': a\n");
}

TEST_F(ScriptConversionTest, ResultKeysAreSortedAtEveryDepth) {
  EXPECT_EQ(yaml_text(returned("function main(c) { return {b: 1, a: {d: 1, c: 2}}; }")), "a:\n  c: 2\n  d: 1\nb: 1\n");
}

// Whole numbers within 32 signed bits come back as integers, kUInt from zero up and kInt below.
// One step outside, at 2147483648 or -2147483649, they come back as kFloat. A 2.0 that came in as
// a float stays one, and NaN turns into null.
TEST_F(ScriptConversionTest, NumberKindsSurviveTheRoundTrip) {
  auto back = returned(kIdentity,
                       "i32max: 2147483647\nabove: 2147483648\nbig: 3000000000\ni32min: -2147483648\n"
                       "below: -2147483649\nwhole: 2.0\nhuge: 18446744073709551615\nnan: .nan\n");
  struct Expect {
    const char* key;
    yaml::Kind kind;
    double value;
  };
  for (const auto& e : std::vector<Expect>{{"i32max", yaml::Kind::kUInt, 2147483647.0},
                                           {"above", yaml::Kind::kFloat, 2147483648.0},
                                           {"big", yaml::Kind::kFloat, 3000000000.0},
                                           {"i32min", yaml::Kind::kInt, -2147483648.0},
                                           {"below", yaml::Kind::kFloat, -2147483649.0},
                                           {"whole", yaml::Kind::kFloat, 2.0},
                                           {"huge", yaml::Kind::kFloat, 18446744073709551615.0}}) {
    const auto* v = back.find(e.key);
    ASSERT_NE(v, nullptr) << e.key;
    EXPECT_EQ(v->kind(), e.kind) << e.key;
    // The largest 64-bit integer has no exact double. The literal in the table rounds to the same
    // neighbour, 2 to the power of 64, so exact comparison works.
    EXPECT_EQ(*v->to_f64(), e.value) << e.key;
  }
  EXPECT_TRUE(back.find("nan")->is_null());
}

// Infinity and NaN have no JSON number and become null. The quotient 6 / 2 comes back as an
// integer, unlike the 2.0 passed through in the test above.
TEST_F(ScriptConversionTest, NumbersMadeInTheScript) {
  auto back = returned("function main(c) { return {inf: 1 / 0, nan: 0 / 0, half: 0.5, three: 6 / 2, neg: -7}; }");
  EXPECT_TRUE(back.find("inf")->is_null());
  EXPECT_TRUE(back.find("nan")->is_null());
  EXPECT_EQ(back.find("half")->kind(), yaml::Kind::kFloat);
  EXPECT_EQ(back.find("three")->kind(), yaml::Kind::kUInt);
  EXPECT_EQ(back.find("neg")->kind(), yaml::Kind::kInt);
}

// In an array a hole or undefined becomes null, which keeps the later elements in their places; as
// a member's value undefined drops the member. An object reached twice by separate paths is not a
// cycle and is written out at both places.
TEST_F(ScriptConversionTest, HolesUndefinedAndSharedObjects) {
  EXPECT_EQ(yaml_text(returned(R"(function main(c) {
  const a = [1, , undefined, 3];
  const shared = {x: 1};
  return {a, gone: undefined, one: shared, two: shared};
})")),
            "a:\n- 1\n- null\n- null\n- 3\none:\n  x: 1\ntwo:\n  x: 1\n");
}

// Properties made with defineProperty are not enumerable unless told so, yet both are taken. The
// getter is called for its value, and what sits on the prototype is left out.
TEST_F(ScriptConversionTest, OwnPropertiesOnlyEnumerableOrNot) {
  EXPECT_EQ(yaml_text(returned(R"(function main(c) {
  const o = Object.create({inherited: 1});
  Object.defineProperty(o, 'hidden', {value: 2, enumerable: false});
  Object.defineProperty(o, 'got', {get() { return 3; }});
  return o;
})")),
            "got: 3\nhidden: 2\n");
}

// Each trap logs its name before it forwards to Reflect, so the empty log shows that none was
// called. A proxy of an array also turns into {} and not into a sequence.
TEST_F(ScriptConversionTest, ProxyBecomesAnEmptyMappingWithoutCallingTraps) {
  auto out = run(R"(function main(c) {
  const trap = (name) => (...args) => { console.log(name); return Reflect[name](...args); };
  const p = new Proxy({a: 1}, {ownKeys: trap('ownKeys'), get: trap('get'), has: trap('has'),
                               getOwnPropertyDescriptor: trap('getOwnPropertyDescriptor')});
  return {p, arr: new Proxy([1, 2], {})};
})");
  ASSERT_NE(out.config(), nullptr);
  EXPECT_EQ(yaml_text(*out.config()), "arr: {}\np: {}\n");
  EXPECT_TRUE(out.logs.empty());
}

// A cycle is found whether it closes directly or through an array. What a getter throws during
// conversion becomes the failure's detail: a string as it is, an Error as its name and message.
TEST_F(ScriptConversionTest, ValuesWithoutATreeFormFailTheRun) {
  struct Case {
    const char* script;
    const char* detail;
  };
  for (const auto& c : std::vector<Case>{
           {"function main(c) { c.self = c; return c; }", "TypeError: cyclic object value"},
           {"function main(c) { const a = []; a.push({a}); return {a}; }", "TypeError: cyclic object value"},
           {"function main(c) { return {[Symbol('k')]: 1}; }", "TypeError: cannot convert Symbol to JSON"},
           {"function main(c) { return {s: Symbol('v')}; }", "TypeError: cannot convert Symbol to JSON"},
           {"function main(c) { return {n: 10n}; }", "TypeError: cannot convert bigint to JSON"},
           {"function main(c) { return {get g() { throw 'boom'; }}; }", "boom"},
           {"function main(c) { return {get g() { throw new Error('boom'); }}; }", "Error: boom"},
       }) {
    EXPECT_EQ(failure_detail(c.script), c.detail) << c.script;
  }
}

TEST_F(ScriptConversionTest, StringsCarryUnicodeAndEscapeLoneSurrogates) {
  auto back =
      returned(R"(function main(c) { return {text: c.text + '\uD83D\uDE80', lone: 'a\uD800b', ['k\uDC01']: 1}; })",
               "text: \"中文 é\"\n");
  EXPECT_EQ(back.find("text")->as_str(), "中文 é🚀");
  EXPECT_EQ(back.find("lone")->as_str(), "a\\uD800b");
  EXPECT_NE(back.find("k\\uDC01"), nullptr);
}

// The tag does not survive the trip: it goes in as an object with the tag as its key, and comes
// back as a plain mapping with that key quoted.
TEST_F(ScriptConversionTest, TaggedValueBecomesAOneKeyObject) {
  auto out = run("function main(c) { console.log(c.t); return c; }", "t: !custom 5\n");
  ASSERT_NE(out.config(), nullptr);
  EXPECT_EQ(out.logs.at(0).output, "{\n  \"!custom\": 5\n}");
  EXPECT_EQ(yaml_text(*out.config()), "t:\n  '!custom': 5\n");
}

// The number 1 and the string "1" get the same text, so seven entries make six members and the
// later value wins. The float 1.0 keeps its fraction and stays apart from them. The expected list
// is in byte order, with "1.5" before "1e20" because a dot sorts before a letter.
TEST(JsonValueFromMappingTest, KeyTexts) {
  yaml::Mapping m;
  m.insert(yaml::YamlValue(std::uint64_t(1)), "int");
  m.insert(yaml::YamlValue("1"), "string");
  m.insert(yaml::YamlValue(true), "bool");
  m.insert(yaml::YamlValue(-3), "negative");
  m.insert(yaml::YamlValue(1.5), "a");
  m.insert(yaml::YamlValue(1.0), "b");
  m.insert(yaml::YamlValue(1e20), "c");
  auto tree = JsonValue::from_mapping(m);
  QN_ASSERT_OK(tree);
  std::vector<std::string> keys;
  for (const auto& member : tree->get_if<JsonObject>()->members()) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"-3", "1", "1.0", "1.5", "1e20", "true"}));
  EXPECT_EQ(*tree->get_if<JsonObject>()->find("1"), JsonValue("string"));
}

TEST(JsonValueFromMappingTest, KeysWithoutTextFail) {
  struct Case {
    yaml::YamlValue key;
    const char* error;
  };
  for (const auto& c : std::vector<Case>{
           {yaml::YamlValue(), "key must be a string"},
           {yaml::YamlValue(yaml::Sequence{}), "key must be a string"},
           {yaml::YamlValue(yaml::Mapping{}), "key must be a string"},
           {yaml::YamlValue(std::nan("")), "float key must be finite (got NaN or +/-inf)"},
           {yaml::YamlValue(-INFINITY), "float key must be finite (got NaN or +/-inf)"},
       }) {
    // The bad key sits one level down, which shows that the error of an inner mapping comes out of
    // the outer call with its text unchanged.
    yaml::Mapping inner;
    inner.insert(c.key, 1);
    yaml::Mapping outer;
    outer.insert("ok", 1);
    outer.insert("nested", yaml::YamlValue(std::move(inner)));
    auto tree = JsonValue::from_mapping(outer);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().message(), c.error);
  }
}

// A mark is put in front unless the tag already begins with one. The tag that is only "!" is the
// exception and still gets a second mark.
TEST(JsonValueFromMappingTest, TagKeysKeepOneExclamationMark) {
  for (const auto& [tag, key] :
       std::vector<std::pair<std::string, std::string>>{{"custom", "!custom"}, {"!custom", "!custom"}, {"!", "!!"}}) {
    yaml::Mapping m;
    m.insert("t", yaml::YamlValue(yaml::Tagged{tag, 1}));
    auto tree = JsonValue::from_mapping(m);
    QN_ASSERT_OK(tree);
    const auto* t = tree->get_if<JsonObject>()->find("t")->get_if<JsonObject>();
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->find(key), nullptr) << tag;
  }
}

// The members go in as b, a and come out sorted, and 2.0 keeps its fraction in the YAML text.
TEST(JsonValueIntoMappingTest, OnlyObjectsBecomeMappings) {
  auto refused = JsonValue(JsonArray{JsonValue(1)}).into_mapping();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "invalid type: sequence, expected a YAML mapping");
  JsonObject object;
  object.insert("b", JsonValue(std::int64_t(-1)));
  object.insert("a", JsonValue(JsonArray{JsonValue(2.0), JsonValue(nullptr)}));
  auto mapping = JsonValue(std::move(object)).into_mapping();
  QN_ASSERT_OK(mapping);
  EXPECT_EQ(yaml_text(*mapping), "a:\n- 2.0\n- null\nb: -1\n");
}

}  // namespace
}  // namespace profile_script
