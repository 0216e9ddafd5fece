/*
 * Checks how the store lists, counts and changes feeds, articles, folders, digests and tags. The
 * tests make their rows with feed and article, and where needed set columns such as pinned or
 * account_id by plain SQL before calling the store. Outcomes are read from the store's return
 * values or, for columns and queue rows, through scalar. Each test gets its own database, so ids
 * and counts start afresh.
 */
#include <gtest/gtest.h>

#include "tests/core/store/library_fixture.hpp"

namespace library_test {
namespace {

using tidewell_core::models::ArticleScope;
using Library = LibraryStore;

std::vector<int64_t> ids(const std::vector<tidewell_core::models::ArticleListItem>& rows) {
  std::vector<int64_t> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

TEST_F(Library, ListOrdersPinnedThenNewestWithUndatedLastAndKeepsBooksApart) {
  int64_t f = feed("https://a.example/feed"), book = feed("ebook://shelf/1");
  int64_t old = article(f, "old", "", 100), young = article(f, "young", "", 300), undated = article(f, "u", "", {});
  int64_t pinned = article(f, "pinned", "", 50);
  article(book, "chapter", "", 999);
  ASSERT_TRUE(db->execute("UPDATE articles SET pinned = 1 WHERE id = ?", pinned));
  ArticleScope all, asc, in_book;
  asc.sort_asc = true;
  in_book.feed_id = book;
  // The pinned article leads although 50 is the earliest date; then come 300 and 100, and the
  // undated one closes the list. Ascending order swaps only 300 and 100.
  EXPECT_EQ(ids(*store->list_articles(all, 100, 0)), (std::vector<int64_t>{pinned, young, old, undated}));
  EXPECT_EQ(ids(*store->list_articles(asc, 100, 0)), (std::vector<int64_t>{pinned, old, young, undated}));
  EXPECT_EQ(ids(*store->list_articles(all, 2, 1)), (std::vector<int64_t>{young, old}));
  // A negative limit and offset are accepted and yield all four articles; an offset of -5 skips
  // nothing.
  EXPECT_EQ(store->list_articles(all, -1, -5)->size(), 4u);
  EXPECT_EQ(store->list_articles(in_book, 100, 0)->size(), 1u);
  // Four, not five: a scope that names no feed leaves the unread chapter out of the count.
  EXPECT_EQ(*store->count_scope_unread(all), 4);
}

TEST_F(Library, FeedListLeadsWithSystemThenPinnedInEveryModeAndDirection) {
  auto announcements = store->ensure_official_feed();
  ASSERT_TRUE(announcements);
  int64_t official = announcements->id;
  // The ids rise in the order b, a, c, p, which the "added" cases below expect and which settles
  // ties.
  int64_t b = feed("https://b.example/"), a = feed("https://a.example/"), c = feed("https://c.example/");
  int64_t p = feed("https://p.example/");
  ASSERT_TRUE(db->execute("UPDATE feeds SET title = 'beta' WHERE id = ?", b));
  ASSERT_TRUE(db->execute("UPDATE feeds SET title = 'Alpha' WHERE id = ?", a));
  ASSERT_TRUE(db->execute("UPDATE feeds SET title = 'gamma' WHERE id = ?", c));
  ASSERT_TRUE(store->set_feed_pinned(p, true));
  // The announcements feed uses up position 0 without taking it; b and c share 5 and fall back to ascending id.
  ASSERT_TRUE(store->set_feed_order({official, a, b, c}));
  ASSERT_TRUE(db->execute("UPDATE feeds SET sort_order = 5 WHERE id IN (?, ?)", b, c));
  // Custom ascending puts a, at position 1, before b and c at 5. Descending puts the tied pair
  // first, yet still b before c, since the tie-break does not turn round with the direction. The
  // capitalised "Custom" and "DESC" do not act as their lowercase forms, which would give b, c, a.
  struct Case {
    std::string mode, dir;
    std::vector<int64_t> order;
  } cases[] = {
      {"alpha", "asc", {official, p, a, b, c}},   {"alpha", "desc", {official, p, c, b, a}},
      {"Custom", "DESC", {official, p, a, b, c}}, {"added", "asc", {official, p, b, a, c}},
      {"added", "desc", {official, p, c, a, b}},  {"custom", "asc", {official, p, a, b, c}},
      {"custom", "desc", {official, p, b, c, a}},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(store->set_setting("feed_sort_mode", k.mode));
    ASSERT_TRUE(store->set_setting("feed_sort_dir", k.dir));
    auto listed = store->list_feeds();
    ASSERT_TRUE(listed);
    std::vector<int64_t> got;
    for (const auto& f : *listed) got.push_back(f.feed.id);
    EXPECT_EQ(got, k.order) << k.mode << " " << k.dir;
  }
  EXPECT_EQ(scalar("SELECT sort_order + 1 FROM feeds WHERE is_system = 1"), 1);
}

TEST_F(Library, ReadStatesQueueOnlyAccountArticles) {
  int64_t local_feed = feed("https://a.example/feed"), remote_feed = feed("https://b.example/feed");
  int64_t local = article(local_feed, "l"), remote = article(remote_feed, "r"), other = article(remote_feed, "o");
  ASSERT_TRUE(db->exec(
      "INSERT INTO accounts (id, kind, name, endpoint, created_at) VALUES (1, 'miniflux', 'm', 'http://x', 1)"));
  ASSERT_TRUE(db->execute("UPDATE feeds SET account_id = 1 WHERE id = ?", remote_feed));
  ASSERT_TRUE(db->execute("INSERT INTO account_articles VALUES (1, 'r1', ?), (1, 'r2', ?)", remote, other));

  ASSERT_TRUE(store->set_read(local, true));
  ASSERT_TRUE(store->set_read(remote, true));
  int64_t first = scalar("SELECT updated_at FROM account_pending_states WHERE field = 'read'");
  ASSERT_TRUE(store->set_read(remote, false));  // one row with the last value, and always a later time
  EXPECT_GT(scalar("SELECT updated_at FROM account_pending_states WHERE field = 'read'"), first);
  ASSERT_TRUE(store->set_starred(remote, true));
  // One row for read and one for starred, both for remote: the queue holds one row per article and
  // field, and marking local added none.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM account_pending_states"), 2);
  // The sum is 1, so the queued value is 0, the unread state set last.
  EXPECT_EQ(scalar("SELECT 1 + value FROM account_pending_states WHERE field = 'read'"), 1);
  EXPECT_EQ(scalar("SELECT last_read_at IS NOT NULL FROM articles WHERE id = " + std::to_string(remote)), 1);

  ArticleScope scope;
  scope.feed_id = remote_feed;
  auto marked = store->mark_scope_read(scope);
  ASSERT_TRUE(marked);
  // remote counts because it was set back to unread above, and other has not been read before.
  EXPECT_EQ(*marked, 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM account_pending_states WHERE field = 'read' AND value = 1"), 2);
  // Marking a whole scope sets no last_read_at, unlike set_read on a single article, so the count
  // is 0 and the sum 1.
  EXPECT_EQ(
      scalar("SELECT 1 + COUNT(*) FROM articles WHERE id = " + std::to_string(other) + " AND last_read_at IS NOT NULL"),
      1);
  EXPECT_EQ(*store->count_scope_unread(ArticleScope{}), 0);
}

TEST_F(Library, PortRewriteMatchesWholePortsAndCountsChanges) {
  feed("http://localhost:80/a");
  feed("http://localhost:8080/b");
  feed("http://127.0.0.1:80");
  feed("http://LOCALHOST:80/c");
  feed("http://example.com:80/d");
  auto changed = store->rewrite_feed_url_port(80, 90);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 2u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM feeds WHERE url IN ('http://localhost:90/a', 'http://localhost:8080/b', "
                   "'http://127.0.0.1:90', 'http://LOCALHOST:80/c', 'http://example.com:80/d')"),
            5);
}

// An account's mirror keeps the address it was given whatever it spells: the service fetches that feed, not
// this program, so a port it names is no port of ours, and two mirrors that differ only by it stay two.
TEST_F(Library, PortRewriteLeavesAccountMirrorsAsTheyWere) {
  int64_t own = feed("http://localhost:80/own");
  ASSERT_TRUE(store->write<void>([](platform::sql::Connection& c) -> platform::sql::Result<void> {
    QM_CHECK(c.execute("INSERT INTO accounts (id, kind, name, endpoint, created_at) VALUES (1, 'ttrss', 'A', 'x', 0)"));
    for (const char* url :
         {"quillmoor-account://1/feed/http://localhost:80/a", "quillmoor-account://1/feed/http://localhost:90/a"})
      QM_CHECK(c.execute("INSERT INTO feeds (url, created_at, account_id) VALUES (?, 0, 1)", std::string(url)));
    return {};
  }));
  auto changed = store->rewrite_feed_url_port(80, 90);
  ASSERT_TRUE(changed) << changed.error().display();
  EXPECT_EQ(*changed, 1u);
  EXPECT_EQ(store->get_feed(own).value()->url, "http://localhost:90/own");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM feeds WHERE url LIKE 'quillmoor-account://1/feed/http://localhost:80/a'"), 1);
}

TEST_F(Library, KeepingADigestNeverOverflowsItsExpiry) {
  auto huge = store->save_digest(std::nullopt, std::numeric_limits<int64_t>::max() / 2, "text", true);
  ASSERT_TRUE(huge);
  ASSERT_TRUE(store->set_digest_keep(huge->id, false));
  auto listed = store->list_digests();
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 1u);
  // The expiry stops at the largest int64 instead of wrapping round to a negative time, which
  // would lie in the past.
  EXPECT_EQ(listed->front().expires_at, std::numeric_limits<int64_t>::max());
  auto gone = store->save_digest(std::nullopt, -1, "text", false);
  ASSERT_TRUE(gone);
  EXPECT_EQ(store->list_digests()->size(), 1u);
}

TEST_F(Library, FolderNamesCountCharacters) {
  std::string sixty;
  // Each character takes three bytes in UTF-8, so the 180 bytes here would fail a limit of 60
  // counted in bytes.
  for (int i = 0; i < 60; ++i) sixty += "字";
  EXPECT_EQ(store->create_folder("\u3000 " + sixty + " ")->name, sixty);
  EXPECT_EQ(store->create_folder(sixty + "字").error().display(), "文件夹名无效: 名称过长（上限 60 字符）");
  EXPECT_EQ(store->create_folder(" \t").error().display(), "文件夹名无效: 名称不能为空");
  EXPECT_EQ(store->create_folder(" " + sixty).error().display(), "文件夹已存在: " + sixty);
  EXPECT_EQ(store->create_folder_kind("x", "Feed").error().display(), "文件夹名无效: 未知文件夹类别: Feed");
}

TEST_F(Library, TagsListLabelsFirstThenOthersByBytes) {
  int64_t f = feed("https://a.example/feed");
  // article runs while the arguments are built, so the row exists before the update looks for it.
  // The empty tag must not appear among the counts.
  for (const char* tag : {"L2", "L2", "b", "B", "bb", ""})
    ASSERT_TRUE(db->execute("UPDATE articles SET ai_tag = ? WHERE id = ?", tag, article(f, "t")));
  ASSERT_TRUE(store->set_classify_labels({"L1", "L2", "L1"}));
  auto counts = store->tag_counts();
  ASSERT_TRUE(counts);
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& c : *counts) got.emplace_back(c.tag, c.count);
  // Labels keep their given order, with the repeated L1 listed twice and at zero although no
  // article bears it. The other tags follow by byte value, where B (0x42) comes before b (0x62)
  // and b before bb.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{
                     {"L1", 0}, {"L2", 2}, {"L1", 0}, {"B", 1}, {"b", 1}, {"bb", 1}}));
  ASSERT_TRUE(store->delete_tag("L1"));
  EXPECT_EQ(*store->classify_labels(), std::vector<std::string>{"L2"});
}

}  // namespace
}  // namespace library_test
