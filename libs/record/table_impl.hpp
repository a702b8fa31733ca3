/*
 * Drives the reading, writing and declaring of a record from one field list fixed at construction.
 * Object and mapping readers turn a key into a field index through a hashed slot table, mark it in
 * a bitset and let the field's stored function fill the member; a last pass reports required
 * fields left unmarked. Writers walk the fields in table order, then add the catch-all entries.
 * Members without input are left untouched, so a default is whatever the caller's object already
 * holds.
 */
#pragma once

// Template bodies of Table; included by table.hpp.

#include <cassert>

namespace record {

template <class R>
Table<R>::Table(RecordOptions options, std::vector<Field<R>> fields, std::optional<CatchAll<R>> catch_all)
    : options_(std::move(options)), fields_(std::move(fields)), catch_all_(catch_all) {
  // The readers' bitsets have kMaxFields bits, and an index must also fit an int16_t slot.
  assert(fields_.size() <= kMaxFields);
  expected_ = fmt::format("struct {}", options_.name);
  length_expected_ =
      fmt::format("struct {} with {} element{}", options_.name, fields_.size(), fields_.size() == 1 ? "" : "s");
  for (Field<R>& f : fields_) {
    // An explicit option wins, then the record's defaults flag, then the member type. An optional
    // member of a defaults record thus gets Default, not Absent, and a short array may leave it
    // out.
    if (f.options.missing) {
      f.missing = *f.options.missing;
    } else if (options_.defaults) {
      f.missing = Missing::Default;
    } else {
      f.missing = f.optional_member ? Missing::Absent : Missing::Fail;
    }
  }
  // Open addressing over a power-of-two table at most half full.
  std::size_t size = 8;
  while (size < fields_.size() * 2) size *= 2;
  // -1 marks a free slot. Four fields fit in 8 slots; five need at least 10, so size doubles to
  // 16.
  slots_.assign(size, -1);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    std::size_t slot = detail::key_hash(fields_[i].key) & (size - 1);
    while (slots_[slot] >= 0) {
      assert(fields_[static_cast<std::size_t>(slots_[slot])].key != fields_[i].key && "repeated key in a record table");
      slot = (slot + 1) & (size - 1);
    }
    slots_[slot] = static_cast<std::int16_t>(i);
  }
}

template <class R>
int Table<R>::index_of(std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  // At least half the slots stay free, so probing for an unknown key always meets a -1 and ends.
  for (std::size_t slot = detail::key_hash(key) & mask;; slot = (slot + 1) & mask) {
    const std::int16_t i = slots_[slot];
    if (i < 0) return -1;
    if (fields_[static_cast<std::size_t>(i)].key == key) return i;
  }
}

template <class R>
template <class Src>
void Table<R>::read_field(const Field<R>& f, Src& src, R& out) {
  // A stored function pointer can't be a template, so a Field carries one reader per source type,
  // chosen here at compile time.
  if constexpr (std::is_same_v<Src, json::TextReader>) {
    f.read_text(src, out);
  } else {
    f.read_value(src, out);
  }
}

template <class R>
template <class Src>
void Table<R>::read_json(Src& src, R& out) const {
  const json::Token t = src.peek();
  if (t == json::Token::Object) return read_object(src, out);
  // Array positions carry no keys, so a record with a catch-all is never read from an array.
  if (t == json::Token::Array && options_.array_form && !catch_all_) return read_array(src, out);
  json::invalid_type(src, expected_);
}

template <class R>
template <class Src>
void Table<R>::read_object(Src& src, R& out) const {
  src.begin_object();
  std::bitset<kMaxFields> seen;
  std::string_view key;
  while (src.next_key(key)) {
    const int i = index_of(key);
    if (i < 0) {
      if (!catch_all_) {
        src.skip();
        continue;
      }
      // The key is a view handed out by the reader, so it is copied before capture moves the
      // reader on. A repeated unnamed key replaces the earlier value, while a repeated field
      // fails.
      std::string owned(key);
      catch_all_->access(out).insert_or_assign(owned, src.capture());
      continue;
    }
    const Field<R>& f = fields_[static_cast<std::size_t>(i)];
    if (seen[static_cast<std::size_t>(i)]) src.fail_at_key(fmt::format("duplicate field `{}`", f.key));
    seen.set(static_cast<std::size_t>(i));
    read_field(f, src, out);
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!seen[i] && fields_[i].missing == Missing::Fail) {
      src.fail(fmt::format("missing field `{}`", fields_[i].key));
    }
  }
}

template <class R>
template <class Src>
void Table<R>::read_array(Src& src, R& out) const {
  src.begin_array();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (src.next_element()) {
      read_field(fields_[i], src, out);
      continue;
    }
    // Input ran out at position i. With three fields, one element given, field 1 Default and field
    // 2 not, j stops at 2: "invalid length 2, expected struct R with 3 elements". Absent fails
    // here too, though it passes in read_object.
    for (std::size_t j = i; j < fields_.size(); ++j) {
      if (fields_[j].missing != Missing::Default) {
        src.fail(fmt::format("invalid length {}, expected {}", j, length_expected_));
      }
    }
    return;
  }
  if (src.next_element()) src.fail_surplus_elements();
}

template <class R>
void Table<R>::write_json(json::Writer& w, const R& r) const {
  w.begin_object();
  for (const Field<R>& f : fields_) {
    if (skipped(f, r)) continue;
    w.key(f.write_key);
    f.write_json(w, r);
  }
  if (catch_all_) {
    for (const auto& member : catch_all_->view(r)) {
      w.key(member.key());
      w.value(member.value());
    }
  }
  w.end_object();
}

template <class R>
void Table<R>::read_yaml(const yaml::Node& node, R& out, YamlPath& path) const {
  // An empty plain scalar, as left by a key with no value, takes the mapping route, so required
  // fields are still reported missing.
  if (node.kind == yaml::NodeKind::kMapping || (node.is_plain() && node.text.empty())) {
    return read_yaml_mapping(node, out, path);
  }
  yaml_invalid_type(path, node, expected_);
}

template <class R>
void Table<R>::read_yaml_mapping(const yaml::Node& node, R& out, YamlPath& path) const {
  std::bitset<kMaxFields> seen;
  for (const auto& [key, value] : node.entries) {
    if (!key.is_scalar()) yaml_invalid_type(path, key, "field identifier");
    const int i = index_of(key.text);
    if (i < 0) {
      if (catch_all_) catch_all_->access(out).insert_or_assign(key.text, json_from_node(value));
      continue;
    }
    const Field<R>& f = fields_[static_cast<std::size_t>(i)];
    if (seen[static_cast<std::size_t>(i)]) yaml_fail(path, node, fmt::format("duplicate field `{}`", f.key));
    seen.set(static_cast<std::size_t>(i));
    // The key is on the path while its value is read, so a nested failure can name it. The
    // duplicate and missing checks run outside the push and refer to the mapping itself.
    path.push_key(key.text);
    f.read_yaml(value, out, path);
    path.pop();
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!seen[i] && fields_[i].missing == Missing::Fail) {
      yaml_fail(path, node, fmt::format("missing field `{}`", fields_[i].key));
    }
  }
}

template <class R>
yaml::YamlValue Table<R>::write_yaml(const R& r) const {
  yaml::Mapping m;
  m.reserve(fields_.size());
  for (const Field<R>& f : fields_) {
    if (skipped(f, r)) continue;
    // YAML is written under the read key; write_key applies to JSON alone.
    m.insert(yaml::YamlValue(f.key), f.write_yaml(r));
  }
  if (catch_all_) {
    for (const auto& member : catch_all_->view(r)) {
      m.insert(yaml::YamlValue(std::string_view(member.key())), yaml_from_json(member.value()));
    }
  }
  return m;
}

template <class R>
declare::NamedType Table<R>::header() const {
  declare::NamedType t;
  t.name = std::string(options_.name);
  t.module_path = std::string(options_.module_path);
  for (std::string_view line : options_.doc) t.doc.emplace_back(line);
  if (options_.defaults) declare::set_attribute(t.attributes, declare::attr::kDefault);
  if (!options_.rename_all.empty()) {
    declare::set_attribute(t.attributes, declare::attr::kRenameAllSerialize, std::string(options_.rename_all));
    declare::set_attribute(t.attributes, declare::attr::kRenameAllDeserialize, std::string(options_.rename_all));
  }
  return t;
}

template <class R>
declare::DataType Table<R>::shape(declare::TypeRegistry& registry) const {
  namespace attr = declare::attr;
  std::vector<declare::FieldDeclaration> out;
  for (const Field<R>& f : fields_) {
    // The name is compared with each key separately. With key "udp-timeout", write key
    // "udpTimeout" and no name option, the name is "udp-timeout" and just the serialize rename is
    // set.
    const std::string_view name = f.options.name.empty() ? f.key : f.options.name;
    declare::Attributes a;
    if (f.write_key != name) declare::set_attribute(a, attr::kRenameSerialize, std::string(f.write_key));
    if (f.key != name) declare::set_attribute(a, attr::kRenameDeserialize, std::string(f.key));
    if (f.optional_member) declare::set_attribute(a, attr::kNullable);
    if (f.options.write == Write::OmitAbsent || f.options.write == Write::OmitEmpty) {
      declare::set_attribute(a, attr::kOmitWhenAbsent);
    }
    if (f.options.write == Write::Never) declare::set_attribute(a, attr::kSkipSerializing);
    // An override replaces the shape alone; the nullable and omit flags still follow the member
    // type and its options.
    if (f.options.declared != nullptr) declare::set_attribute(a, attr::kShapeOverride);
    declare::FieldDeclaration d = declare::field(
        std::string(name), f.options.declared ? f.options.declared(registry) : f.shape(registry), std::move(a));
    if (!f.options.doc.empty()) d.doc = std::string(f.options.doc);
    out.push_back(std::move(d));
  }
  if (catch_all_) {
    declare::Attributes a;
    declare::set_attribute(a, attr::kFlatten);
    out.push_back(declare::field(
        std::string(catch_all_->name),
        declare::map(declare::primitive(declare::Primitive::String), declare::json_value(registry)), std::move(a)));
  }
  return declare::named_struct(std::move(out));
}

}  // namespace record
