#include "json/value_reader.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "json/failure.hpp"

namespace json {
namespace {

Number number_of(const JsonValue& v) {
  Number n;
  if (v.is_uint64()) {
    n.kind = Number::Kind::Unsigned;
    n.u = v.get_uint64();
  } else if (v.is_int64()) {
    const std::int64_t i = v.get_int64();
    if (i >= 0) {
      n.kind = Number::Kind::Unsigned;
      n.u = static_cast<std::uint64_t>(i);
    } else {
      n.kind = Number::Kind::Signed;
      n.i = i;
    }
  } else {
    n.kind = Number::Kind::Float;
    n.f = v.get_double();
  }
  return n;
}

}  // namespace

const JsonValue& ValueReader::take() {
  const JsonValue* v = pending_;
  pending_ = nullptr;
  return *v;
}

Token ValueReader::peek() {
  switch (pending_->kind()) {
    case boost::json::kind::null:
      return Token::Null;
    case boost::json::kind::bool_:
      return Token::Bool;
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return Token::Number;
    case boost::json::kind::string:
      return Token::String;
    case boost::json::kind::array:
      return Token::Array;
    case boost::json::kind::object:
      return Token::Object;
  }
  return Token::Null;
}

bool ValueReader::read_bool() { return take().get_bool(); }
Number ValueReader::read_number() { return number_of(take()); }

std::string_view ValueReader::read_string() {
  const boost::json::string& s = take().get_string();
  return {s.data(), s.size()};
}

void ValueReader::begin_object() {
  const JsonObject& object = take().get_object();
  Frame frame;
  frame.members.reserve(object.size());
  for (const auto& member : object) frame.members.push_back(&member);
  if (order_ == KeyOrder::Sorted) {
    std::sort(frame.members.begin(), frame.members.end(),
              [](const auto* a, const auto* b) { return a->key() < b->key(); });
  }
  frames_.push_back(std::move(frame));
}

bool ValueReader::next_key(std::string_view& key) {
  Frame& frame = frames_.back();
  if (frame.next == frame.members.size()) {
    frames_.pop_back();
    return false;
  }
  const auto* member = frame.members[frame.next++];
  key = std::string_view(member->key().data(), member->key().size());
  pending_ = &member->value();
  return true;
}

void ValueReader::begin_array() {
  Frame frame;
  frame.array = &take().get_array();
  frames_.push_back(std::move(frame));
}

bool ValueReader::next_element() {
  Frame& frame = frames_.back();
  if (frame.next == frame.array->size()) {
    frames_.pop_back();
    return false;
  }
  pending_ = &(*frame.array)[frame.next++];
  return true;
}

JsonValue ValueReader::capture() { return take(); }

std::string ValueReader::unexpected() {
  const JsonValue& v = *pending_;
  switch (peek()) {
    case Token::Null:
      return "null";
    case Token::Bool:
      return describe_bool(v.get_bool());
    case Token::Number:
      return describe_number(number_of(v));
    case Token::String:
      return describe_string(v.get_string());
    case Token::Array:
      return "sequence";
    case Token::Object:
      return "map";
  }
  return {};
}

void ValueReader::fail(std::string_view message) const { throw DecodeFailure(std::string(message)); }

void ValueReader::fail_surplus_elements() const {
  throw DecodeFailure(fmt::format("invalid length {}, expected fewer elements in array", frames_.back().array->size()));
}

}  // namespace json
