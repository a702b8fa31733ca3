#include "mihomo_standin/selection_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <boost/json/object.hpp>

#include "mihomo_standin/json_text.hpp"

namespace standin {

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
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  written = ::fsync(fd) == 0 && written;
  ::close(fd);
  if (!written || std::rename(temp.c_str(), file_.c_str()) != 0) std::remove(temp.c_str());
}

}  // namespace standin
