/*
 * Takes the transaction flags of all listed layers or of none, then settles their drafts together.
 * Commit and destruction both finish in end(). It frees the flags, first discarding the drafts
 * unless commit() got through applying them.
 */
#include "draft/draft_transaction.hpp"

#include <utility>

#include "draft/draft_errors.hpp"

Result<DraftTransaction> DraftTransaction::begin(std::vector<std::shared_ptr<DraftLayer>> layers) {
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (layers[i]->try_begin_edit()) continue;
    for (std::size_t j = 0; j < i; ++j) layers[j]->end_edit();
    return layer_busy_error(layers[i]->layer_name());
  }
  return DraftTransaction(std::move(layers));
}

DraftTransaction::DraftTransaction(std::vector<std::shared_ptr<DraftLayer>> layers) : layers_(std::move(layers)) {}

// Taking the list out leaves the source's destructor nothing to discard or free.
DraftTransaction::DraftTransaction(DraftTransaction&& other) noexcept
    : layers_(std::exchange(other.layers_, {})), committed_(other.committed_) {}

DraftTransaction::~DraftTransaction() { end(); }

void DraftTransaction::commit() && {
  // Should an apply throw, the destructor still discards and frees every layer.
  for (const auto& layer : layers_) layer->apply();
  committed_ = true;
  end();
}

void DraftTransaction::end() {
  for (const auto& layer : layers_) {
    if (!committed_) layer->discard();
    layer->end_edit();
  }
  // With the list emptied, the destructor's second end() after a commit cannot free a flag that
  // another transaction has taken since.
  layers_.clear();
}
