#include "i18n/i18n.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <memory>
#include <functional>
#include <utility>

#include "i18n/blocks.hpp"

namespace i18n {
namespace {

constexpr std::string_view kFallbackLocale = "zh";

std::size_t read_number(std::string_view block, std::size_t& at, char end) {
  std::size_t value = 0;
  const char* first = block.data() + at;
  auto [stop, ec] = std::from_chars(first, block.data() + block.size(), value);
  (void)ec;
  at += static_cast<std::size_t>(stop - first);
  if (at < block.size() && block[at] == end) ++at;
  return value;
}

using Entries = std::vector<std::pair<std::string_view, std::string_view>>;

// Keys and texts stay views into the block, which is a constant of the program.
Entries parse_table_block(std::string_view block) {
  Entries entries;
  std::size_t at = 0;
  const std::size_t count = read_number(block, at, ';');
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t key_bytes = read_number(block, at, ',');
    const std::size_t text_bytes = read_number(block, at, ';');
    entries.emplace_back(block.substr(at, key_bytes), block.substr(at + key_bytes, text_bytes));
    at += key_bytes + text_bytes;
  }
  return entries;
}

// A locale's texts by key number; a text with no data where the table lacks
// the key.
using Table = std::vector<std::string_view>;

// The keys of all tables are numbered once, in an open-addressed index, so a
// lookup hashes the key once and then reads each table of its chain at the
// key's number.
struct Tables {
  struct Slot {
    std::size_t hash = 0;
    std::uint32_t key = 0;  // number + 1, or 0 when free
  };
  std::vector<std::string_view> keys;
  std::vector<Slot> slots = std::vector<Slot>(16);  // a power of two of them, at most half in use
  std::vector<std::pair<std::string_view, Table>> by_code;
  std::vector<std::string_view> codes;

  static constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);

  std::size_t slot_of(std::string_view key, std::size_t hash) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots[at];
      if (slot.key == 0 || (slot.hash == hash && keys[slot.key - 1] == key)) return at;
    }
  }
  std::size_t number_of(std::string_view key) const {
    const Slot& slot = slots[slot_of(key, std::hash<std::string_view>{}(key))];
    return slot.key == 0 ? kNoKey : slot.key - 1;
  }
  void add_key(std::string_view key) {
    if (2 * (keys.size() + 1) > slots.size()) grow();
    const std::size_t hash = std::hash<std::string_view>{}(key);
    Slot& slot = slots[slot_of(key, hash)];
    if (slot.key != 0) return;
    keys.push_back(key);
    slot = {hash, static_cast<std::uint32_t>(keys.size())};
  }
  void grow() {
    std::vector<Slot> held = std::move(slots);
    slots.assign(2 * held.size(), Slot{});
    for (const Slot& slot : held)
      if (slot.key != 0) slots[slot_of(keys[slot.key - 1], slot.hash)] = slot;
  }

  const Table* find(std::string_view code) const {
    auto it = std::lower_bound(by_code.begin(), by_code.end(), code,
                               [](const auto& entry, std::string_view c) { return entry.first < c; });
    if (it == by_code.end() || it->first != code) return nullptr;
    return &it->second;
  }
};

Tables build_tables() {
  Tables tables;
  std::vector<std::pair<std::string_view, Entries>> parsed;
  for (const LocaleBlock& locale : locale_blocks()) parsed.emplace_back(locale.code, parse_table_block(locale.block));
  for (const auto& [code, entries] : parsed)
    for (const auto& [key, text] : entries) tables.add_key(key);
  for (const auto& [code, entries] : parsed) {
    Table texts(tables.keys.size());
    for (const auto& [key, text] : entries) texts[tables.number_of(key)] = text;
    tables.by_code.emplace_back(code, std::move(texts));
    tables.codes.push_back(code);
  }
  std::sort(tables.by_code.begin(), tables.by_code.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::sort(tables.codes.begin(), tables.codes.end());
  return tables;
}

const Tables& tables() {
  static const Tables built = build_tables();
  return built;
}

// The process-wide locale. The generation moves after every store, so a
// thread that sees the new generation also sees the new value.
std::atomic<std::shared_ptr<const std::string>> g_locale{std::make_shared<const std::string>("en")};
std::atomic<std::uint64_t> g_generation{0};

// The tables a lookup in `code` tries, in order: the code, its cuts at "-"
// and the fallback; absent and repeated tables left out.
constexpr std::size_t kMaxChain = 16;
struct Chain {
  std::size_t length = 0;
  const Table* tables[kMaxChain] = {};
  void add(const Table* table) {
    if (!table || length == kMaxChain) return;
    for (std::size_t i = 0; i < length; ++i)
      if (tables[i] == table) return;
    tables[length++] = table;
  }
};

Chain chain_of(std::string_view code) {
  Chain chain;
  chain.add(tables().find(code));
  std::string_view cut = code;
  for (;;) {
    const std::size_t dash = cut.rfind('-');
    if (dash == std::string_view::npos) break;
    cut = cut.substr(0, dash);
    while (cut.ends_with("-x")) cut.remove_suffix(2);
    chain.add(tables().find(cut));
  }
  chain.add(tables().find(kFallbackLocale));
  return chain;
}

// Trivially destructible, so it is there until the thread's very end. The
// chain is worked out once per locale change, so a lookup is one atomic
// read and the hash lookups.
struct ThreadCopy {
  bool valid = false;
  std::uint64_t generation = 0;
  Chain chain;
};
thread_local ThreadCopy t_copy;

// Out of line, so that the lookups that find their chain current stay short.
[[gnu::noinline]] const Chain& renewed_chain(std::uint64_t generation) {
  ThreadCopy& copy = t_copy;
  std::shared_ptr<const std::string> value = g_locale.load();
  copy.chain = chain_of(*value);
  copy.generation = generation;
  copy.valid = true;
  return copy.chain;
}

const Chain& thread_chain() {
  const std::uint64_t generation = g_generation.load();
  const ThreadCopy& copy = t_copy;
  if (copy.valid && copy.generation == generation) return copy.chain;
  return renewed_chain(generation);
}

struct Alias {
  std::string_view tag;
  std::string_view code;
};

constexpr Alias kAliases[] = {
    {"ja", "jp"},      {"ja-jp", "jp"},     {"jp", "jp"},      {"zh", "zh"},       {"zh-cn", "zh"},
    {"zh-hans", "zh"}, {"zh-sg", "zh"},     {"zh-my", "zh"},   {"zh-chs", "zh"},   {"zh-tw", "zhtw"},
    {"zh-hk", "zhtw"}, {"zh-hant", "zhtw"}, {"zh-mo", "zhtw"}, {"zh-cht", "zhtw"},
};

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return fold_ascii(x) == fold_ascii(y); });
}

std::optional<std::string_view> supported(std::string_view code) {
  for (std::string_view locale : supported_locales()) {
    if (same_ignoring_ascii_case(locale, code)) return locale;
  }
  return std::nullopt;
}

std::optional<std::string_view> match(std::string_view tag) {
  for (const Alias& alias : kAliases) {
    if (alias.tag != tag) continue;
    if (auto locale = supported(alias.code)) return locale;
  }
  return supported(tag);
}

// Lower-cased as Unicode would for the purpose of matching the codes: of all
// non-ASCII letters only the Kelvin sign lower-cases into ASCII ("k"); every
// other one stays non-ASCII either way and can match no code.
std::string normalised_tag(std::string_view tag) {
  constexpr std::string_view kKelvin = "\xE2\x84\xAA";
  std::string out;
  out.reserve(tag.size());
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (tag.substr(i, kKelvin.size()) == kKelvin) {
      out.push_back('k');
      i += kKelvin.size() - 1;
      continue;
    }
    char c = fold_ascii(tag[i]);
    out.push_back(c == '_' ? '-' : c);
  }
  return out;
}

}  // namespace

std::string_view translate(std::string_view key) {
  const Chain& chain = thread_chain();
  const std::size_t number = tables().number_of(key);
  if (number == Tables::kNoKey) return key;
  for (std::size_t i = 0; i < chain.length; ++i) {
    const std::string_view text = (*chain.tables[i])[number];
    if (text.data() != nullptr) return text;
  }
  return key;
}

void set_locale(std::string_view code) {
  g_locale.store(std::make_shared<const std::string>(code));
  g_generation.fetch_add(1);
}

std::string current_locale() { return *g_locale.load(); }

std::optional<std::string> normalize_locale(std::optional<std::string_view> tag) {
  if (!tag || tag->empty()) return std::nullopt;
  std::string s = normalised_tag(*tag);
  for (;;) {
    if (auto locale = match(s)) return std::string(*locale);
    const std::size_t dash = s.rfind('-');
    if (dash == std::string::npos) return std::nullopt;
    s.resize(dash);
  }
}

void apply_language(std::string_view language) {
  std::optional<std::string> code = normalize_locale(language);
  set_locale(code ? *code : kFallbackLocale);
}

std::string startup_locale(std::optional<std::string_view> language, std::optional<std::string_view> system) {
  if (auto code = normalize_locale(language)) return *code;
  if (auto code = normalize_locale(system)) return *code;
  return std::string(kFallbackLocale);
}

const std::vector<std::string_view>& supported_locales() { return tables().codes; }

}  // namespace i18n
