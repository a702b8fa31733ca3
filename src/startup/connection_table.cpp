#include "startup/connection_table.hpp"

#include <utility>
#include <vector>

namespace server {

ConnectionTable::Admission ConnectionTable::admit(Closer close) {
  std::vector<Closer> evicted;
  std::uint64_t ticket = 0;
  {
    std::lock_guard guard(lock_);
    while (!open_.empty() && open_.size() >= capacity_) {
      evicted.push_back(std::move(open_.begin()->second));
      open_.erase(open_.begin());
    }
    ticket = next_++;
    open_.emplace(ticket, std::move(close));
  }
  for (Closer& closer : evicted) closer();
  return Admission(*this, ticket);
}

void ConnectionTable::leave(std::uint64_t ticket) {
  std::lock_guard guard(lock_);
  open_.erase(ticket);
}

}  // namespace server
