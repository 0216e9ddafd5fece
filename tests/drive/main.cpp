// The test driver: the real set-up, dispatcher and scheme handlers behind a shell without a window.
// Reads one JSON object per line, runs calls concurrently, writes one flushed JSON object per line.
//   > {"id":1,"command":"list_feeds","args":{}}     < {"id":1,"ok":[...]} or {"id":1,"error":"text"}
//   > {"id":3,"uri":"ebook://localhost/..."}        < {"id":3,"ok":{"status":200,"headers":{},"body_base64":""}}
//   A "uri" line may carry "headers", an object of the request's headers ({"Origin":"null"}).
// Streaming calls send {"id":N,"channel":message}; events arrive as {"event":name,"payload":value}.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "app/schemes.hpp"
#include "app/setup.hpp"
#include "app/shell.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/secrets/secrets.hpp"
#include "platform/tasks/pool.hpp"

namespace {

using tidewell_app_lib::Json;
using tidewell_app_lib::ShellResult;

// Guards stdout, which replies, channel messages and events share from several threads.
std::mutex output_mutex;

// The line is built before the lock is taken, and written and flushed under it, so lines never mix
// and the reader gets each one at once.
void write_line(const Json& message) {
  std::string line = platform::json::dump(message) + "\n";
  std::lock_guard lock(output_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Stands in for the window: events go to stdout, window operations fail with a fixed error, and
// the data folder is the one given on the command line.
class HeadlessShell : public tidewell_app_lib::Shell {
 public:
  explicit HeadlessShell(std::filesystem::path dir)
      : dir_(std::move(dir)), sealer_(platform::secrets::file_sealer(dir_ / ".sealing-key")) {}

  void emit(std::string_view event, const Json& payload) override {
    write_line(Json{{"event", std::string(event)}, {"payload", payload}});
  }
  // The main thread is busy reading input and runs no event loop, so the work goes to the task
  // pool. It must not count on running on the main thread.
  void run_on_main(std::function<void()> work) override { platform::tasks::spawn(std::move(work)); }
  std::filesystem::path app_data_dir() const override { return dir_; }
  std::shared_ptr<platform::secrets::Sealer> sealer() override { return sealer_; }

  bool has_main_window() override { return false; }
  ShellResult show_main() override { return none(); }
  ShellResult hide_main() override { return none(); }
  ShellResult minimize_main() override { return none(); }
  ShellResult reload_main() override { return none(); }
  ShellResult set_window_icon(bool) override { return none(); }
  bool has_tray() override { return false; }
  // Restart and exit requests are ignored; the driver runs until its input ends.
  void request_restart() override {}
  void request_exit(int) override {}

 private:
  static ShellResult none() { return platform::unexpected(std::string("Main window is unavailable")); }
  // Must stay declared before sealer_, whose initialiser reads it.
  std::filesystem::path dir_;
  std::shared_ptr<platform::secrets::Sealer> sealer_;
};

// Counts calls under way, so that the end of input waits for their answers.
class Outstanding {
 public:
  // Call this before handing the work over; a reply may come from another thread before the
  // handing-over returns.
  void begin() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) done_.notify_all();
  }
  // Returns at once when nothing is under way, since the condition is tested before sleeping.
  void wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int count_ = 0;
};

}  // namespace

// Exits with 2 for a wrong number of arguments, 1 when the set-up fails and 0 at the end of input.
// A bad line is answered with an error and does not stop the loop.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: drive DATA_DIR\n");
    return 2;
  }
  HeadlessShell shell(argv[1]);
  auto app = tidewell_app_lib::set_up(shell);
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().message.c_str());
    return 1;
  }
  // The reply callbacks hold this by reference, so main must not leave its scope before wait()
  // returns.
  Outstanding outstanding;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    auto message = platform::json::parse_keeping_repeats(line);
    if (!message || !message->is_object() || !message->contains("id")) {
      // There is no id to answer to, so the error goes out without one.
      write_line(Json{{"error", "each line must be a JSON object with an id"}});
      continue;
    }
    // Copied into the callbacks, which may run after this turn of the loop has destroyed the
    // message.
    Json id = (*message)["id"];
    outstanding.begin();
    if (message->contains("uri")) {
      std::string uri = (*message)["uri"].is_string() ? (*message)["uri"].get<std::string>() : "";
      std::string scheme = uri.substr(0, uri.find(':'));
      tidewell_app_lib::SchemeHeaders request_headers;
      if (auto given = message->find("headers"); given != message->end() && given->is_object())
        for (const auto& [name, value] : given->items())
          if (value.is_string()) request_headers.emplace_back(name, value.get<std::string>());
      tidewell_app_lib::serve_scheme(shell, scheme, uri, request_headers,
                                     [id, &outstanding](tidewell_app_lib::SchemeResponse r) {
                                       Json headers = Json::object();
                                       // A header name that occurs twice keeps its last value, as
                                       // a JSON object holds one per name.
                                       for (const auto& [name, value] : r.headers) headers[name] = value;
                                       // The body goes out as base64 because a JSON string cannot
                                       // hold arbitrary bytes.
                                       write_line(Json{{"id", id},
                                                       {"ok",
                                                        {{"status", r.status},
                                                         {"headers", headers},
                                                         {"body_base64", platform::crypto::base64_encode(r.body)}}}});
                                       // Comes after the write, so the end of input cannot cut off
                                       // this answer.
                                       outstanding.end();
                                     });
      continue;
    }
    // A missing or non-string command becomes an empty name and takes the same lookup as any
    // other.
    std::string command = (*message)["command"].is_string() ? (*message)["command"].get<std::string>() : "";
    Json args = message->contains("args") ? (*message)["args"] : Json::object();
    tidewell_app_lib::Invocation call;
    call.state = (*app)->state.get();
    call.shell = &shell;
    // May be used many times during a call; only the reply ends it.
    call.channel = [id](const Json& m) { write_line(Json{{"id", id}, {"channel", m}}); };
    call.reply = [id, &outstanding](tidewell_app_lib::Reply reply) {
      if (reply)
        write_line(Json{{"id", id}, {"ok", *reply}});
      else
        write_line(Json{{"id", id}, {"error", reply.error()}});
      outstanding.end();
    };
    // The call is moved away below, so a copy is kept to answer an unknown command and to balance
    // begin().
    auto reply = call.reply;
    if (!(*app)->commands.invoke(command, std::move(args), std::move(call)))
      reply(platform::unexpected("Command " + command + " not found"));
  }
  outstanding.wait();
  std::fflush(stdout);
  // Leaves without running destructors, so background work still going is not waited for. _Exit
  // need not flush stdio, hence the flush before it.
  std::_Exit(0);
}
