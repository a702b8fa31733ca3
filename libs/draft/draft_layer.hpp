#pragma once

#include <string_view>

// What a transaction needs of a layer whose record type it does not know.
class DraftLayer {
 public:
  virtual ~DraftLayer() = default;

  // Takes the layer's transaction flag; false when another transaction has it.
  virtual bool try_begin_edit() = 0;
  // Frees the transaction flag.
  virtual void end_edit() = 0;
  // Makes the draft, if any, the committed record.
  virtual void apply() = 0;
  // Drops the draft, if any.
  virtual void discard() = 0;
  // The layer's fixed name, shown when it is busy.
  virtual std::string_view layer_name() const = 0;
};
