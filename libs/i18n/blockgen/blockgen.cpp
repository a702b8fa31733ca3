// Writes the C++ source holding one text block per locale from the readable
// tables in locales/<code>.json. Fails the build when a table's keys or
// placeholders differ from the English table's.
//
//   quenor_i18n_blockgen <out.cpp> <code>=<file.json>...
#include <boost/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Table = std::map<std::string, std::string>;

// Adds the file's entries to table and reports the first problem on stderr. On false the table may
// be partly filled, so main stops at once.
bool read_table(const std::string& path, Table& table) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << path << ": cannot be read\n";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text.str(), ec);
  // A document such as [1] parses without an error, so the kind of value is tested as well.
  if (ec || !value.is_object()) {
    std::cerr << path << ": not a JSON object: " << ec.message() << "\n";
    return false;
  }
  for (const auto& [key, entry] : value.as_object()) {
    if (!entry.is_string()) {
      std::cerr << path << ": " << key << " is not a text\n";
      return false;
    }
    // The table may hold entries already: main passes the same one again when a code is given
    // twice, and a key found in both files ends here.
    if (!table.emplace(std::string(key), std::string(entry.as_string())).second) {
      std::cerr << path << ": " << key << " twice\n";
      return false;
    }
  }
  return true;
}

// A multiset ignores order but counts repeats: "{a} {b}" equals "{b} {a}", while "{n} {n}" differs
// from "{n}".
std::multiset<std::string> placeholders(const std::string& text) {
  std::multiset<std::string> names;
  // The search goes on just behind the opening brace, not behind the closing one, so "{a{b}"
  // yields both "{a{b}" and "{b}".
  for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    std::size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    names.insert(text.substr(open, close - open + 1));
  }
  return names;
}

// Reports every difference before returning, so one run shows all that needs translating.
bool same_shape(const std::string& code, const Table& table, const Table& english) {
  bool same = true;
  for (const auto& [key, text] : english) {
    auto it = table.find(key);
    if (it == table.end()) {
      std::cerr << code << ": missing " << key << "\n";
      same = false;
    } else if (placeholders(it->second) != placeholders(text)) {
      std::cerr << code << ": " << key << " has other placeholders than in en\n";
      same = false;
    }
  }
  for (const auto& entry : table) {
    if (!english.contains(entry.first)) {
      std::cerr << code << ": " << entry.first << " is not an en key\n";
      same = false;
    }
  }
  return same;
}

// Sizes count bytes, not characters, so keys and texts may contain digits, commas or semicolons
// unescaped. A table with the one entry "a": "hi" becomes "1;1,2;ahi".
std::string block_of(const Table& table) {
  std::string block = std::to_string(table.size()) + ";";
  for (const auto& [key, text] : table)
    block += std::to_string(key.size()) + "," + std::to_string(text.size()) + ";" + key + text;
  return block;
}

std::string literal_of(const std::string& bytes) {
  std::string out = "\"";
  // As unsigned char, bytes from 0x80 up stay positive and print as three octal digits; the UTF-8
  // bytes C3 A9 become \303\251.
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      // An octal escape ends after three digits, so a digit that follows is not drawn into it: a
      // newline and "1" give \0121.
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    }
  }
  return out + "\"";
}

}  // namespace

// Returns 2 for a malformed command line and 1 for a bad table or a failed write.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: quenor_i18n_blockgen <out.cpp> <code>=<file.json>...\n";
    return 2;
  }
  std::map<std::string, Table> locales;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    std::size_t eq = arg.find('=');
    if (eq == std::string::npos) return 2;
    // The first "=" splits the argument, so the path itself may contain more of them.
    if (!read_table(arg.substr(eq + 1), locales[arg.substr(0, eq)])) return 1;
  }
  auto english = locales.find("en");
  if (english == locales.end()) {
    std::cerr << "no en table\n";
    return 1;
  }
  bool ok = true;
  // same_shape stands before ok in the condition, so later tables are still checked after one has
  // failed.
  for (const auto& [code, table] : locales) ok = same_shape(code, table, english->second) && ok;
  if (!ok) return 1;

  std::ostringstream out;
  out << "// Generated from libs/i18n/locales by quenor_i18n_blockgen.\n"
      << "#include \"i18n/blocks.hpp\"\n\nnamespace i18n {\nnamespace {\n\n"
      << "using namespace std::string_view_literals;\n\n"
      << "constexpr LocaleBlock kBlocks[] = {\n";
  // The map yields the codes in ascending order, as blocks.hpp promises. The sv suffix keeps the
  // literal's full length even if a text contains a zero byte.
  for (const auto& [code, table] : locales)
    out << "    {\"" << code << "\", " << literal_of(block_of(table)) << "sv},\n";
  out << "};\n\n}  // namespace\n\n"
      << "std::span<const LocaleBlock> locale_blocks() { return kBlocks; }\n\n}  // namespace i18n\n";
  // The output is opened only after all checks have passed, so a rejected table leaves an earlier
  // file as it was.
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out.str();
  return file ? 0 : 1;
}
