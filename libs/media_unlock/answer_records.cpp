/*
 * Gives each answer struct a table that binds its C++ member to the JSON key the value is read
 * under. The tables are function-local statics: each is built on the first call of its
 * record_table(), once even if several threads arrive together, and the returned reference stays
 * valid until the program exits. All of them take their options from strict().
 */
#include "media_unlock/answer_records.hpp"

namespace media_unlock {
namespace {

// Answers are objects only, every member required.
constexpr record::RecordOptions strict(std::string_view name) {
  return record::RecordOptions{.name = name, .array_form = false};
}

}  // namespace

namespace disney_plus {
const record::Table<TokenResponse>& TokenResponse::record_table() {
  static const record::Table<TokenResponse> table{strict("TokenResponse"),
                                                  {record::field<&TokenResponse::refresh_token>("refresh_token")}};
  return table;
}
const record::Table<DeviceResponse>& DeviceResponse::record_table() {
  static const record::Table<DeviceResponse> table{strict("DeviceResponse"),
                                                   {record::field<&DeviceResponse::assertion>("assertion")}};
  return table;
}
}  // namespace disney_plus

namespace bahamut {
// Shares its struct name and table name with the disney_plus record; only the namespace and the
// key ("deviceid" here, "assertion" there) tell the two apart.
const record::Table<DeviceResponse>& DeviceResponse::record_table() {
  static const record::Table<DeviceResponse> table{strict("DeviceResponse"),
                                                   {record::field<&DeviceResponse::deviceid>("deviceid")}};
  return table;
}
}  // namespace bahamut

namespace netflix {
// The three netflix records nest, so the country is reached through
// {"targets":[{"location":{"country":"US"}}]}: FastResponse holds FastTarget entries, and each of
// those holds one FastLocation.
const record::Table<FastLocation>& FastLocation::record_table() {
  static const record::Table<FastLocation> table{strict("FastLocation"),
                                                 {record::field<&FastLocation::country>("country")}};
  return table;
}
const record::Table<FastTarget>& FastTarget::record_table() {
  static const record::Table<FastTarget> table{strict("FastTarget"),
                                               {record::field<&FastTarget::location>("location")}};
  return table;
}
const record::Table<FastResponse>& FastResponse::record_table() {
  static const record::Table<FastResponse> table{strict("FastResponse"),
                                                 {record::field<&FastResponse::targets>("targets")}};
  return table;
}
}  // namespace netflix

namespace bilibili {
// The member must stay required: code defaults to 0, which check_bilibili reads as "Yes", so an
// answer without it has to fail to decode.
const record::Table<BilibiliResponse>& BilibiliResponse::record_table() {
  static const record::Table<BilibiliResponse> table{strict("BilibiliResponse"),
                                                     {record::field<&BilibiliResponse::code>("code")}};
  return table;
}
}  // namespace bilibili

}  // namespace media_unlock
