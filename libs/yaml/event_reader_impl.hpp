/*
 * Pulls events from an EventParser until the stream ends and passes node events on to the builder,
 * stopping at the first failure. Depth, node count and the one-document rule are kept here, so
 * builders need not check them.
 */
#pragma once

// Template part of event_reader.hpp.

namespace yaml::detail {

struct EventGuard {
  yaml_event_t* ev;
  ~EventGuard() { yaml_event_delete(ev); }
};

template <class Builder>
Result<bool> read_single_document(std::string_view text, const ReadLimits& limits, Builder& builder) {
  EventParser parser(text);
  yaml_event_t ev;
  std::size_t depth = 0;
  std::size_t node_events = 0;
  bool had_document = false;
  for (;;) {
    QN_CHECK(parser.next(ev));
    // Made only after next succeeded; it frees the event on every way out of this pass, so the
    // builder must copy any text it keeps.
    EventGuard guard{&ev};
    Mark mark = mark_of(ev.start_mark);
    switch (ev.type) {
      case YAML_STREAM_START_EVENT:
        break;
      case YAML_STREAM_END_EVENT:
        return had_document;
      case YAML_DOCUMENT_START_EVENT:
        // Set at the end of the first document, so a second start is refused after the first was
        // built.
        if (had_document) {
          return read_error(".", "deserializing from YAML containing more than one document is not supported", mark);
        }
        break;
      case YAML_DOCUMENT_END_EVENT:
        had_document = true;
        break;
      case YAML_SCALAR_EVENT:
        ++node_events;
        QN_CHECK(builder.scalar(ev, mark));
        break;
      case YAML_ALIAS_EVENT:
        ++node_events;
        QN_CHECK(builder.alias(c_text(ev.data.alias.anchor), mark, node_events));
        break;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        ++node_events;
        // Checked before start: with max_depth 2, a third nested collection fails at its parent's
        // path.
        if (++depth > limits.max_depth) return read_error(builder.path(), "recursion limit exceeded", mark);
        QN_CHECK(builder.start(ev, ev.type == YAML_MAPPING_START_EVENT, mark));
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        ++node_events;
        --depth;
        QN_CHECK(builder.end(mark));
        break;
      case YAML_NO_EVENT:
        return had_document;
    }
  }
}

}  // namespace yaml::detail
