// Conversions between the value tree and engine values.

#include "profile_script/engine_value.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "profile_script/engine.hpp"
#include "profile_script/js_text.hpp"
#include "profile_script/size_estimate.hpp"

namespace profile_script {

namespace {

using engine::OwnedValue;
using js_text::LoneSurrogates;

// Leaves the exception pending. EngineToTree passes the result on as its own failure, while
// IntoEngine drops it and returns JS_EXCEPTION.
bool nesting_error(JSContext* cx) {
  return js_text::throw_error(cx, fmt::format("nesting deeper than {} levels", kMaxNestingDepth).c_str());
}

// An integer the engine holds in its 32-bit form when it fits, otherwise
// the nearest double.
JSValue number_value(JSContext* cx, std::uint64_t u) {
  // 2147483647 stays an integer and 2147483648 becomes a double. Above 2^53 the double may round:
  // 9007199254740993 becomes 9007199254740992.
  if (u <= std::uint64_t(std::numeric_limits<std::int32_t>::max())) return JS_NewInt32(cx, std::int32_t(u));
  return __JS_NewFloat64(cx, double(u));
}

// Both ends are tested for signed input: -2147483648 still fits, -2147483649 becomes a double.
JSValue number_value(JSContext* cx, std::int64_t i) {
  if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max()) {
    return JS_NewInt32(cx, std::int32_t(i));
  }
  return __JS_NewFloat64(cx, double(i));
}

// The limits of the run are looked at after this many elements and
// properties, so a long conversion still ends at them.
constexpr std::size_t kStepsBetweenLimitChecks = 4096;

// Builds engine values depth first, with value(), array() and object() calling each other. A
// failure at any depth returns JS_EXCEPTION through every level, and each level's OwnedValue frees
// what it had built. An instance serves one conversion, since depth_ is not lowered again on the
// failure paths.
class IntoEngine {
 public:
  explicit IntoEngine(JSContext* cx) : cx_(cx) {}

  JSValue value(const JsonValue& tree) {
    struct Visit {
      IntoEngine& self;
      JSValue operator()(std::nullptr_t) const { return JS_NULL; }
      JSValue operator()(bool b) const { return JS_NewBool(self.cx_, b); }
      JSValue operator()(std::uint64_t u) const { return number_value(self.cx_, u); }
      JSValue operator()(std::int64_t i) const { return number_value(self.cx_, i); }
      // The engine's own constructor would make a whole double an integer:
      // kept a double, so that it comes back a float.
      JSValue operator()(double f) const { return __JS_NewFloat64(self.cx_, f); }
      // The length is passed along, so a zero byte inside the string does not end it.
      JSValue operator()(const std::string& s) const { return JS_NewStringLen(self.cx_, s.data(), s.size()); }
      JSValue operator()(const JsonArray& a) const { return self.array(a); }
      JSValue operator()(const JsonObject& o) const { return self.object(o); }
    };
    return std::visit(Visit{*this}, tree.storage());
  }

 private:
  JSValue array(const JsonArray& array) {
    // The outermost container is level 1, so exactly kMaxNestingDepth levels pass and the next one
    // is refused.
    if (++depth_ > kMaxNestingDepth) return nesting_error(cx_), JS_EXCEPTION;
    OwnedValue out(cx_, JS_NewArray(cx_));
    if (out.is_exception()) return JS_EXCEPTION;
    std::uint32_t index = 0;
    for (const auto& item : array) {
      JSValue element = value(item);
      if (JS_IsException(element)) return JS_EXCEPTION;
      // Takes over `element` even on failure, so it needs no freeing here.
      if (JS_DefinePropertyValueUint32(cx_, out.get(), index++, element, JS_PROP_C_W_E | JS_PROP_THROW) < 0) {
        return JS_EXCEPTION;
      }
    }
    --depth_;
    return out.release();
  }

  JSValue object(const JsonObject& tree) {
    if (++depth_ > kMaxNestingDepth) return nesting_error(cx_), JS_EXCEPTION;
    OwnedValue out(cx_, JS_NewObject(cx_));
    if (out.is_exception()) return JS_EXCEPTION;
    for (const auto& entry : tree.members()) {
      JSValue member = value(entry.value);
      if (JS_IsException(member)) return JS_EXCEPTION;
      // An index key becomes the engine's integer key, listed first.
      JSAtom key = JS_NewAtomLen(cx_, entry.key.data(), entry.key.size());
      // Nothing has taken over `member` yet, so this path has to free it by hand.
      if (key == JS_ATOM_NULL) {
        JS_FreeValue(cx_, member);
        return JS_EXCEPTION;
      }
      // Defining makes an own property without running setters, so a key such as "__proto__" stays
      // plain data and does not change the prototype. The call takes over `member` but not `key`,
      // which is freed next.
      int defined = JS_DefinePropertyValue(cx_, out.get(), key, member, JS_PROP_C_W_E | JS_PROP_THROW);
      JS_FreeAtom(cx_, key);
      if (defined < 0) return JS_EXCEPTION;
    }
    --depth_;
    return out.release();
  }

  JSContext* cx_;
  std::size_t depth_ = 0;
};

// The own keys of an object, freed with it.
class OwnKeys {
 public:
  // Symbol keys are asked for as well, so that key_text() can refuse them; otherwise they would
  // vanish from the tree unnoticed.
  OwnKeys(JSContext* cx, JSValueConst object) : cx_(cx) {
    ok_ = JS_GetOwnPropertyNames(cx, &keys_, &count_, object, JS_GPN_STRING_MASK | JS_GPN_SYMBOL_MASK) == 0;
  }
  OwnKeys(const OwnKeys&) = delete;
  OwnKeys& operator=(const OwnKeys&) = delete;
  ~OwnKeys() {
    if (!ok_) return;
    // The engine gives a reference with each atom as well as the array itself, so both are
    // released.
    for (std::uint32_t i = 0; i < count_; ++i) JS_FreeAtom(cx_, keys_[i].atom);
    js_free(cx_, keys_);
  }

  bool ok() const { return ok_; }
  std::uint32_t size() const { return count_; }
  JSAtom operator[](std::uint32_t i) const { return keys_[i].atom; }

 private:
  JSContext* cx_;
  JSPropertyEnum* keys_ = nullptr;
  std::uint32_t count_ = 0;
  bool ok_ = false;
};

// Walks an engine value into a tree. value() sorts by tag, object() guards against cycles and
// depth, and convert() picks array() or members(), which call value() again. A false result means
// the bounds were passed (too_large_ is set), an exception is pending or the run was stopped.
// Getters run script code during the walk, so an object can change while it is read.
class EngineToTree {
 public:
  EngineToTree(JSContext* cx, const TreeBounds& bounds) : cx_(cx), run_(engine::Run::of(cx)), bounds_(bounds) {}

  bool too_large() const { return too_large_; }

  bool value(JSValueConst value, std::optional<JsonValue>& out) {
    const int tag = JS_VALUE_GET_TAG(value);
    // Undefined leaves `out` empty and is not counted; the caller decides what that means: array()
    // puts null in its place, members() drops the entry.
    if (tag == JS_TAG_UNDEFINED) return true;
    if (!count_value()) return false;
    if (tag == JS_TAG_NULL) return leaf(JsonValue(nullptr), out);
    if (tag == JS_TAG_BOOL) return leaf(JsonValue(JS_VALUE_GET_BOOL(value) != 0), out);
    if (tag == JS_TAG_INT) return leaf(JsonValue(std::int64_t(JS_VALUE_GET_INT(value))), out);
    if (JS_TAG_IS_FLOAT64(tag)) return leaf(JsonValue(JS_VALUE_GET_FLOAT64(value)), out);
    if (JS_IsString(value)) return string(value, out);
    if (JS_IsBigInt(cx_, value)) return js_text::throw_type_error(cx_, "cannot convert bigint to JSON");
    if (JS_IsSymbol(value)) return js_text::throw_type_error(cx_, "cannot convert Symbol to JSON");
    if (JS_IsObject(value)) return object(value, out);
    return true;
  }

 private:
  bool refuse() {
    too_large_ = true;
    return false;
  }

  // The bound itself is allowed: with max_values 3 the third value passes and the fourth is
  // refused.
  bool count_value() { return ++values_ <= bounds_.max_values || refuse(); }

  // One element or property visited.
  bool step() { return ++steps_ % kStepsBetweenLimitChecks != 0 || run_.within_limits(); }

  // Adds to the size estimate of the tree built so far.
  bool add_size(std::uint64_t size) {
    size_ += size;
    return size_ <= bounds_.max_size || refuse();
  }

  bool leaf(JsonValue tree, std::optional<JsonValue>& out) {
    if (!add_size(estimate_json_size(tree))) return false;
    out.emplace(std::move(tree));
    return true;
  }

  // The text of a string value, refused before it is copied when it cannot
  // fit any more.
  bool text(JSValueConst value, std::string& out) {
    js_text::EngineText text(cx_, value);
    if (!text.ok()) return false;
    if (size_ + text.view().size() > bounds_.max_size) return refuse();
    out = *text.utf8(LoneSurrogates::Escape);
    return true;
  }

  bool string(JSValueConst value, std::optional<JsonValue>& out) {
    std::string copy;
    if (!text(value, copy)) return false;
    return leaf(JsonValue(std::move(copy)), out);
  }

  bool object(JSValueConst object, std::optional<JsonValue>& out) {
    void* identity = JS_VALUE_GET_PTR(object);
    // Only the objects now being converted are searched. An object found twice side by side, as in
    // {a: x, b: x}, is converted twice; one that contains itself is refused.
    if (std::find(open_.begin(), open_.end(), identity) != open_.end()) {
      return js_text::throw_type_error(cx_, "cyclic object value");
    }
    if (open_.size() >= kMaxNestingDepth) return nesting_error(cx_);
    open_.push_back(identity);
    bool ok = convert(object, out);
    // Popped on failure too, so open_ holds just the ancestors of the current value.
    open_.pop_back();
    return ok;
  }

  bool convert(JSValueConst object, std::optional<JsonValue>& out) {
    // A proxy keeps nothing in its own storage; its traps are not asked.
    if (JS_GetClassID(object) == run_.proxy_class()) return out.emplace(JsonObject()), true;
    int is_array = JS_IsArray(cx_, object);
    if (is_array < 0) return false;
    if (is_array != 0) return array(object, out);
    return members(object, out);
  }

  // A refused value leaves values_ one past the bound; the min makes that 0 left, where a plain
  // subtraction would wrap to a huge number.
  std::size_t values_left() const { return bounds_.max_values - std::min(values_, bounds_.max_values); }

  // Room for at most the values the bounds still allow, however long the
  // script says the array is.
  std::size_t capacity_for(std::uint64_t wanted) const {
    return std::size_t(std::min<std::uint64_t>(wanted, values_left()));
  }

  bool array(JSValueConst object, std::optional<JsonValue>& out) {
    // The length is read once, so elements that a getter appends during the loop are not visited.
    OwnedValue length_value(cx_, JS_GetPropertyStr(cx_, object, "length"));
    std::uint64_t length = 0;
    if (length_value.is_exception() || JS_ToIndex(cx_, &length, length_value.get()) < 0) return false;
    JsonArray array;
    array.reserve(capacity_for(length));
    for (std::uint64_t i = 0; i < length; ++i) {
      if (!step()) return false;
      // An array's length is at most 4294967295, so the largest index, 4294967294, survives the
      // cast.
      OwnedValue element(cx_, JS_GetPropertyUint32(cx_, object, std::uint32_t(i)));
      if (element.is_exception()) return false;
      std::optional<JsonValue> converted;
      if (!value(element.get(), converted)) return false;
      // value() did not count the undefined, so its null is counted here: [1, , 2] becomes [1,
      // null, 2], four values with the array itself.
      if (!converted) {
        // A hole or undefined stands as null.
        if (!count_value() || !leaf(JsonValue(nullptr), converted)) return false;
      }
      array.push_back(std::move(*converted));
    }
    out.emplace(std::move(array));
    return true;
  }

  bool key_text(JSAtom atom, std::string& out) {
    OwnedValue key(cx_, JS_AtomToValue(cx_, atom));
    if (key.is_exception()) return false;
    // Index keys come back from the atom as integers, not strings: key 7 is written as "7".
    if (JS_VALUE_GET_TAG(key.get()) == JS_TAG_INT) {
      out = std::to_string(JS_VALUE_GET_INT(key.get()));
      return true;
    }
    if (JS_IsSymbol(key.get())) return js_text::throw_type_error(cx_, "cannot convert Symbol to JSON");
    return text(key.get(), out);
  }

  // Own properties, enumerable or not, in the engine's own order: integer
  // keys first, then the others as they were added.
  bool members(JSValueConst object, std::optional<JsonValue>& out) {
    OwnKeys keys(cx_, object);
    if (!keys.ok()) return false;
    std::vector<JsonMember> members;
    members.reserve(capacity_for(keys.size()));
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
      std::string key;
      if (!step() || !key_text(keys[i], key)) return false;
      // Runs the getter, if there is one. The key list was taken before the loop, so keys added by
      // a getter are not seen.
      OwnedValue member(cx_, JS_GetProperty(cx_, object, keys[i]));
      if (member.is_exception()) return false;
      std::optional<JsonValue> converted;
      if (!value(member.get(), converted)) return false;
      // {a: undefined, b: 1} becomes {b: 1}, and only the key of b, 1 + 4 = 5, is added to the
      // size.
      if (!converted) continue;
      // The entry's own share of the estimate: its key and its punctuation.
      if (!add_size(key.size() + 4)) return false;
      members.push_back(JsonMember{std::move(key), std::move(*converted)});
    }
    out.emplace(JsonObject::from_members(std::move(members)));
    return true;
  }

  JSContext* cx_;
  engine::Run& run_;
  TreeBounds bounds_;
  std::size_t values_ = 0;
  std::size_t steps_ = 0;
  std::uint64_t size_ = 0;
  bool too_large_ = false;
  // Identities of the objects being converted, outermost first. They hold no references; the
  // caller's value or an OwnedValue up the call chain keeps each object alive.
  std::vector<void*> open_;
};

}  // namespace

JSValue into_engine(JSContext* cx, const JsonValue& tree) { return IntoEngine(cx).value(tree); }

FromEngine from_engine(JSContext* cx, JSValueConst value, std::optional<JsonValue>& out, const TreeBounds& bounds) {
  out.reset();
  EngineToTree conversion(cx, bounds);
  if (conversion.value(value, out)) return FromEngine::Converted;
  out.reset();
  // The flag tells a passed bound from an engine failure, since both reach this point as false.
  return conversion.too_large() ? FromEngine::TooLarge : FromEngine::Failed;
}

}  // namespace profile_script
