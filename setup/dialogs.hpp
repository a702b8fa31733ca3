#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/dialogs.hpp"

// The setup's only ways to talk to the user: message boxes and, during the
// long steps, a one-line status popup shown only when a step takes longer
// than 450 ms.
//   StopStatus stop = setup::status("正在获取免费节点，请稍候…");
//   ...;  stop();  // also safe to call again
namespace setup {

inline constexpr std::string_view kCaption = "Quenor  ·  Windows x64 安装程序";

// The box styles of the sequence.
inline constexpr std::uint32_t kConsentStyle = 0x144;
inline constexpr std::uint32_t kInformationStyle = 0x40;
inline constexpr std::uint32_t kWarningStyle = 0x30;
inline constexpr std::uint32_t kErrorStyle = 0x10;

// Shows a box with the setup caption; returns the pressed button's id.
int ownedDialog(platform::WindowId owner, const std::string& text, std::uint32_t style);

// Stops its popup and returns once the popup's task has ended; every call
// after the first returns at once.
using StopStatus = std::function<void()>;
StopStatus status(std::string text);

}  // namespace setup
