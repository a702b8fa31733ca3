#pragma once

#include <memory>
#include <vector>

#include "error/result.hpp"
#include "mihomo-control/models/declaration.hpp"

namespace mihomo {

// Every declared type of the core API, in export order.
std::vector<std::unique_ptr<TypeDeclaration>> declared_types();

// Writes one file per declared type into settings.export_folder, plus the
// JsonValue declaration they share. A development step: the running client
// never calls it.
Status export_declarations(const ExportSettings& settings);

}  // namespace mihomo
