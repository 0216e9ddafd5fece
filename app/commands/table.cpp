#include "app/commands/table.hpp"

#include <algorithm>

namespace tidewell_app_lib {
namespace {

// A body that throws (out of memory, a library's own exception) still answers its call.
Reply guarded(const std::function<Reply(const Json&, Invocation&)>& run, const Json& args, Invocation& call) {
  try {
    return run(args, call);
  } catch (const std::exception& e) {
    return platform::unexpected(std::string(e.what()));
  }
}

}  // namespace

void CommandTable::insert(std::string name, bool sync, std::function<Reply(const Json&, Invocation&)> run) {
  commands_[std::move(name)] = Entry{sync, std::move(run)};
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
  if (entry.sync) {
    call.reply(guarded(entry.run, args, call));
    return true;
  }
  // Decoding and the body run together in the task, so a slow decode never holds the main thread.
  platform::tasks::spawn([run = &entry.run, args = std::move(args), call = std::move(call)]() mutable {
    call.reply(guarded(*run, args, call));
  });
  return true;
}

}  // namespace tidewell_app_lib
