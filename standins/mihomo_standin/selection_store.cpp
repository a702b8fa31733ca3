/*
 * Keeps a flat JSON object of strings on disk: save writes the whole map to a temporary file
 * beside the target and renames it over the old one, and load reads it back.
 */
#include "mihomo_standin/selection_store.hpp"

#include <system_error>
#include <fstream>
#include <sstream>

#include <boost/json/object.hpp>

#include "mihomo_standin/json_text.hpp"

namespace standin {

// A file that cannot be opened, parsed or read as an object yields an empty map; members that are
// not strings are skipped.
std::map<std::string, std::string> SelectionStore::load() const {
  std::map<std::string, std::string> out;
  std::ifstream in(file_);
  if (!in) return out;
  std::ostringstream text;
  text << in.rdbuf();
  auto value = parse_json(text.str());
  if (!value.ok() || !value->is_object()) return out;
  for (const auto& [key, member] : value->as_object()) {
    if (member.is_string()) out.emplace(std::string(key), std::string(member.as_string()));
  }
  return out;
}

void SelectionStore::save(const std::map<std::string, std::string>& selections) const {
  boost::json::object object;
  for (const auto& [group, member] : selections) object[group] = member;
  std::string text = json_text(object);
  std::filesystem::path temp = file_;
  temp += ".tmp";
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // Private before anything is in it.
    std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    out << text;
    out.flush();
    if (!out) ec = std::make_error_code(std::errc::io_error);
  }
  // A failed permission change or write leaves ec set, so the old file stays and the temporary one
  // is removed.
  if (!ec) std::filesystem::rename(temp, file_, ec);
  if (ec) std::filesystem::remove(temp, ec);
}

}  // namespace standin
