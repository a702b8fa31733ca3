/*
 * Binds the profile edits to their JSON keys and turns a patch into a list item. Each table is a
 * function-local static, built on the first call and shared from then on.
 */
#include "cmd/profile_records.hpp"

namespace cmd {
namespace {

constexpr std::string_view kModule = "app_lib::cmd::profile";

// The name is only a view, so callers must pass text that outlives the static tables, as the
// string literals below do.
record::RecordOptions options(std::string_view name) {
  return {.name = name, .module_path = kModule, .defaults = true};
}

}  // namespace

const record::Table<ProfileSelection>& ProfileSelection::record_table() {
  using T = ProfileSelection;
  static const record::Table<T> table{options("ProfileSelection"), {record::field<&T::current>("current")}};
  return table;
}

const record::Table<ProfilePatch>& ProfilePatch::record_table() {
  using T = ProfilePatch;
  using record::field;
  // The member itype is read from the key "type"; the other keys match their members. A new patch
  // field needs an entry here and a line in into_item, or its value is lost on the way.
  static const record::Table<T> table{
      options("ProfilePatch"),
      {field<&T::itype>("type", {.name = "itype"}), field<&T::name>("name"), field<&T::desc>("desc"),
       field<&T::file>("file"), field<&T::url>("url"), field<&T::selected>("selected"), field<&T::extra>("extra"),
       field<&T::updated>("updated"), field<&T::option>("option")}};
  return table;
}

const record::Table<ProfileCreate>& ProfileCreate::record_table() {
  using T = ProfileCreate;
  using record::field;
  static const record::Table<T> table{options("ProfileCreate"),
                                      {field<&T::itype>("type", {.name = "itype"}), field<&T::name>("name"),
                                       field<&T::desc>("desc"), field<&T::url>("url"), field<&T::option>("option")}};
  return table;
}

// Moves the fields out, so the patch must not be used afterwards.
PrfItem ProfilePatch::into_item() && {
  PrfItem item;
  item.itype = std::move(itype);
  item.name = std::move(name);
  item.desc = std::move(desc);
  item.file = std::move(file);
  item.url = std::move(url);
  item.selected = std::move(selected);
  item.extra = std::move(extra);
  // Unwrapped only when present, so a patch without a time stays absent and does not turn into
  // zero.
  if (updated) item.updated = updated->value;
  item.option = std::move(option);
  return item;
}

}  // namespace cmd
