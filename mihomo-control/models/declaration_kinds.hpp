#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mihomo-control/models/declaration.hpp"

namespace mihomo {

// The type text of one declared field, rendered under the export settings.
using TypeText = std::function<std::string(const ExportSettings&)>;

struct DeclaredField {
  std::string key;
  bool optional = false;  // rendered "key?: T," (written only when present)
  TypeText type;
};

// A record: its fields in order, then, when it keeps unknown members, the
// flattened catch-all map.
class RecordDeclaration : public TypeDeclaration {
 public:
  RecordDeclaration(std::string name, std::vector<std::string_view> doc,
                    std::vector<DeclaredField> fields, bool catch_all,
                    std::vector<std::string> dependencies);

  std::string identifier() const override { return name_; }
  std::string doc_comment() const override { return render_doc_comment(doc_); }
  std::string body(const ExportSettings& settings) const override;
  std::string flattened_body(const ExportSettings& settings) const override {
    return body(settings);
  }
  std::vector<std::string> dependencies() const override { return dependencies_; }

 private:
  std::string name_;
  std::vector<std::string_view> doc_;
  std::vector<DeclaredField> fields_;
  bool catch_all_;
  std::vector<std::string> dependencies_;
};

// An enumeration: its member names in quotes, then `{ "Unknown": string }`
// when it keeps spellings it does not know.
class EnumDeclaration : public TypeDeclaration {
 public:
  EnumDeclaration(std::string name, std::vector<std::string_view> doc,
                  std::vector<std::string_view> members, bool catch_all);

  std::string identifier() const override { return name_; }
  std::string doc_comment() const override { return render_doc_comment(doc_); }
  std::string body(const ExportSettings& settings) const override;
  std::string flattened_body(const ExportSettings& settings) const override {
    return fmt::format("({})", body(settings));
  }
  std::vector<std::string> dependencies() const override { return {}; }

 private:
  std::string name_;
  std::vector<std::string_view> doc_;
  std::vector<std::string_view> members_;
  bool catch_all_;
};

}  // namespace mihomo
