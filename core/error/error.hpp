#pragma once
// The one failure type of the core library. Its display text is the final, user-facing message.
#include <cstdint>
#include <string>

#include "platform/expected.hpp"

namespace tidewell_core::error {

enum class Kind {
  Db,
  Migrate,
  Net,
  HttpStatus,
  FeedParse,
  Io,
  Url,
  FeedExists,
  FolderExists,
  InvalidFolder,
  Json,
  NotFound,
  InvalidRule,
  InvalidParseMode,
  Fulltext,
  InvalidExportFormat,
  Zip,
  InvalidBackup,
  Ai,
  Wemp,
  Ebook,
  InvalidMark,
  Account,
  SystemFeed,
};

class Error {
 public:
  Error() = default;
  Error(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  // Library failures keep the library's own message; text variants carry what the check composed.
  static Error db(std::string m) { return {Kind::Db, std::move(m)}; }
  static Error migrate(std::string m) { return {Kind::Migrate, std::move(m)}; }
  static Error net(std::string m) { return {Kind::Net, std::move(m)}; }
  static Error http_status(uint16_t status);
  static Error feed_parse(std::string m) { return {Kind::FeedParse, std::move(m)}; }
  static Error io(std::string m) { return {Kind::Io, std::move(m)}; }
  static Error url(std::string m) { return {Kind::Url, std::move(m)}; }
  static Error feed_exists(std::string m) { return {Kind::FeedExists, std::move(m)}; }
  static Error folder_exists(std::string m) { return {Kind::FolderExists, std::move(m)}; }
  static Error invalid_folder(std::string m) { return {Kind::InvalidFolder, std::move(m)}; }
  static Error json(std::string m) { return {Kind::Json, std::move(m)}; }
  static Error not_found(std::string m) { return {Kind::NotFound, std::move(m)}; }
  static Error invalid_rule(std::string m) { return {Kind::InvalidRule, std::move(m)}; }
  static Error invalid_parse_mode(std::string m) { return {Kind::InvalidParseMode, std::move(m)}; }
  static Error fulltext(std::string m) { return {Kind::Fulltext, std::move(m)}; }
  static Error invalid_export_format(std::string m) { return {Kind::InvalidExportFormat, std::move(m)}; }
  static Error zip(std::string m) { return {Kind::Zip, std::move(m)}; }
  static Error invalid_backup(std::string m) { return {Kind::InvalidBackup, std::move(m)}; }
  static Error ai(std::string m) { return {Kind::Ai, std::move(m)}; }
  static Error wemp(std::string m) { return {Kind::Wemp, std::move(m)}; }
  static Error ebook(std::string m) { return {Kind::Ebook, std::move(m)}; }
  static Error invalid_mark(std::string m) { return {Kind::InvalidMark, std::move(m)}; }
  static Error account(std::string m) { return {Kind::Account, std::move(m)}; }
  static Error system_feed() { return {Kind::SystemFeed, {}}; }

  Kind kind() const { return kind_; }
  // The payload: the library's message or the composed text; for HttpStatus the number in decimal.
  const std::string& detail() const { return detail_; }
  uint16_t status() const { return status_; }

  std::string display() const;
  // Variant name and payload, for start-up failure messages only.
  std::string debug() const;

 private:
  Kind kind_ = Kind::Db;
  std::string detail_;
  uint16_t status_ = 0;
};

// The reply text of a failed command.
std::string to_err(Error error);

// Unix seconds of the wall clock; 0 before the epoch.
int64_t now_ts();

}  // namespace tidewell_core::error

namespace tidewell_core {
using error::Error;
using error::now_ts;
using error::to_err;
template <class T>
using Result = platform::Expected<T, Error>;
}  // namespace tidewell_core
