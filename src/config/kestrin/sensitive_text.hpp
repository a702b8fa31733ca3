#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "error/error.hpp"
#include "json/codec.hpp"
#include "record/codecs.hpp"
#include "tristr/tristr.hpp"
#include "utils/encrypt.hpp"

namespace encrypt {

// Carries an encryption failure out of a record write, whose hooks cannot
// return errors; the settings encoder catches it and returns the Error.
class SensitiveFieldFailure : public std::runtime_error {
 public:
  explicit SensitiveFieldFailure(Error error) : std::runtime_error("sensitive field"), error_(std::move(error)) {}
  const Error& error() const { return error_; }

 private:
  Error error_;
};

Result<std::optional<TriStr>> read_sensitive_field(std::optional<TriStr> stored);
// Logs the warning for a stored field that does not decrypt; the reader then
// leaves the field unset.
void warn_undecryptable_field(const std::string& field, const Error& error);
// Only for a set field (unset ones are left out of the written record).
Result<std::optional<TriStr>> write_sensitive_field(const std::optional<TriStr>& value);

// The field codec of the WebDAV texts. Inside the encryption scope the YAML
// form holds the encrypted text and the value is decrypted on reading (a text
// that does not decrypt is dropped with a warning); JSON is always plain,
// since the front end only ever sees clear text.
struct SensitiveText {
  using Value = std::optional<TriStr>;

  template <class Src>
  static void read_json(Src& src, Value& out) {
    json::Codec<Value>::read(src, out);
    if (!encrypt::is_encryption_active()) return;
    Result<Value> plain = read_sensitive_field(std::move(out));
    if (!plain.ok()) src.fail(fmt::format("{:#}", plain.error()));
    out = std::move(plain).value();
  }
  static void write_json(json::Writer& w, const Value& v) { json::Codec<Value>::write(w, v); }

  static void read_yaml(const yaml::Node& node, Value& out, record::YamlPath& path) {
    record::YamlCodec<Value>::read(node, out, path);
    if (!encrypt::is_encryption_active()) return;
    Result<Value> plain = read_sensitive_field(std::move(out));
    // A field written in clear or under another key costs that field only,
    // not every other setting of the file.
    if (!plain.ok()) {
      warn_undecryptable_field(path.text(), plain.error());
      out.reset();
      return;
    }
    out = std::move(plain).value();
  }
  static yaml::YamlValue write_yaml(const Value& v) {
    Result<Value> stored = write_sensitive_field(v);
    if (!stored.ok()) throw SensitiveFieldFailure(std::move(stored).error());
    return record::YamlCodec<Value>::write(*stored);
  }
  static declare::DataType shape(declare::TypeRegistry& r) { return declare::shape_of<Value>(r); }
};

}  // namespace encrypt
