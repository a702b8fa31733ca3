#pragma once

#include <memory>
#include <vector>

#include "draft/draft_layer.hpp"
#include "error/result.hpp"

// A fixed list of layers changed together. Beginning never waits: a layer
// held by another transaction refuses at once. Commit applies every draft in
// list order; a transaction that ends without commit discards them.
class DraftTransaction {
 public:
  static Result<DraftTransaction> begin(std::vector<std::shared_ptr<DraftLayer>> layers);

  DraftTransaction(DraftTransaction&& other) noexcept;
  DraftTransaction& operator=(DraftTransaction&&) = delete;
  DraftTransaction(const DraftTransaction&) = delete;
  DraftTransaction& operator=(const DraftTransaction&) = delete;
  ~DraftTransaction();

  void commit() &&;

 private:
  explicit DraftTransaction(std::vector<std::shared_ptr<DraftLayer>> layers);
  void end();

  std::vector<std::shared_ptr<DraftLayer>> layers_;
  bool committed_ = false;
};
