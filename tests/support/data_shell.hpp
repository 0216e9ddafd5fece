#pragma once
// A windowless desktop for command tests: a data directory of the test's choosing, and a record of the events
// that the commands emit.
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

  void emit(std::string_view event, const tidewell_app_lib::Json&) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event);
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
};

}  // namespace test_support
