#include "ipc/bindings_text.hpp"

#include "declare/typescript.hpp"
#include "mihomo-control/models/declared_types.hpp"

namespace ipc {
namespace {

declare::ExportSettings settings() {
  declare::ExportSettings s;
  // JSON numbers reach the page as numbers, whatever their width.
  s.large_integer_type = "number";
  // The front end's one transport module.
  s.bridge_module = "../services/transport";
  return s;
}

}  // namespace

std::string commands_bindings_text(const BindingBuilder& built) {
  return declare::render_bindings(*built.registry, built.signatures, settings());
}

std::string mihomo_bindings_text() {
  const declare::ExportSettings s = settings();
  const mihomo::DeclaredTypes declared;
  std::string out = "// Generated from the core API records of mihomo-control; do not edit.\n\n";
  out += "export " + declared.json_value_declaration(s) + "\n\n";
  for (const declare::TypeDeclaration& type : declared.types()) {
    out += type.doc_comment() + "export " + type.declaration(s) + "\n\n";
  }
  return out;
}

}  // namespace ipc
