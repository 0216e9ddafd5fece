#pragma once
// The check and download of interface packages from the update service.
#include <optional>
#include <string>

#include "app/ui_update/runtime.hpp"
#include "ui-update/feed.hpp"

namespace tidewell_app_lib::ui_update {

struct CheckResult {
  std::string status;  // "current", "available", "unpublished" or "disabled"
  std::optional<quillmoor_ui_update::feed::Release> release;
  std::optional<quillmoor_ui_update::feed::SignedFeed> feed;
};
platform::json::Json to_json(const CheckResult& result);

// Where the update service lives: "https://" and its host, or empty when this build publishes no updates.
struct Service {
  std::string base_url;
  std::string public_key;
  std::string certificate_authority;  // tests only; see platform::http::ClientOptions
};
Service configured_service();

Checked<void> allowed_download(const std::string& url, const std::string& base_url);
Checked<CheckResult> check_ui_update(const Slot& slot, const Service& service);
Checked<Status> download_ui_update(const Slot& slot, const Service& service,
                                   const quillmoor_ui_update::feed::SignedFeed& feed);

}  // namespace tidewell_app_lib::ui_update
