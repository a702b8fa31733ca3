#include "mihomo-control/models/stream_records.hpp"

#include "mihomo-control/models/table_options.hpp"

namespace mihomo {

using namespace tables;  // NOLINT: the table vocabulary

const record::Table<Traffic>& Traffic::record_table() {
  static const record::Table<Traffic> table{
      core_record("Traffic"),
      {field<&Traffic::up>("up"), field<&Traffic::down>("down"), field<&Traffic::up_total>("upTotal"),
       field<&Traffic::down_total>("downTotal")},
      record::catch_all<&Traffic::extra_members>("extra_members")};
  return table;
}

const record::Table<Memory>& Memory::record_table() {
  static const record::Table<Memory> table{core_record("Memory"),
                                           {field<&Memory::inuse>("inuse"), field<&Memory::oslimit>("oslimit")}};
  return table;
}

const record::Table<Log>& Log::record_table() {
  static const record::Table<Log> table{core_record("Log"),
                                        {field<&Log::type>("type"), field<&Log::payload>("payload")},
                                        record::catch_all<&Log::extra_members>("extra_members")};
  return table;
}

}  // namespace mihomo
