#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace server {

// The open connections of the local server, oldest first. It holds at most
// `capacity`: one more closes the oldest, so a flood of idle connections
// cannot keep a later start from handing over.
//
//   ConnectionTable::Admission admitted = table.admit([weak] { close_on_its_strand(weak); });
//   ... serve; dropping `admitted` forgets the connection ...
class ConnectionTable {
 public:
  using Closer = std::function<void()>;

  // A connection's place in the table, given up when dropped.
  class Admission {
   public:
    Admission(ConnectionTable& table, std::uint64_t ticket) : table_(&table), ticket_(ticket) {}
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    ~Admission() { table_->leave(ticket_); }

   private:
    ConnectionTable* table_;
    std::uint64_t ticket_;
  };

  explicit ConnectionTable(std::size_t capacity) : capacity_(capacity) {}

  // Registers a connection; `close` ends it from any thread. The table must
  // outlive the admission.
  Admission admit(Closer close);

 private:
  void leave(std::uint64_t ticket);

  const std::size_t capacity_;
  std::mutex lock_;  // never held while a closer runs
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, Closer> open_;
};

}  // namespace server
