// Runs the script "<program>.script" beside this program with the arguments
// it was started with: echo, printf, sleep, exit and exec, with ">", ">>"
// and ">&2". Output is written as the script gives it, with no line-end
// translation, as a Unix shell would.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "script_words.hpp"

namespace {

using scripted_program::Command;

// Where one command's text goes. A non-empty `file` wins over `stream`.
struct Output {
  std::FILE* stream = stdout;
  std::string file;
  bool append = false;
};

std::string printf_escapes(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    if (next == 'n') {
      out += '\n';
    } else if (next >= '0' && next <= '7') {
      int value = 0;
      // Takes at most three octal digits: "\101" goes 1, 8, 65 and gives 'A', and a fourth digit
      // would be plain text.
      for (int digits = 0; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++digits, ++i) {
        value = value * 8 + (text[i] - '0');
      }
      // The digit loop stops one past the last digit and the outer loop steps again, so without
      // this the next character would be lost.
      --i;
      out += static_cast<char>(value);
    } else {
      out += next;
    }
  }
  return out;
}

// As sh's printf: the format is used again while arguments are left.
std::string printf_text(const std::vector<std::string>& words) {
  if (words.empty()) return {};
  // Escapes are resolved in the format only, before arguments go in, so a backslash in an argument
  // is printed as it is.
  const std::string format = printf_escapes(words[0]);
  std::string out;
  std::size_t next = 1;
  // The format "%s=%s\n" with a, 1, b prints "a=1" and then "b=": a %s with no argument left
  // becomes empty. The body runs once even without arguments.
  do {
    for (std::size_t i = 0; i < format.size(); ++i) {
      if (format.compare(i, 2, "%s") == 0) {
        if (next < words.size()) out += words[next++];
        ++i;
      } else {
        out += format[i];
      }
    }
  } while (next < words.size());
  return out;
}

void write(const Output& output, const std::string& text) {
  if (output.file.empty()) {
    std::fwrite(text.data(), 1, text.size(), output.stream);
    // Keeps stdout and stderr in script order and shows output before a following sleep.
    std::fflush(output.stream);
    return;
  }
  // The temporary stream closes at the end of the statement, so the next command finds the text in
  // the file.
  std::ofstream(output.file, std::ios::binary | (output.append ? std::ios::app : std::ios::trunc)) << text;
}

// Runs one command; the script's exit code when it ends the script.
std::optional<int> run(const Command& command, int& status) {
  std::vector<std::string> words;
  Output output;
  // Redirections may stand anywhere among the words. ">" and ">>" take the next word as their
  // file, and a later one replaces an earlier one.
  for (std::size_t i = 0; i < command.size(); ++i) {
    const auto& word = command[i];
    if (!word.operator_) {
      words.push_back(word.text);
    } else if (word.text == ">&2") {
      output.stream = stderr;
    } else if (i + 1 < command.size()) {
      output.file = command[++i].text;
      output.append = word.text == ">>";
    }
  }
  // "exec" is only a prefix here: "exec sleep 5" runs as "sleep 5" in this process.
  if (!words.empty() && words[0] == "exec") words.erase(words.begin());
  if (words.empty()) return std::nullopt;
  const std::string& name = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  status = 0;
  if (name == "echo") {
    std::string text;
    for (const std::string& word : rest) text += (text.empty() ? "" : " ") + word;
    write(output, text + "\n");
  } else if (name == "printf") {
    write(output, printf_text(rest));
  } else if (name == "sleep" && rest.size() == 1) {
    // Fractions work, as in "0.5"; text that isn't a number makes stod throw.
    std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(rest[0])));
  } else if (name == "exit") {
    return rest.empty() ? 0 : std::stoi(rest[0]);
  } else {
    std::fprintf(stderr, "scripted-program: %s: not a command it runs\n", name.c_str());
    // The code sh gives for an unknown command. The script goes on, and a later command sets the
    // status anew.
    status = 127;
  }
  return std::nullopt;
}

std::string script_path() {
  if (_pgmptr == nullptr) return {};
  std::string path = _pgmptr;
  const std::size_t dot = path.rfind('.');
  // Cuts the extension only when no separator follows the dot: "C:\t\core.exe" becomes
  // "C:\t\core", while "C:\a.b\core" stays whole.
  if (dot != std::string::npos && path.find_first_of("/\\", dot) == std::string::npos) path.resize(dot);
  return path + ".script";
}

}  // namespace

int main(int argc, char** argv) {
  // In the default text mode the C runtime would write each "\n" as "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const std::string path = script_path();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "scripted-program: no script at %s\n", path.c_str());
    return 126;
  }
  std::stringstream text;
  text << in.rdbuf();
  // The whole script is split before anything runs, so an open quote stops it with no command
  // executed.
  const auto commands =
      scripted_program::split_script(text.str(), std::vector<std::string>(argv + 1, argv + argc), _getpid());
  if (!commands) {
    std::fprintf(stderr, "scripted-program: a quote is left open in %s\n", path.c_str());
    return 2;
  }
  int status = 0;
  for (const Command& command : *commands) {
    // Only "exit" yields a code; otherwise the last status set becomes the program's result.
    if (auto code = run(command, status)) return *code;
  }
  return status;
}
