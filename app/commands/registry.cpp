#include "app/commands/areas.hpp"
#include "app/setup.hpp"

namespace tidewell_app_lib {

void register_commands(CommandTable& commands) {
  register_shell_commands(commands);
  register_privacy_commands(commands);
  register_backup_commands(commands);
  register_ai_commands(commands);
  register_wemp_commands(commands);
  register_feed_commands(commands);
  register_library_commands(commands);
  register_update_commands(commands);
  register_account_commands(commands);
  register_book_commands(commands);
}

}  // namespace tidewell_app_lib
