/*
 * Reads a script once from left to right and cuts it into commands. Characters and quoted pieces
 * gather in a pending word; blanks and operators close the word, while separators and the end of
 * the script also close the command. An open quote drops the whole result.
 */
#include "script_words.hpp"

namespace scripted_program {
namespace {

class Splitter {
 public:
  Splitter(const std::vector<std::string>& args, int pid) : args_(args), pid_(pid) {}

  bool run(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '\'') {
        const std::size_t end = s.find('\'', i + 1);
        if (end == std::string::npos) return false;
        // Quoted text joins whatever touches it, so a'b c'd is the one word "ab cd".
        word_ += s.substr(i + 1, end - i - 1);
        in_word_ = true;
        i = end;
      } else if (c == '"') {
        const std::size_t end = s.find('"', i + 1);
        if (end == std::string::npos) return false;
        double_quoted(s.substr(i + 1, end - i - 1));
        i = end;
      } else if (c == '$' && s.compare(i, 2, "$$") == 0) {
        word_ += std::to_string(pid_);
        in_word_ = true;
        ++i;
      } else if (c == ' ' || c == '\t') {
        end_word();
      } else if (c == ';' || c == '\n') {
        end_command();
      } else if (c == '>') {
        end_word();
        std::string op = ">";
        if (s.compare(i, 3, ">&2") == 0) {
          op = ">&2";
        } else if (s.compare(i, 2, ">>") == 0) {
          op = ">>";
        }
        // The loop's own step covers the operator's last character.
        i += op.size() - 1;
        command_.push_back(Word{op, true});
      } else {
        word_ += c;
        in_word_ = true;
      }
    }
    end_command();
    return true;
  }

  std::vector<Command> commands;

 private:
  // Only "$@" is expanded inside double quotes: one word per argument.
  void double_quoted(const std::string& text) {
    if (text == "$@") {
      // Arguments skip the pending word and are not split again: "a b" stays one word, and no
      // arguments add no word.
      for (const std::string& arg : args_) command_.push_back(Word{arg, false});
      return;
    }
    word_ += text;
    in_word_ = true;
  }
  void end_word() {
    if (in_word_) command_.push_back(Word{word_, false});
    word_.clear();
    in_word_ = false;
  }
  void end_command() {
    end_word();
    // Empty commands are dropped, so blank lines and ";;" leave nothing behind.
    if (!command_.empty()) commands.push_back(std::move(command_));
    command_.clear();
  }

  // A reference, so the caller's arguments must outlive the splitter.
  const std::vector<std::string>& args_;
  int pid_;
  std::string word_;
  // Tells a quoted empty word, which counts, from no word at all.
  bool in_word_ = false;
  Command command_;
};

}  // namespace

std::optional<std::vector<Command>> split_script(const std::string& script, const std::vector<std::string>& args,
                                                 int pid) {
  Splitter splitter(args, pid);
  if (!splitter.run(script)) return std::nullopt;
  return std::move(splitter.commands);
}

}  // namespace scripted_program
