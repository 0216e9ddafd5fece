#include "app/commands/table.hpp"

#include <algorithm>

#include "app/turns.hpp"

namespace tidewell_app_lib {
namespace {

// A body that throws (out of memory, a library's own exception) still answers its call.
template <class Run>
Reply guarded(Run run) {
  try {
    return run();
  } catch (const std::exception& e) {
    return platform::unexpected(std::string(e.what()));
  }
}

}  // namespace

void CommandTable::insert(std::string name, bool sync, Prepare prepare, Turns& (*line)(AppState&)) {
  commands_[std::move(name)] = Entry{sync, std::move(prepare), line};
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : commands_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

bool CommandTable::invoke(const std::string& name, Json args, Invocation call) const {
  auto found = commands_.find(name);
  if (found == commands_.end()) return false;
  const Entry& entry = found->second;
  auto run = [prepare = &entry.prepare](const Json& args, const Invocation& call) {
    return guarded([&]() -> Reply {
      auto body = (*prepare)(args, call);
      if (!body) return platform::unexpected(body.error());
      return (*body)();
    });
  };
  if (entry.sync) {
    call.reply(run(args, call));
    return true;
  }
  if (!entry.line) {
    // Decoding and the body run together in the task, so a slow decode never holds the main thread.
    auto reply = call.reply;
    try {
      platform::tasks::spawn(
          [run, args = std::move(args), call = std::move(call)]() mutable { call.reply(run(args, call)); });
    } catch (const std::exception& e) {
      // The task, and the call it held, are gone without running: this call alone fails, with the system's reason.
      reply(platform::unexpected(std::string(e.what())));
    }
    return true;
  }
  // Read at once, on the caller's thread, so that the line keeps the order in which the calls arrived; these
  // arguments are a few short texts.
  auto body = guarded([&]() -> Reply {
    auto prepared = entry.prepare(args, call);
    if (!prepared) return platform::unexpected(prepared.error());
    entry.line(*call.state).post([body = std::move(*prepared), call]() mutable {
      call.reply(guarded([&] { return body(); }));
    });
    return Json(nullptr);
  });
  if (!body) call.reply(std::move(body));
  return true;
}

}  // namespace tidewell_app_lib
