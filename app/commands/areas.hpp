#pragma once
// Each area registers its commands; `register_commands` calls them all.
#include <string>

#include "app/commands/table.hpp"

namespace tidewell_app_lib {

void register_shell_commands(CommandTable& commands);
void register_privacy_commands(CommandTable& commands);
void register_ai_commands(CommandTable& commands);
void register_feed_commands(CommandTable& commands);
void register_library_commands(CommandTable& commands);
void register_update_commands(CommandTable& commands);
void register_account_commands(CommandTable& commands);

class Shell;
// Tells the page that accounts or their feeds changed.
void accounts_changed(Shell& shell);

// The allow-list check of the generic settings commands: accepts a key or answers the refusal text.
platform::Expected<void, std::string> allowed_setting(const std::string& key);

}  // namespace tidewell_app_lib
