#pragma once

#include <string>
#include <vector>

namespace platform {

// The user's preferred interface languages, most preferred first, in
// language-name form (en-US). Empty when the system names none. Here they
// come from LANGUAGE, then LC_ALL, LC_MESSAGES and LANG, as gettext reads
// them; the C and POSIX locales name no language.
std::vector<std::string> preferred_ui_languages();

}  // namespace platform
