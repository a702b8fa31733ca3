#include "mihomo-control/models/version.hpp"

#include "mihomo-control/models/table_options.hpp"

namespace mihomo {

using namespace tables;  // NOLINT: the table vocabulary

const record::Table<MihomoVersion>& MihomoVersion::record_table() {
  static const record::Table<MihomoVersion> table{
      core_record("MihomoVersion", {" mihomo version"}),
      {field<&MihomoVersion::meta>("meta"), field<&MihomoVersion::version>("version")},
      record::catch_all<&MihomoVersion::extra_members>("extra_members")};
  return table;
}

const record::Table<ErrorResponse>& ErrorResponse::record_table() {
  static const record::Table<ErrorResponse> table{core_record("ErrorResponse"),
                                                  {field<&ErrorResponse::message>("message")}};
  return table;
}

}  // namespace mihomo
