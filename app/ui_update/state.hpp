#pragma once
// The lifecycle record of interface packages, kept in state.json of the updates directory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/expected.hpp"

namespace tidewell_app_lib::ui_update {

struct Installed {
  std::string version;
  uint64_t revision = 0;
  bool operator==(const Installed&) const = default;
};

inline constexpr const char* kInvalidState = "更新状态损坏，已恢复内置界面 / Invalid update state; using bundled UI";

struct Lifecycle {
  bool enabled = true;
  std::optional<Installed> active;
  std::optional<Installed> previous;
  std::optional<Installed> pending;
  bool trial = false;
  uint64_t highest_revision = 0;
  std::optional<std::string> rollback_reason;

  // Never fails: absent gives the default state, unreadable or invalid the default state with a reason.
  static Lifecycle load(const std::filesystem::path& dir);
  // Writes state.tmp, flushes it to the disk and renames it over state.json.
  platform::Expected<void, std::string> save(const std::filesystem::path& dir) const;
  std::optional<Installed> boot();
  platform::Expected<void, std::string> stage(const Installed& package);
  void rollback(std::string reason);

  std::string serialise() const;
  static std::optional<Lifecycle> parse(std::string_view text);
};

// Writes `data` to `temp` in the same directory, flushes it and renames it over `target`; the directory is flushed
// too, so that a power cut leaves either the old or the new file, never an empty one.
platform::Expected<void, std::string> durable_write(const std::filesystem::path& temp,
                                                    const std::filesystem::path& target, std::string_view data);

}  // namespace tidewell_app_lib::ui_update
