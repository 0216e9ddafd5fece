/*
 * Drives the application's commands by name with JSON arguments and compares the replies, each an
 * object with either "ok" or "error". The fixture makes sure the official feed is in the store
 * before a test body starts, which the refusals about that feed depend on. One test builds a feed
 * and a folder and then runs a table of exact replies over them. Another follows a digest while
 * its feed is removed and the id passes to a new feed, and the last checks how a saved digest is
 * trimmed and dated and how a mark without an article is refused.
 */
#include <gtest/gtest.h>

#include "tests/support/command_test.hpp"

namespace {

using tidewell_app_lib::Json;

class LibraryCommands : public test_support::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // A fatal assertion inside the base SetUp only returns from that function, so without this
    // check the next line would use app even though the setup had failed.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app->store.ensure_official_feed());
  }
};

TEST_F(LibraryCommands, AnswerExactTextsAndKeys) {
  Json feed = call_json("add_feed", {{"url", " example.com/rss "}, {"parseMode", "web"}})["ok"];
  EXPECT_EQ(feed["url"], "https://example.com/rss");
  EXPECT_EQ(feed["parse_mode"], "web");
  // Takes the first feed listed as the official one, so it relies on that feed being listed ahead
  // of the one just added.
  int64_t system = call_json("list_feeds")["ok"][0]["id"];
  Json folder = call_json("create_folder", {{"name", " News "}})["ok"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : folder.items()) keys.push_back(k);
  // Compared as a vector, so the order of the keys counts as well as their names; a JSON type that
  // sorts its keys would fail here.
  EXPECT_EQ(keys, (std::vector<std::string>{"account_id", "id", "name", "created_at", "pinned", "kind"}));

  // The cases share one store and run in order. The folder "News" is a duplicate because " News "
  // was trimmed when it was created above. An unknown feed id is accepted by set_feed_interval
  // with a null result, while an unknown article id is an error for set_read and set_starred.
  struct Case {
    const char* name;
    Json args;
    Json reply;
  } cases[] = {
      {"add_feed", {{"url", "https://example.com/rss"}}, {{"error", "订阅源已存在: https://example.com/rss"}}},
      {"add_feed",
       {{"folderId", 1}},
       {{"error", "invalid args `url` for command `add_feed`: command add_feed missing required key url"}}},
      {"set_feed_parse_mode",
       {{"feedId", 1}, {"mode", "Web"}},
       {{"error", "解析模式无效: Web（支持 summary/fulltext/web）"}}},
      {"set_feed_pinned",
       {{"feedId", system}, {"pinned", false}},
       {{"error", "官方公告订阅源不可删除、取消置顶或移动"}}},
      {"remove_feed", {{"feedId", system}}, {{"error", "官方公告订阅源不可删除、取消置顶或移动"}}},
      {"create_folder", {{"name", "News"}}, {{"error", "文件夹已存在: News"}}},
      {"save_digest",
       {{"rangeHours", 24}, {"content", " \n\t "}, {"keepForever", false}},
       {{"error", "摘要内容为空，不保存"}}},
      {"update_mark",
       {{"id", 9}, {"color", "bad"}, {"style", "x"}, {"note", ""}},
       {{"error", "记录不存在: 标记不存在"}}},
      {"add_rule",
       {{"field", "title"}, {"matchType", "regex"}, {"pattern", "(a"}, {"action", "star"}, {"priority", 1}},
       {{"error", "规则无效: 匹配表达式无效: (a"}}},
      {"set_rule_enabled",
       {{"ruleId", 1}, {"enabled", 1}},
       {{"error",
         "invalid args `enabled` for command `set_rule_enabled`: invalid type: integer `1`, expected a boolean"}}},
      {"set_feed_interval", {{"feedId", 999}, {"secs", -5}}, {{"ok", nullptr}}},
      {"get_image_preview_default", Json::object(), {{"ok", "header"}}},
      {"count_scope_unread", {{"scope", Json::object()}}, {{"ok", 0}}},
      {"mark_scope_read", {{"scope", Json::object()}}, {{"ok", 0}}},
      {"search_articles", {{"query", "   "}, {"scope", Json::object()}}, {{"ok", Json::array()}}},
      {"list_marks", {{"articleId", 5}}, {{"ok", Json::array()}}},
      {"set_digest_keep", {{"id", 5}, {"keep", true}}, {{"ok", nullptr}}},
      // A star or read mark on an article that is gone (its feed was removed) is stored nowhere: no success.
      {"set_read", {{"articleId", 999}, {"read", true}}, {{"error", "文章不存在: 999"}}},
      {"set_starred", {{"articleId", 999}, {"starred", true}}, {{"error", "文章不存在: 999"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call_json(c.name, c.args), c.reply) << c.name << " " << c.args.dump();
}

// A digest is written over a while; the feed it began with may be removed meanwhile and its id given to a new feed.
TEST_F(LibraryCommands, ADigestIsSavedOnlyUnderTheFeedItWasWrittenAbout) {
  // Sends the address and creation time only when the feed object has a url, so one helper covers
  // both the caller that identifies the feed fully and the one that knows just its id.
  auto save = [&](const Json& feed) {
    Json args = {{"feedId", feed["id"]}, {"rangeHours", 24}, {"content", "brief"}, {"keepForever", false}};
    if (feed.contains("url")) {
      args["feedUrl"] = feed["url"];
      args["feedCreatedAt"] = feed["created_at"];
    }
    return call_json("save_digest", args);
  };
  auto saved = [&] { return call_json("list_digests")["ok"].size(); };

  Json first = call_json("add_feed", {{"url", "https://first.example/rss"}})["ok"];
  EXPECT_EQ(save(first)["ok"]["feed_id"], first["id"]);

  ASSERT_EQ(call_json("remove_feed", {{"feedId", first["id"]}})["ok"], nullptr);
  // At this point no feed has the id, so the lookup by id alone is enough to refuse.
  EXPECT_EQ(save(first), Json({{"error", "订阅源不存在"}}));
  Json second = call_json("add_feed", {{"url", "https://second.example/rss"}})["ok"];
  // The rest of the test rests on the id being reused. With a different id, the next refusal would
  // only repeat the missing feed case and prove nothing about the address and creation time.
  ASSERT_EQ(second["id"], first["id"]);
  // Counted afresh here, so the checks below hold whether or not removing the feed also removed
  // its first digest.
  auto before = saved();
  EXPECT_EQ(save(first), Json({{"error", "订阅源不存在"}}));
  EXPECT_EQ(saved(), before);

  // The new feed's own digest, and a caller that names the feed by its id alone, are saved under it.
  EXPECT_EQ(save(second)["ok"]["feed_id"], second["id"]);
  EXPECT_EQ(save(Json({{"id", second["id"]}}))["ok"]["feed_id"], second["id"]);
  EXPECT_EQ(saved(), before + 2);
}

TEST_F(LibraryCommands, DigestsAndMarksRoundTrip) {
  Json digest = call_json(
      "save_digest", {{"feedId", nullptr}, {"rangeHours", 72}, {"content", "  word \n"}, {"keepForever", false}})["ok"];
  EXPECT_EQ(digest["content"], "word");
  // 259200 seconds is 72 hours, the time a digest that is not kept forever has left when it is
  // created.
  EXPECT_EQ(digest["expires_at"].get<int64_t>(), digest["created_at"].get<int64_t>() + 259200);
  EXPECT_EQ(call_json("list_digests")["ok"].size(), 1u);
  std::string note;
  // Builds 2500 characters of three UTF-8 bytes each, 7500 bytes in all. The refusal below is a
  // database error, so a note of this length is not what gets the mark turned down.
  for (int i = 0; i < 2500; ++i) note += "注";
  Json mark = call_json("add_mark", {{"mark",
                                      {{"article_id", 1},
                                       {"kind", "note"},
                                       {"color", "#ABCDEF12"},
                                       {"style", "wavy"},
                                       {"note", note},
                                       {"start_path", "0"},
                                       {"start_offset", 0},
                                       {"end_path", "0"},
                                       {"end_offset", 1}}}});
  // No article 1 exists: the reference refuses the mark.
  EXPECT_EQ(mark["error"].get<std::string>().rfind("数据库错误: ", 0), 0u);
}

}  // namespace
