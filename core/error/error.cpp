/*
 * Builds an error's two texts from one table indexed by kind: display() puts the payload between a
 * prefix and a suffix, and debug() puts it in parentheses after the variant name. A kind's wording
 * therefore changes in one place, info(), while is_text_payload() decides only how debug() writes
 * the payload.
 */
#include "core/error/error.hpp"

#include <fmt/format.h>

#include <chrono>

#include "platform/json/json.hpp"

namespace tidewell_core::error {
namespace {

struct Info {
  const char* name;
  const char* prefix;  // display text before the payload
  const char* suffix;  // display text after it
};

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new kind without a row.
Info info(Kind kind) {
  switch (kind) {
    case Kind::Db:
      return {"Db", "数据库错误: ", ""};
    case Kind::Migrate:
      return {"Migrate", "数据库迁移失败: ", ""};
    case Kind::Net:
      return {"Net", "网络请求失败: ", ""};
    case Kind::HttpStatus:
      return {"HttpStatus", "HTTP 状态异常: ", ""};
    case Kind::FeedParse:
      return {"FeedParse", "Feed 解析失败: ", ""};
    case Kind::Io:
      return {"Io", "IO 错误: ", ""};
    case Kind::Url:
      return {"Url", "URL 非法: ", ""};
    case Kind::FeedExists:
      return {"FeedExists", "订阅源已存在: ", ""};
    case Kind::FolderExists:
      return {"FolderExists", "文件夹已存在: ", ""};
    case Kind::InvalidFolder:
      return {"InvalidFolder", "文件夹名无效: ", ""};
    case Kind::Json:
      return {"Json", "JSON 序列化失败: ", ""};
    case Kind::NotFound:
      return {"NotFound", "记录不存在: ", ""};
    case Kind::InvalidRule:
      return {"InvalidRule", "规则无效: ", ""};
    case Kind::InvalidParseMode:
      // One of the rows with a suffix: the payload "x" displays as "解析模式无效: x（支持
      // summary/fulltext/web）".
      return {"InvalidParseMode", "解析模式无效: ", "（支持 summary/fulltext/web）"};
    case Kind::Fulltext:
      return {"Fulltext", "全文提取失败: ", ""};
    case Kind::InvalidExportFormat:
      return {"InvalidExportFormat", "导出格式无效: ", "（支持 md/html）"};
    case Kind::Zip:
      return {"Zip", "导出打包失败: ", ""};
    case Kind::InvalidBackup:
      return {"InvalidBackup", "备份文件无效: ", ""};
    case Kind::Ai:
      return {"Ai", "AI 调用失败: ", ""};
    case Kind::Wemp:
      return {"Wemp", "微信订阅服务错误: ", ""};
    case Kind::Ebook:
      return {"Ebook", "电子书导入失败: ", ""};
    case Kind::InvalidMark:
      return {"InvalidMark", "标记无效: ", ""};
    case Kind::Account:
      return {"Account", "RSS 账户错误: ", ""};
    case Kind::SystemFeed:
      // The prefix is the entire message here; display() and debug() both return before they reach
      // the payload.
      return {"SystemFeed", "官方公告订阅源不可删除、取消置顶或移动", ""};
  }
  // Reached only by a value without a case above; display() then shows the bare payload.
  return {"Db", "", ""};
}

// True for kinds whose payload debug() shows as a quoted string. A kind not listed falls to the
// default and is shown bare, as in HttpStatus(404).
bool is_text_payload(Kind kind) {
  switch (kind) {
    case Kind::FeedExists:
    case Kind::FolderExists:
    case Kind::InvalidFolder:
    case Kind::NotFound:
    case Kind::InvalidRule:
    case Kind::InvalidParseMode:
    case Kind::Fulltext:
    case Kind::InvalidExportFormat:
    case Kind::InvalidBackup:
    case Kind::Ai:
    case Kind::Wemp:
    case Kind::Ebook:
    case Kind::InvalidMark:
    case Kind::Account:
      return true;
    default:
      return false;
  }
}

// JSON quoting adds the surrounding quotes and escapes inner ones and line breaks, so a payload
// stays on one line.
std::string quoted(const std::string& text) { return platform::json::dump(platform::json::Json(text)); }

}  // namespace

// Keeps the number twice, 404 as the detail "404" and as status(). The other factories leave
// status() at 0.
Error Error::http_status(uint16_t status) {
  Error error(Kind::HttpStatus, std::to_string(status));
  error.status_ = status;
  return error;
}

std::string Error::display() const {
  Info i = info(kind_);
  if (kind_ == Kind::SystemFeed) return i.prefix;
  return fmt::format("{}{}{}", i.prefix, detail_, i.suffix);
}

std::string Error::debug() const {
  Info i = info(kind_);
  if (kind_ == Kind::SystemFeed) return i.name;
  return fmt::format("{}({})", i.name, is_text_payload(kind_) ? quoted(detail_) : detail_);
}

std::string to_err(Error error) { return error.display(); }

int64_t now_ts() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // The clock's count may be negative when it is set before 1970; callers get 0 instead.
  return seconds < 0 ? 0 : seconds;
}

}  // namespace tidewell_core::error
