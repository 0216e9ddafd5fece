#pragma once
// The runtime log (logs/linux-runtime.log), the renderer crash handling and the display-refresh switch.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace quillmoor_shell {

class RuntimeLog {
 public:
  explicit RuntimeLog(std::filesystem::path file) : file_(std::move(file)), lock_(std::make_shared<std::mutex>()) {}
  // Copies the message to standard error and appends "SECONDS pid=PID MESSAGE" to the log. Never fails.
  void record(const std::string& message) const;

 private:
  std::filesystem::path file_;
  std::shared_ptr<std::mutex> lock_;
};

// Sets the log aside when it is over 512 KiB, records the start, hooks termination and configures `view`.
void install_diagnostics(const std::filesystem::path& data_dir, const std::string& version, WebKitWebView* view,
                         const std::string& label);

}  // namespace quillmoor_shell
