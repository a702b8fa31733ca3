#include "mihomo-control/models/table_options.hpp"

namespace mihomo::tables {

declare::DataType plain_number(declare::TypeRegistry&) { return declare::primitive(declare::Primitive::I32); }

declare::DataType plain_numbers(declare::TypeRegistry&) {
  return declare::list(declare::primitive(declare::Primitive::I32));
}

}  // namespace mihomo::tables
