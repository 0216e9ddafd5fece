#pragma once
// Each area registers its commands; `register_commands` calls them all.
#include <string>

#include "app/commands/table.hpp"
#include "core/wemp/client.hpp"

namespace tidewell_app_lib {

void register_shell_commands(CommandTable& commands);
void register_privacy_commands(CommandTable& commands);
void register_backup_commands(CommandTable& commands);
void register_ai_commands(CommandTable& commands);
void register_wemp_commands(CommandTable& commands);

// The slot's client for `base`, rebuilt (token dropped) when `base` differs in any byte from the text it was
// built for. Call only inside a turn of `app.wemp.turns`.
tidewell_core::wemp::WempClient& wemp_client(AppState& app, const std::string& base);
void register_feed_commands(CommandTable& commands);
void register_library_commands(CommandTable& commands);
void register_update_commands(CommandTable& commands);
void register_account_commands(CommandTable& commands);
void register_book_commands(CommandTable& commands);

class Shell;
// Tells the page that accounts or their feeds changed.
void accounts_changed(Shell& shell);

// The allow-list check of the generic settings commands: accepts a key or answers the refusal text.
platform::Expected<void, std::string> allowed_setting(const std::string& key);

// The check every export makes of the path it is given: a path of white space alone (Unicode white space
// included) would name a file of blanks in whatever folder the program runs in, so it is refused.
platform::Expected<void, std::string> export_path_given(const std::string& path);

}  // namespace tidewell_app_lib
