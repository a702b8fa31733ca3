#include "profile_script/wrapper.hpp"

namespace profile_script {

std::string_view console_source() {
  return "var console = Object.freeze({\n"
         "        log(data){__kestrin_log__(\"log\",JSON.stringify(data, null, 2))},\n"
         "        info(data){__kestrin_log__(\"info\",JSON.stringify(data, null, 2))},\n"
         "        error(data){__kestrin_log__(\"error\",JSON.stringify(data, null, 2))},\n"
         "        debug(data){__kestrin_log__(\"debug\",JSON.stringify(data, null, 2))},\n"
         "        warn(data){__kestrin_log__(\"warn\",JSON.stringify(data, null, 2))},\n"
         "        table(data){__kestrin_log__(\"table\",JSON.stringify(data, null, 2))},\n"
         "      });";
}

std::string_view silent_console_source() {
  return "var console = Object.freeze({log(...data){},info(...data){},error(...data){},debug(...data){},warn(...data){},"
         "table(...data){}});";
}

std::string escape_name(std::string_view name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\'':
        escaped += "\\'";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped.push_back(c);
    }
  }
  return escaped;
}

std::string wrapper_text(std::string_view script, std::string_view escaped_name) {
  std::string text;
  text.reserve(script.size() + escaped_name.size() + 128);
  text += "try{\n        ";
  text += script;
  text += ";\n        main(globalThis.__kestrin_config__,'";
  text += escaped_name;
  text += "')\n      } catch(err) {\n        `__error_flag__ ${err.toString()}`\n      }";
  return text;
}

}  // namespace profile_script
