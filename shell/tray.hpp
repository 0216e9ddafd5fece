#pragma once
#include <string>

#include "platform/expected.hpp"
#include "shell/desktop.hpp"

namespace quillmoor_shell {

// The tray icon with its two-item menu. Fails when no tray host watches the bus or the indicator library is
// missing.
platform::Expected<void, std::string> setup_tray(DesktopShell& shell);

}  // namespace quillmoor_shell
