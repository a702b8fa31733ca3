/*
 * Builds the record table that pairs each optional platform setting with its key text, in the
 * order the keys reach the declaration.
 */
#include "ipc/platform_kestrin_fields.hpp"

namespace ipc {

const record::Table<PlatformKestrinFields>& PlatformKestrinFields::record_table() {
  using T = PlatformKestrinFields;
  using record::field;
  // Built once, on the first call, so the returned reference stays valid for later callers.
  static const record::Table<T> table{
      {.name = "PlatformKestrinFields", .module_path = "app_lib::ipc"},
      {field<&T::tray_icon>("tray_icon"), field<&T::kestrin_redir_port>("kestrin_redir_port"),
       field<&T::kestrin_redir_enabled>("kestrin_redir_enabled"), field<&T::kestrin_tproxy_port>("kestrin_tproxy_port"),
       field<&T::kestrin_tproxy_enabled>("kestrin_tproxy_enabled"), field<&T::enable_tray_speed>("enable_tray_speed")}};
  return table;
}

}  // namespace ipc
