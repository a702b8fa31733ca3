#include "mihomo-control/models/declaration_kinds.hpp"

#include <fmt/format.h>

#include <utility>

namespace mihomo {

RecordDeclaration::RecordDeclaration(std::string name, std::vector<std::string_view> doc,
                                     std::vector<DeclaredField> fields, bool catch_all,
                                     std::vector<std::string> dependencies)
    : name_(std::move(name)),
      doc_(std::move(doc)),
      fields_(std::move(fields)),
      catch_all_(catch_all),
      dependencies_(std::move(dependencies)) {}

std::string RecordDeclaration::body(const ExportSettings& settings) const {
  std::string fields;
  for (const DeclaredField& field : fields_) {
    if (!fields.empty()) fields += ' ';
    fields += field.key;
    if (field.optional) fields += '?';
    fields += ": ";
    fields += field.type(settings);
    fields += ',';
  }
  std::string out = fmt::format("{{ {} }}", fields);
  // The only flattened part of these records is the catch-all map, which
  // begins with "(", so nothing merges into the braces.
  if (catch_all_) out += fmt::format(" & {}", catch_all_text(settings));
  return out;
}

EnumDeclaration::EnumDeclaration(std::string name, std::vector<std::string_view> doc,
                                 std::vector<std::string_view> members, bool catch_all)
    : name_(std::move(name)),
      doc_(std::move(doc)),
      members_(std::move(members)),
      catch_all_(catch_all) {}

std::string EnumDeclaration::body(const ExportSettings&) const {
  std::string out;
  for (std::string_view member : members_) {
    if (!out.empty()) out += " | ";
    out += '"';
    out += member;
    out += '"';
  }
  if (catch_all_) out += R"( | { "Unknown": string })";
  return out;
}

}  // namespace mihomo
