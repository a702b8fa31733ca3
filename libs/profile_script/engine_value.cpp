// Conversions between the value tree and engine values.

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <js/Array.h>
#include <js/BigInt.h>
#include <js/Proxy.h>
#include <jsfriendapi.h>

#include "profile_script/js_text.hpp"
#include "profile_script/json_value.hpp"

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

class FromEngine {
 public:
  explicit FromEngine(JSContext* cx) : cx_(cx), open_(cx) {}

  bool value(JS::HandleValue value, std::optional<JsonValue>& out) {
    if (value.isUndefined()) return true;
    if (value.isNull()) return out.emplace(nullptr), true;
    if (value.isBoolean()) return out.emplace(value.toBoolean()), true;
    if (value.isInt32()) return out.emplace(std::int64_t(value.toInt32())), true;
    if (value.isDouble()) return out.emplace(value.toDouble()), true;
    if (value.isString()) return string(value.toString(), out);
    if (value.isBigInt()) return js_text::throw_type_error(cx_, "cannot convert bigint to JSON");
    if (value.isSymbol()) return js_text::throw_type_error(cx_, "cannot convert Symbol to JSON");
    JS::RootedObject object(cx_, &value.toObject());
    return this->object(object, out);
  }

 private:
  bool string(JSString* string, std::optional<JsonValue>& out) {
    auto text = js_text::utf8_of(cx_, string, LoneSurrogates::Escape);
    if (!text) return false;
    out.emplace(std::move(*text));
    return true;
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

  bool array(JS::HandleObject object, std::optional<JsonValue>& out) {
    std::uint32_t length = 0;
    if (!JS::GetArrayLength(cx_, object, &length)) return false;
    JsonArray array;
    array.reserve(length);
    JS::RootedValue element(cx_);
    for (std::uint32_t i = 0; i < length; ++i) {
      if (!JS_GetElement(cx_, object, i, &element)) return false;
      std::optional<JsonValue> converted;
      if (!value(element, converted)) return false;
      array.push_back(converted ? std::move(*converted) : JsonValue());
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
    auto text = js_text::utf8_of(cx_, id.toString(), LoneSurrogates::Escape);
    if (!text) return false;
    out = std::move(*text);
    return true;
  }

  // Own properties, enumerable or not, in the engine's own order: integer
  // keys first, then the others as they were added.
  bool members(JS::HandleObject object, std::optional<JsonValue>& out) {
    JS::RootedIdVector ids(cx_);
    if (!js::GetPropertyKeys(cx_, object, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &ids)) return false;
    std::vector<JsonMember> members;
    members.reserve(ids.length());
    JS::RootedId id(cx_);
    JS::RootedValue member(cx_);
    for (std::size_t i = 0; i < ids.length(); ++i) {
      id = ids[i];
      std::string key;
      if (!key_text(id, key)) return false;
      if (!JS_GetPropertyById(cx_, object, id, &member)) return false;
      std::optional<JsonValue> converted;
      if (!value(member, converted)) return false;
      if (converted) members.push_back(JsonMember{std::move(key), std::move(*converted)});
    }
    out.emplace(JsonObject::from_members(std::move(members)));
    return true;
  }

  JSContext* cx_;
  JS::RootedObjectVector open_;
};

}  // namespace

bool JsonValue::into_engine(JSContext* cx, JS::MutableHandleValue out) const {
  return IntoEngine(cx).value(*this, out);
}

bool JsonValue::from_engine(JSContext* cx, JS::HandleValue value, std::optional<JsonValue>& out) {
  out.reset();
  return FromEngine(cx).value(value, out);
}

}  // namespace profile_script
