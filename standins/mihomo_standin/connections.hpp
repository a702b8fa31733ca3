#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "mihomo_standin/statistics.hpp"
#include "mihomo_standin/time_text.hpp"

namespace standin {

// One proxied session as /connections shows it.
struct Connection {
  std::string id = new_uuid();
  boost::json::object metadata;
  std::uint64_t upload = 0;
  std::uint64_t download = 0;
  Clock::time_point start = Clock::now();
  std::vector<std::string> chains;
  std::string rule;
  std::string rule_payload;
  std::function<void()> close;  // shuts both sides
};

// The live sessions; their byte counts also feed the process totals.
class ConnectionTable {
 public:
  explicit ConnectionTable(Statistics& statistics) : statistics_(statistics) {}

  void add(std::shared_ptr<Connection> connection);
  void remove(const std::string& id);
  void close(const std::string& id);
  void close_all();
  void count_upload(Connection& connection, std::uint64_t n);
  void count_download(Connection& connection, std::uint64_t n);

  // {"downloadTotal","uploadTotal","connections": [...] or null,"memory"}
  boost::json::object snapshot(std::uint64_t memory) const;
  std::size_t size() const { return connections_.size(); }

 private:
  Statistics& statistics_;
  std::map<std::string, std::shared_ptr<Connection>> connections_;
};

}  // namespace standin
