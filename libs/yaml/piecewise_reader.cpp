#include "yaml/piecewise_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "yaml/pieces.hpp"

namespace yaml::detail {

namespace {

// About this much text per piece.
constexpr std::size_t kPieceBytes = 128 * 1024;

struct Piece {
  std::size_t entry;
  std::string_view text;
  // A later run of a sequence, read as a sequence at the root.
  bool continuation = false;
  // For a run of a cut sequence: where its items go in the whole sequence,
  // and how many item lines it has.
  std::size_t first_item = 0;
  std::size_t items = 0;
};

struct Entry {
  std::string_view text;
  // The key of a plain "key:" line whose value is a sequence that may be cut.
  std::string_view sequence_key;
  // Cut into runs: the whole sequence, sized by the item lines, that each
  // run's items are moved into as soon as the run is read.
  bool cut = false;
  Sequence joined;
};

std::string_view line_at(std::string_view text, std::size_t at) {
  std::size_t end = text.find('\n', at);
  return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at + 1);
}

bool blank_or_comment(std::string_view line) {
  std::size_t first = line.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos || line[first] == '#';
}

// Lines that make the document something other than one block mapping read
// entry by entry.
bool refused(std::string_view line) {
  return line.starts_with("---") || line.starts_with("...") || line.starts_with('%') || line.starts_with('?') ||
         line.starts_with('\t') || line.starts_with('[') || line.starts_with('{');
}

bool starts_entry(std::string_view line) {
  char c = line.front();
  return c != ' ' && c != '-' && c != '#' && c != '\r' && c != '\n';
}

std::optional<std::vector<std::string_view>> entries_of(std::string_view text) {
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  bool seen_entry = false;
  for (std::size_t at = 0; at < text.size();) {
    std::string_view line = line_at(text, at);
    if (refused(line)) return std::nullopt;
    if (!seen_entry && !blank_or_comment(line) && !starts_entry(line)) return std::nullopt;
    if (starts_entry(line)) {
      if (seen_entry) {
        entries.push_back(text.substr(start, at - start));
        start = at;
      }
      seen_entry = true;
    }
    at += line.size();
  }
  if (!seen_entry) return std::nullopt;
  entries.push_back(text.substr(start));
  return entries;
}

bool plain_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// "rules:" with nothing after it but blanks or a comment.
std::string_view sequence_key_of(std::string_view first_line) {
  std::size_t colon = 0;
  while (colon < first_line.size() && plain_key_char(first_line[colon])) ++colon;
  if (colon == 0 || colon >= first_line.size() || first_line[colon] != ':') return {};
  if (!blank_or_comment(first_line.substr(colon + 1))) return {};
  return first_line.substr(0, colon);
}

// The item lines of the entry's sequence begin with "- " at the margin or
// after the indent of its first item; runs start at such lines.
void cut_sequence(const Entry& entry, std::size_t index, std::vector<Piece>& pieces) {
  std::string_view text = entry.text;
  std::size_t at = line_at(text, 0).size();
  while (at < text.size() && blank_or_comment(line_at(text, at))) at += line_at(text, at).size();
  std::string_view first_item = line_at(text, at);
  std::size_t indent = first_item.find_first_not_of(' ');
  if (indent == std::string_view::npos || !first_item.substr(indent).starts_with("- ")) {
    pieces.push_back({index, text, false});
    return;
  }
  std::string_view marker = first_item.substr(0, indent + 2);
  std::size_t run_start = 0;
  std::size_t first = 0;
  std::size_t items = 0;
  for (; at < text.size(); at += line_at(text, at).size()) {
    const bool item = text.substr(at).starts_with(marker);
    if (item && at - run_start >= kPieceBytes) {
      pieces.push_back({index, text.substr(run_start, at - run_start), run_start > 0, first, items});
      first += items;
      items = 0;
      run_start = at;
    }
    items += item ? 1 : 0;
  }
  pieces.push_back({index, text.substr(run_start), run_start > 0, first, items});
}

std::vector<Piece> cut_into_pieces(const std::vector<Entry>& entries) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].sequence_key.empty() || entries[i].text.size() < 2 * kPieceBytes) {
      pieces.push_back({i, entries[i].text, false});
    } else {
      cut_sequence(entries[i], i, pieces);
    }
  }
  return pieces;
}

// The one entry of the first run of a cut sequence: its key and a plain
// sequence; a later run reads as a sequence of its own.
Sequence* run_items(YamlValue& piece, bool continuation, std::string_view key) {
  if (continuation) return piece.is_sequence() ? &piece.as_sequence() : nullptr;
  Mapping* map = piece.if_mapping();
  if (map == nullptr || map->size() != 1) return nullptr;
  Mapping::Entry& only = *map->begin();
  if (!only.key().is_string() || only.key().as_str() != key || !only.value.is_sequence()) return nullptr;
  return &only.value.as_sequence();
}

// Sizes the whole sequence of every entry cut into more than one run.
void prepare_joined(std::vector<Entry>& entries, const std::vector<Piece>& pieces) {
  for (const Piece& piece : pieces) entries[piece.entry].cut |= piece.continuation;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Entry& entry = entries[pieces[i].entry];
    if (entry.cut && (i + 1 == pieces.size() || !pieces[i + 1].continuation)) {
      entry.joined.resize(pieces[i].first_item + pieces[i].items);
    }
  }
}

// Moves a run's items into their place in the whole sequence and frees the
// run; false when the run is not the items its lines promised.
bool place_run(YamlValue& read, const Piece& piece, Entry& entry) {
  Sequence* items = run_items(read, piece.continuation, entry.sequence_key);
  if (items == nullptr || items->size() != piece.items) return false;
  std::move(items->begin(), items->end(), entry.joined.begin() + static_cast<std::ptrdiff_t>(piece.first_item));
  read = YamlValue();
  return true;
}

std::optional<YamlValue> join(std::vector<Result<YamlValue>>& read, const std::vector<Piece>& pieces,
                              std::vector<Entry>& entries) {
  Mapping root;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Entry& entry = entries[pieces[i].entry];
    if (entry.cut) {
      if (pieces[i].continuation) continue;
      if (!root.try_insert(YamlValue(entry.sequence_key), YamlValue(std::move(entry.joined)))) return std::nullopt;
      continue;
    }
    Mapping* map = read[i]->if_mapping();
    if (map == nullptr) return std::nullopt;
    for (Mapping::Entry& item : *map) {
      if (!root.try_insert(YamlValue(item.key()), std::move(item.value))) return std::nullopt;
    }
  }
  return YamlValue(std::move(root));
}

}  // namespace

std::optional<YamlValue> parse_in_pieces(std::string_view text, const ReadLimits& limits, const SourceText* source) {
  std::optional<std::vector<std::string_view>> texts = entries_of(text);
  if (!texts) return std::nullopt;
  std::vector<Entry> entries;
  entries.reserve(texts->size());
  for (std::string_view entry : *texts) entries.push_back({entry, sequence_key_of(line_at(entry, 0)), false, {}});
  std::vector<Piece> pieces = cut_into_pieces(entries);
  prepare_joined(entries, pieces);
  std::vector<Result<YamlValue>> read(pieces.size(), YamlValue());
  std::vector<std::uint8_t> readable(pieces.size(), 0);
  // Pieces read on one thread share its text chunks.
  std::vector<TextArena> arenas(piece_workers(pieces.size()));
  for_each_piece(pieces.size(), [&](std::size_t i, unsigned worker) {
    read[i] = parse_whole(pieces[i].text, limits, arenas[worker], source);
    Entry& entry = entries[pieces[i].entry];
    readable[i] = read[i].ok() && (!entry.cut || place_run(*read[i], pieces[i], entry));
  });
  for (std::uint8_t ok : readable) {
    if (!ok) return std::nullopt;
  }
  return join(read, pieces, entries);
}

}  // namespace yaml::detail
