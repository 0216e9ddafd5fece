/*
 * Pins the user-facing text and the debug form of each listed Error as exact strings, and checks
 * that to_err returns the same text as display.
 */
#include "core/error/error.hpp"

#include <gtest/gtest.h>

using tidewell_core::Error;

TEST(Error, DisplayTextsAreTheFinalMessages) {
  struct Case {
    Error error;
    const char* display;
    const char* debug;
  };
  // Display passes its argument through raw, even the invalid byte 0xFF. Debug quotes and escapes
  // it, turning that byte into U+FFFD, except for Db, whose message appears without quotes.
  const Case cases[] = {
      {Error::http_status(404), "HTTP 状态异常: 404", "HttpStatus(404)"},
      {Error::invalid_parse_mode("full"), "解析模式无效: full（支持 summary/fulltext/web）",
       "InvalidParseMode(\"full\")"},
      {Error::invalid_export_format("pdf"), "导出格式无效: pdf（支持 md/html）", "InvalidExportFormat(\"pdf\")"},
      {Error::system_feed(), "官方公告订阅源不可删除、取消置顶或移动", "SystemFeed"},
      {Error::not_found(""), "记录不存在: ", "NotFound(\"\")"},
      {Error::db("disk I/O error"), "数据库错误: disk I/O error", "Db(disk I/O error)"},
      {Error::account("a \"b\""), "RSS 账户错误: a \"b\"", "Account(\"a \\\"b\\\"\")"},
      {Error::ebook("\t\x01\xff"), "电子书导入失败: \t\x01\xff", "Ebook(\"\\t\\u0001\xEF\xBF\xBD\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(tidewell_core::to_err(c.error), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}
