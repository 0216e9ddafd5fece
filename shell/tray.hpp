#pragma once
#include <string>

#include "platform/expected.hpp"
#include "shell/desktop.hpp"

namespace quillmoor_shell {

// The tray icon with its two-item menu: a left click shows the window, the tooltip reads "Quillmoor". Fails when
// no tray host watches the session bus.
platform::Expected<void, std::string> setup_tray(DesktopShell& shell);

}  // namespace quillmoor_shell
