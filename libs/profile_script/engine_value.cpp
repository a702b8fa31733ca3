// Conversions between the value tree and engine values.

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <js/Array.h>
#include <js/BigInt.h>
#include <js/Object.h>
#include <js/Proxy.h>
#include <js/experimental/TypedData.h>
#include <jsfriendapi.h>

#include "profile_script/engine_value.hpp"
#include "profile_script/js_text.hpp"
#include "profile_script/size_estimate.hpp"

namespace profile_script {

namespace {

using js_text::LoneSurrogates;

bool nesting_error(JSContext* cx) {
  JS_ReportErrorASCII(cx, "nesting deeper than %zu levels", kMaxNestingDepth);
  return false;
}

JS::Value number_value(std::uint64_t u) {
  if (u <= std::uint64_t(std::numeric_limits<std::int32_t>::max())) return JS::Int32Value(std::int32_t(u));
  return JS::DoubleValue(double(u));
}

JS::Value number_value(std::int64_t i) {
  if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max()) {
    return JS::Int32Value(std::int32_t(i));
  }
  return JS::DoubleValue(double(i));
}

// The interrupt callback is asked after this many elements and properties,
// so a long conversion still ends at the run's limits.
constexpr std::size_t kStepsBetweenInterruptChecks = 4096;

bool property_key(JSContext* cx, const std::string& key, JS::MutableHandleId id) {
  JS::Rooted<JSString*> text(cx, js_text::new_key_string(cx, key));
  if (!text) return false;
  return JS_StringToId(cx, text, id);
}

class IntoEngine {
 public:
  explicit IntoEngine(JSContext* cx) : cx_(cx) {}

  bool value(const JsonValue& tree, JS::MutableHandleValue out) {
    struct Visit {
      IntoEngine& self;
      mutable JS::MutableHandleValue out;
      bool operator()(std::nullptr_t) const { return out.setNull(), true; }
      bool operator()(bool b) const { return out.setBoolean(b), true; }
      bool operator()(std::uint64_t u) const { return out.set(number_value(u)), true; }
      bool operator()(std::int64_t i) const { return out.set(number_value(i)), true; }
      // Kept as a double even when whole, so it comes back a float.
      bool operator()(double f) const { return out.set(JS::DoubleValue(f)), true; }
      bool operator()(const std::string& s) const { return self.string(s, out); }
      bool operator()(const JsonArray& a) const { return self.array(a, out); }
      bool operator()(const JsonObject& o) const { return self.object(o, out); }
    };
    return std::visit(Visit{*this, out}, tree.storage());
  }

 private:
  bool string(const std::string& text, JS::MutableHandleValue out) {
    JSString* string = js_text::new_string(cx_, text);
    if (string == nullptr) return false;
    out.setString(string);
    return true;
  }

  bool array(const JsonArray& array, JS::MutableHandleValue out) {
    if (++depth_ > kMaxNestingDepth) return nesting_error(cx_);
    JS::RootedValueVector elements(cx_);
    if (!elements.reserve(array.size())) return false;
    JS::RootedValue element(cx_);
    for (const auto& item : array) {
      if (!value(item, &element)) return false;
      elements.infallibleAppend(element);
    }
    JSObject* object = JS::NewArrayObject(cx_, elements);
    if (object == nullptr) return false;
    out.setObject(*object);
    --depth_;
    return true;
  }

  bool object(const JsonObject& tree, JS::MutableHandleValue out) {
    if (++depth_ > kMaxNestingDepth) return nesting_error(cx_);
    JS::RootedObject object(cx_, JS_NewPlainObject(cx_));
    if (!object) return false;
    JS::RootedValue member(cx_);
    JS::RootedId id(cx_);
    for (const auto& entry : tree.members()) {
      if (!value(entry.value, &member)) return false;
      if (!property_key(cx_, entry.key, &id)) return false;
      if (!JS_DefinePropertyById(cx_, object, id, member, JSPROP_ENUMERATE)) return false;
    }
    out.setObject(*object);
    --depth_;
    return true;
  }

  JSContext* cx_;
  std::size_t depth_ = 0;
};

class EngineToTree {
 public:
  EngineToTree(JSContext* cx, const TreeBounds& bounds) : cx_(cx), bounds_(bounds), open_(cx) {}

  bool too_large() const { return too_large_; }

  bool value(JS::HandleValue value, std::optional<JsonValue>& out) {
    if (value.isUndefined()) return true;
    if (!count_value()) return false;
    if (value.isNull()) return leaf(JsonValue(nullptr), out);
    if (value.isBoolean()) return leaf(JsonValue(value.toBoolean()), out);
    if (value.isInt32()) return leaf(JsonValue(std::int64_t(value.toInt32())), out);
    if (value.isDouble()) return leaf(JsonValue(value.toDouble()), out);
    if (value.isString()) return string(value.toString(), out);
    if (value.isBigInt()) return js_text::throw_type_error(cx_, "cannot convert bigint to JSON");
    if (value.isSymbol()) return js_text::throw_type_error(cx_, "cannot convert Symbol to JSON");
    JS::RootedObject object(cx_, &value.toObject());
    return this->object(object, out);
  }

 private:
  bool refuse() {
    too_large_ = true;
    return false;
  }

  bool count_value() { return ++values_ <= bounds_.max_values || refuse(); }

  // One element or property visited.
  bool step() { return ++steps_ % kStepsBetweenInterruptChecks != 0 || JS_CheckForInterrupt(cx_); }

  // Adds to the size estimate of the tree built so far.
  bool add_size(std::uint64_t size) {
    size_ += size;
    return size_ <= bounds_.max_size || refuse();
  }

  // Whether text of this many UTF-16 units, at least as many UTF-8 bytes,
  // can still fit.
  bool fits(std::size_t units) const { return size_ + units <= bounds_.max_size; }

  bool leaf(JsonValue tree, std::optional<JsonValue>& out) {
    if (!add_size(estimate_json_size(tree))) return false;
    out.emplace(std::move(tree));
    return true;
  }

  bool string(JSString* string, std::optional<JsonValue>& out) {
    if (!fits(JS_GetStringLength(string))) return refuse();
    auto text = js_text::utf8_of(cx_, string, LoneSurrogates::Escape);
    if (!text) return false;
    return leaf(JsonValue(std::move(*text)), out);
  }

  bool object(JS::HandleObject object, std::optional<JsonValue>& out) {
    for (JSObject* open : open_) {
      if (open == object) return js_text::throw_type_error(cx_, "cyclic object value");
    }
    if (open_.length() >= kMaxNestingDepth) return nesting_error(cx_);
    if (!open_.append(object)) return false;
    bool ok = convert(object, out);
    open_.popBack();
    return ok;
  }

  bool convert(JS::HandleObject object, std::optional<JsonValue>& out) {
    // A proxy keeps nothing in its own storage; its traps are not asked.
    if (js::IsProxy(object)) return out.emplace(JsonObject()), true;
    bool is_array = false;
    if (!JS::IsArrayObject(cx_, object, &is_array)) return false;
    if (is_array) return array(object, out);
    return members(object, out);
  }

  std::size_t values_left() const { return bounds_.max_values - std::min(values_, bounds_.max_values); }

  // Room for at most the values the bounds still allow, however long the
  // script says the array is.
  std::size_t capacity_for(std::size_t wanted) const { return std::min(wanted, values_left()); }

  // The own index properties a typed array or a String object has without
  // storing them: one per element or character, each a value of the tree.
  bool stored_elsewhere(JS::HandleObject object, std::size_t& count) {
    count = 0;
    if (JS_IsTypedArrayObject(object)) {
      count = JS_GetTypedArrayLength(object);
      return true;
    }
    js::ESClass kind = js::ESClass::Other;
    if (!JS::GetBuiltinClass(cx_, object, &kind)) return false;
    if (kind != js::ESClass::String) return true;
    JS::RootedValue length(cx_);
    if (!JS_GetProperty(cx_, object, "length", &length)) return false;
    if (length.isInt32() && length.toInt32() > 0) count = std::size_t(length.toInt32());
    return true;
  }

  bool array(JS::HandleObject object, std::optional<JsonValue>& out) {
    std::uint32_t length = 0;
    if (!JS::GetArrayLength(cx_, object, &length)) return false;
    JsonArray array;
    array.reserve(capacity_for(length));
    JS::RootedValue element(cx_);
    for (std::uint32_t i = 0; i < length; ++i) {
      if (!step() || !JS_GetElement(cx_, object, i, &element)) return false;
      std::optional<JsonValue> converted;
      if (!value(element, converted)) return false;
      if (!converted) {
        // A hole or undefined stands as null.
        if (!count_value() || !leaf(JsonValue(nullptr), converted)) return false;
      }
      array.push_back(std::move(*converted));
    }
    out.emplace(std::move(array));
    return true;
  }

  bool key_text(JS::HandleId id, std::string& out) {
    if (id.isInt()) {
      out = std::to_string(id.toInt());
      return true;
    }
    if (!id.isString()) return js_text::throw_type_error(cx_, "cannot convert Symbol to JSON");
    if (!fits(JS_GetStringLength(id.toString()))) return refuse();
    auto text = js_text::utf8_of(cx_, id.toString(), LoneSurrogates::Escape);
    if (!text) return false;
    out = std::move(*text);
    return true;
  }

  // Own properties, enumerable or not, in the engine's own order: integer
  // keys first, then the others as they were added.
  bool members(JS::HandleObject object, std::optional<JsonValue>& out) {
    // Their keys are refused before they are listed, one id each.
    std::size_t indexed = 0;
    if (!stored_elsewhere(object, indexed)) return false;
    if (indexed > values_left()) return refuse();
    JS::RootedIdVector ids(cx_);
    if (!js::GetPropertyKeys(cx_, object, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &ids)) return false;
    std::vector<JsonMember> members;
    members.reserve(capacity_for(ids.length()));
    JS::RootedId id(cx_);
    JS::RootedValue member(cx_);
    for (std::size_t i = 0; i < ids.length(); ++i) {
      id = ids[i];
      std::string key;
      if (!step() || !key_text(id, key)) return false;
      if (!JS_GetPropertyById(cx_, object, id, &member)) return false;
      std::optional<JsonValue> converted;
      if (!value(member, converted)) return false;
      if (!converted) continue;
      // The entry's own share of the estimate: its key and its punctuation.
      if (!add_size(key.size() + 4)) return false;
      members.push_back(JsonMember{std::move(key), std::move(*converted)});
    }
    out.emplace(JsonObject::from_members(std::move(members)));
    return true;
  }

  JSContext* cx_;
  TreeBounds bounds_;
  std::size_t values_ = 0;
  std::size_t steps_ = 0;
  std::uint64_t size_ = 0;
  bool too_large_ = false;
  JS::RootedObjectVector open_;
};

}  // namespace

bool into_engine(JSContext* cx, const JsonValue& tree, JS::MutableHandleValue out) {
  return IntoEngine(cx).value(tree, out);
}

FromEngine from_engine(JSContext* cx, JS::HandleValue value, std::optional<JsonValue>& out, const TreeBounds& bounds) {
  out.reset();
  EngineToTree conversion(cx, bounds);
  if (conversion.value(value, out)) return FromEngine::Converted;
  out.reset();
  return conversion.too_large() ? FromEngine::TooLarge : FromEngine::Failed;
}

}  // namespace profile_script
