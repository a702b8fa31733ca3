#pragma once

#include <string_view>
#include <vector>

#include "declare/registry.hpp"
#include "record/table.hpp"

// What the tables of the core API records share.
namespace mihomo::tables {

using record::field;
using record::Write;

// A missing key never fails a read: the field keeps its default.
inline record::RecordOptions core_record(std::string_view name, std::vector<std::string_view> doc = {}) {
  return {.name = name, .module_path = "mihomo::models", .doc = std::move(doc), .defaults = true};
}

// An absent optional is left out of the written object.
inline const record::FieldOptions kOmitAbsent{.write = record::Write::OmitAbsent};

// A field whose core key differs from the front end's.
inline record::FieldOptions written_as(std::string_view key, record::Write write = record::Write::Always) {
  return {.write_key = key, .write = write};
}

// 64-bit integers the front end declares as plain numbers.
declare::DataType plain_number(declare::TypeRegistry& registry);
declare::DataType plain_numbers(declare::TypeRegistry& registry);

}  // namespace mihomo::tables
