// Remote sync accounts: connect, list, remove, sync, and subscriptions at the
// service.
#include "app/app_state.hpp"
#include "app/commands/areas.hpp"
#include "app/shell.hpp"
#include "core/accounts/engine.hpp"

namespace tidewell_app_lib {

namespace accounts = tidewell_core::accounts;

// The event carries null: it says only that something changed, not what, so a listener has to call
// list_accounts again for the new state.
void accounts_changed(Shell &shell) { shell.emit("accounts-changed", nullptr); }

void register_account_commands(CommandTable &commands) {
  commands.add("list_accounts", {}, [](AppState &app) { return app.store.list_accounts(); });
  commands.add("connect_account", {"input", "id"},
               [](AppState &app, Shell &shell, accounts::AccountInput input, std::optional<int64_t> id) {
                 // The event follows only a connect that worked. On failure `saved` goes back as
                 // the error and the page hears nothing, since the list is as it was shown.
                 auto saved = accounts::connect_account(app.store, std::move(input), id);
                 if (saved) accounts_changed(shell);
                 return saved;
               });
  commands.add("remove_account", {"id"}, [](AppState &app, Shell &shell, int64_t id) {
    auto done = app.store.delete_account(id);
    if (done) accounts_changed(shell);
    return done;
  });
  commands.add("unsubscribe_account", {"id", "feedId"}, [](AppState &app, Shell &shell, int64_t id, int64_t feed_id) {
    auto done = accounts::unsubscribe_account(app.store, id, feed_id);
    if (done) accounts_changed(shell);
    return done;
  });
  // Both tell the page after every attempt, so that a failure shows on the
  // account at once.
  commands.add("sync_account", {"id"}, [](AppState &app, Shell &shell, int64_t id) {
    // The report is kept in a variable so that the event can go out before it is returned, whether
    // it holds a result or an error. Returning the call directly would leave no place to emit.
    auto report = accounts::sync_account(app.store, id);
    accounts_changed(shell);
    return report;
  });
  commands.add("subscribe_account", {"id", "url"}, [](AppState &app, Shell &shell, int64_t id, std::string url) {
    auto done = accounts::subscribe_account(app.store, id, url);
    accounts_changed(shell);
    return done;
  });
}

}  // namespace tidewell_app_lib
