#include "core/accounts/wire.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace tidewell_core::accounts;
using platform::json::Json;

Json j(const char *text) { return *platform::json::parse(text); }

TEST(AccountWire, ReadsStatesOnlyFromTheirOwnMarkers) {
  struct Case {
    const char *name;
    RemoteArticle item;
    bool read, starred;
  } cases[] = {
      {"reader state streams", google_reader::parse_item(j(R"({"id":"a","categories":["user/1005/state/com.google/read",
                                  "user/-/state/com.google/starred"]})")),
       true, true},
      {"reader labels named like states",
       google_reader::parse_item(j(R"({"id":"a","categories":["user/-/label/read","user/-/label/starred"]})")), false,
       false},
      {"miniflux read", miniflux::parse_item(j(R"({"id":1,"status":"read","starred":false})")), true, false},
      {"miniflux removed", miniflux::parse_item(j(R"({"id":1,"status":"removed","starred":true})")), false, true},
      {"miniflux unread", miniflux::parse_item(j(R"({"id":1,"status":"unread","starred":1})")), false, false},
      {"ttrss numeric flags", ttrss::parse_item(j(R"({"id":1,"unread":0,"marked":true})")), false, true},
      {"ttrss read", ttrss::parse_item(j(R"({"id":1,"unread":false})")), true, false},
      {"fever ones", fever::parse_item(j(R"({"id":1,"is_read":1,"is_saved":1})")), true, true},
      {"fever booleans", fever::parse_item(j(R"({"id":1,"is_read":true,"is_saved":"1"})")), false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.item.read, c.read) << c.name;
    EXPECT_EQ(c.item.starred, c.starred) << c.name;
  }
}

TEST(AccountWire, ReadsMinifluxDatesAsRfc3339Only) {
  struct Case {
    const char *published_at;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"2024-03-01T12:00:00Z", 1709294400},
      {"2024-03-01T14:00:00+02:00", 1709294400},
      {"2024-03-01T09:30:00-02:30", 1709294400},
      {"2024-03-01t12:00:00.987654z", 1709294400},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2024-03-01 12:00:00Z", std::nullopt},
      {"2024-03-01T12:00:00", std::nullopt},
      {"2024-03-01", std::nullopt},
      {"Fri, 01 Mar 2024 12:00:00 GMT", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-03-01T24:00:00Z", std::nullopt},
      {"2024-03-01T12:00:00.Z", std::nullopt},
      {"2024-03-01T12:00:00+0200", std::nullopt},
  };
  for (const auto &c : cases) {
    auto item = miniflux::parse_item(Json{{"id", 1}, {"published_at", c.published_at}, {"published", 5}});
    EXPECT_EQ(item.article.published_at, c.seconds) << c.published_at;
  }
  EXPECT_EQ(miniflux::parse_item(j(R"({"id":1,"published_at":1709294400})")).article.published_at, std::nullopt);
}

TEST(AccountWire, FailsWhenTheSubscriptionListIsNoList) {
  Json groups = j(R"({"auth":1,"groups":[],"feeds_groups":[]})");
  struct Case {
    const char *name;
    bool ok;
  } cases[] = {
      {"reader without list", bool(google_reader::read_feeds(j(R"({"error":"busy"})")))},
      {"miniflux object", bool(miniflux::read_feeds(j(R"({"error_message":"x"})")))},
      {"ttrss content null", bool(ttrss::read_feeds(Json(nullptr), Json::array()))},
      {"fever without feeds", bool(fever::read_feeds(j(R"({"auth":1})"), groups))},
      {"ttrss page no array", bool(ttrss::read_page(j(R"({"error":"NOT_LOGGED_IN"})"), 0))},
      {"miniflux page no object", bool(miniflux::read_page(j("[]"), 0))},
  };
  for (const auto &c : cases) EXPECT_FALSE(c.ok) << c.name;
  // A real empty list still reads, and so does a page without items.
  EXPECT_TRUE(google_reader::read_feeds(j(R"({"subscriptions":[]})"))->empty());
  EXPECT_TRUE(fever::read_page(j(R"({"auth":1})"))->items.empty());
}

TEST(AccountWire, WorksOutTheNextCursor) {
  auto fever_page = [](int count) {
    Json items = Json::array();
    for (int i = 0; i < count; ++i) items.push_back({{"id", 10 + i}, {"feed_id", 1}});
    return fever::read_page(Json{{"items", items}})->next;
  };
  EXPECT_EQ(fever_page(50), "59");
  EXPECT_EQ(fever_page(49), std::nullopt);
  auto mf = [](int count, int total, uint64_t offset) {
    Json entries = Json::array();
    for (int i = 0; i < count; ++i) entries.push_back({{"id", i}});
    return miniflux::read_page(Json{{"entries", entries}, {"total", total}}, offset)->next;
  };
  EXPECT_EQ(mf(200, 450, 0), "200");
  EXPECT_EQ(mf(200, 600, 400), std::nullopt);
  EXPECT_EQ(mf(0, 600, 0), std::nullopt);
  EXPECT_EQ(parse_offset("+400"), 400u);
  EXPECT_EQ(parse_offset("-4"), 0u);
  const std::pair<const char *, std::optional<int64_t>> ids[] = {
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"+5", 5},
      {"-5", -5},
      {"12a", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"++5", std::nullopt},
      {"--5", std::nullopt},
      {"9223372036854775808", std::nullopt},
  };
  for (const auto &[text, id] : ids) EXPECT_EQ(parse_i64(text), id) << text;
}

// A number is an identifier or a count only within the signed 64-bit range; beyond it, and for anything that is
// no integer, a text member reads as empty and a number as none, never as a wrapped value.
TEST(AccountWire, ReadsNumbersOnlyWithinTheSigned64BitRange) {
  struct Case {
    const char *member;
    std::string text;
    std::optional<int64_t> number;
  } cases[] = {
      {"12", "12", 12},
      {"-3", "-3", -3},
      {"9223372036854775807", "9223372036854775807", INT64_MAX},
      {"-9223372036854775808", "-9223372036854775808", INT64_MIN},
      {"9223372036854775808", "", std::nullopt},
      {"18446744073709551615", "", std::nullopt},
      {"1.5", "", std::nullopt},
      {"1e3", "", std::nullopt},
      {"true", "", std::nullopt},
      {"null", "", std::nullopt},
      {R"("7")", "7", std::nullopt},
  };
  for (const auto &c : cases) {
    Json record = j((std::string(R"({"v":)") + c.member + "}").c_str());
    EXPECT_EQ(strval(record, "v"), c.text) << c.member;
    EXPECT_EQ(intval(record, "v"), c.number) << c.member;
  }
}

TEST(AccountWire, ReadsGroupsAndLogins) {
  Json groups = j(R"({"groups":[{"id":2,"title":"Tech"}],
                      "feeds_groups":[{"group_id":2,"feed_ids":"17,70"},{"group_id":2,"feed_ids":"3,7,12"}]})");
  EXPECT_EQ(fever::read_feed(j(R"({"id":7})"), groups).group, "Tech");
  EXPECT_EQ(fever::read_feed(j(R"({"id":12})"), j(R"({"groups":[{"id":2,"title":"T"}],
                      "feeds_groups":[{"group_id":2,"feed_ids":"3, 12"}]})"))
                .group,
            "");
  auto tt = ttrss::read_feeds(j(R"([{"id":-1},{"id":5,"cat_id":3,"title":"F"},{"id":6},{"id":7,"cat_id":"3"},
                                     {"id":8,"cat_id":null},{"id":9,"cat_id":4}])"),
                              j(R"([{"title":"Loose"},{"id":"3","title":"Text"},{"id":3,"title":"News"}])"));
  std::vector<std::pair<std::string, std::string>> groups_of;
  for (const auto &feed : *tt) groups_of.emplace_back(feed.id, feed.group);
  // Only an integer category id finds a category, and only one with that integer id.
  EXPECT_EQ(groups_of, (std::vector<std::pair<std::string, std::string>>{
                           {"5", "News"}, {"6", ""}, {"7", ""}, {"8", ""}, {"9", ""}}));
  EXPECT_EQ(google_reader::read_login("SID=x\r\nLSID=y\r\nAuth=tok\r\n"), "tok");
  EXPECT_EQ(google_reader::read_login("auth=tok"), std::nullopt);
  EXPECT_EQ(html_text("<p>a</p><p>b</p>"), "a b");
}

}  // namespace

namespace {

TEST(AccountInputReader, AcceptsBothFormsAndTheKindAsAVariantObject) {
  using platform::json::Json;
  struct Case {
    const char *json;
    std::string result;  // kind word and fields, or the reader's message
  } cases[] = {
      {R"({"kind":"miniflux","name":"a","endpoint":"http://h/"})", "miniflux|a|http://h/||"},
      {R"({"kind":{"ttrss":null},"name":"a","endpoint":"e","username":"u","credential":"c"})", "ttrss|a|e|u|c"},
      {R"(["fever","a","e","u"])", "fever|a|e|u|"},
      {R"({"kind":{"ttrss":1},"name":"a","endpoint":"e"})", "invalid type: map, expected a string"},
      {R"({"kind":"Miniflux","name":"a","endpoint":"e"})",
       "unknown variant `Miniflux`, expected one of `fresh_rss`, `google_reader`, `miniflux`, `ttrss`, `fever`"},
      {R"({"kind":"ttrss","name":"a"})", "missing field `endpoint`"},
      {R"(["fever","a"])", "invalid length 2, expected struct AccountInput with 5 elements"},
      {R"(["fever","a","e","u","c","x"])", "invalid length 6, expected struct AccountInput with 5 elements"},
      {R"({"kind":"miniflux","name":"a","endpoint":"e","username":null})", "invalid type: null, expected a string"},
      {R"({"kind":"miniflux","name":"a","endpoint":"e","credential":null})", "invalid type: null, expected a string"},
      {R"(["miniflux","a","e",null,"c"])", "invalid type: null, expected a string"},
      {R"({"kind":"miniflux","name":"a","endpoint":7})", "invalid type: integer `7`, expected a string"},
  };
  for (const auto &c : cases) {
    auto read = platform::json::Decode<tidewell_core::accounts::AccountInput>::from(Json::parse(c.json));
    std::string got = read ? std::string(tidewell_core::accounts::kind_word(read->kind)) + "|" + read->name + "|" +
                                 read->endpoint + "|" + read->username + "|" + read->credential
                           : read.error();
    EXPECT_EQ(got, c.result) << c.json;
  }
}

}  // namespace
