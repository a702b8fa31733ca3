/*
 * Keeps the table of live connections and turns it into a JSON snapshot. Bytes are counted on the
 * connection and in the shared statistics at once, so the totals still hold the traffic of
 * connections that have left the table. The class takes no lock, so its calls must not overlap
 * across threads.
 */
#include "mihomo_standin/connections.hpp"

#include <boost/json/array.hpp>

namespace standin {

// If the id is already in the table, emplace keeps the old entry.
void ConnectionTable::add(std::shared_ptr<Connection> connection) {
  std::string id = connection->id;
  connections_.emplace(std::move(id), std::move(connection));
}

// Only forgets the connection; unlike close, it does not run the callback.
void ConnectionTable::remove(const std::string& id) { connections_.erase(id); }

void ConnectionTable::close(const std::string& id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  // This copy keeps the connection alive after the erase. Erasing first means a callback that
  // calls remove with the same id finds nothing to do.
  auto connection = it->second;
  connections_.erase(it);
  if (connection->close) connection->close();
}

void ConnectionTable::close_all() {
  // The entries are moved out first, so a callback that changes the table cannot disturb this
  // loop.
  auto all = std::move(connections_);
  connections_.clear();
  for (auto& [id, connection] : all) {
    if (connection->close) connection->close();
  }
}

void ConnectionTable::count_upload(Connection& connection, std::uint64_t n) {
  connection.upload += n;
  statistics_.add_upload(n);
}

void ConnectionTable::count_download(Connection& connection, std::uint64_t n) {
  connection.download += n;
  statistics_.add_download(n);
}

boost::json::object ConnectionTable::snapshot(std::uint64_t memory) const {
  boost::json::object out;
  out["downloadTotal"] = statistics_.download_total();
  out["uploadTotal"] = statistics_.upload_total();
  // An empty table is shown as null, not as an empty array.
  if (connections_.empty()) {
    out["connections"] = nullptr;
  } else {
    boost::json::array list;
    for (const auto& [id, c] : connections_) {
      boost::json::array chains;
      for (const auto& name : c->chains) chains.emplace_back(name);
      list.push_back(boost::json::object{{"id", c->id},
                                         {"metadata", c->metadata},
                                         {"upload", c->upload},
                                         {"download", c->download},
                                         {"start", rfc3339_nano(c->start)},
                                         {"chains", std::move(chains)},
                                         {"rule", c->rule},
                                         {"rulePayload", c->rule_payload},
                                         {"providerChains", boost::json::array{}}});
    }
    out["connections"] = std::move(list);
  }
  out["memory"] = memory;
  return out;
}

}  // namespace standin
