/*
 * Ties the fields of the two backup file records to the names they carry in their record tables.
 * Each table is a function-local static, built once on first call and shared by reference
 * afterwards.
 */
#include "feat/backup/records.hpp"

namespace feat::backup {

// The quoted keys are separate from the member names, so renaming a member leaves its key
// unchanged.
const record::Table<LocalBackupFile>& LocalBackupFile::record_table() {
  static const record::Table<LocalBackupFile> table{
      {.name = "LocalBackupFile", .module_path = "app_lib::feat::backup"},
      {record::field<&LocalBackupFile::filename>("filename"), record::field<&LocalBackupFile::path>("path"),
       record::field<&LocalBackupFile::last_modified>("last_modified"),
       record::field<&LocalBackupFile::content_length>("content_length")}};
  return table;
}

const record::Table<WebDavFile>& WebDavFile::record_table() {
  static const record::Table<WebDavFile> table{
      {.name = "WebDavFile", .module_path = "app_lib::feat::backup"},
      {record::field<&WebDavFile::href>("href"), record::field<&WebDavFile::last_modified>("last_modified")}};
  return table;
}

}  // namespace feat::backup
