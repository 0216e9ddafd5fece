#pragma once
// A windowless desktop for command tests: a data directory of the test's choosing, and a record of the events
// that the commands emit.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/shell.hpp"

namespace test_support {

class DataShell : public tidewell_app_lib::Shell {
 public:
  explicit DataShell(std::filesystem::path data_dir = {}) : data_dir_(std::move(data_dir)) {}

  void emit(std::string_view event, const tidewell_app_lib::Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event);
    payloads_.push_back(payload.dump());
    arrived_.notify_all();
  }
  // The payload of the event of that name after `skip` earlier ones, as JSON text, once it has arrived.
  std::string wait_for(std::string_view event, size_t skip = 0) {
    std::unique_lock lock(mutex_);
    for (size_t seen = 0;; ++seen) {
      arrived_.wait(lock, [&] { return events_.size() > seen; });
      if (events_[seen] == event && skip-- == 0) return payloads_[seen];
    }
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void run_on_main(std::function<void()> work) override { work(); }
  std::filesystem::path app_data_dir() const override { return data_dir_; }
  std::shared_ptr<platform::secrets::Sealer> sealer() override { return nullptr; }
  bool has_main_window() override { return false; }
  tidewell_app_lib::ShellResult show_main() override { return {}; }
  tidewell_app_lib::ShellResult hide_main() override { return {}; }
  tidewell_app_lib::ShellResult minimize_main() override { return {}; }
  tidewell_app_lib::ShellResult reload_main() override { return {}; }
  tidewell_app_lib::ShellResult set_window_icon(bool) override { return {}; }
  bool has_tray() override { return false; }
  void request_restart() override {}
  void request_exit(int) override {}

 private:
  std::filesystem::path data_dir_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> payloads_;
  std::condition_variable arrived_;
};

}  // namespace test_support
