#pragma once

#include <optional>
#include <vector>

#include "config/profiles/profile_records.hpp"
#include "json/codec.hpp"
#include "record/record.hpp"
#include "tristr/tristr.hpp"

// The profile edits the front end sends: which profile becomes current, the
// changed fields of one profile, and a new profile. Every field may be
// absent; null and a missing key mean the same.
namespace cmd {

struct ProfileSelection {
  std::optional<TriStr> current;
  static const record::Table<ProfileSelection>& record_table();
};

struct ProfilePatch {
  std::optional<TriStr> itype;  // key "type"
  std::optional<TriStr> name;
  std::optional<TriStr> desc;
  std::optional<TriStr> file;
  std::optional<TriStr> url;
  std::optional<std::vector<PrfSelected>> selected;
  std::optional<PrfExtra> extra;
  std::optional<json::Usize> updated;  // seconds
  std::optional<PrfOption> option;
  static const record::Table<ProfilePatch>& record_table();

  // The item that carries exactly the patch's fields; its uid and every
  // other field stay absent.
  PrfItem into_item() &&;
};

struct ProfileCreate {
  std::optional<TriStr> itype;  // key "type"
  std::optional<TriStr> name;
  std::optional<TriStr> desc;
  std::optional<TriStr> url;
  std::optional<PrfOption> option;
  static const record::Table<ProfileCreate>& record_table();
};

}  // namespace cmd
