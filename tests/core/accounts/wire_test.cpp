/*
 * Feeds small JSON literals to the readers of five account services and compares the articles,
 * feeds, groups, page cursors and logins they yield with fixed values. Most tests are tables: the
 * replies are read while the table is built or inside its loop, and the expectations name the
 * failing row. The cases centre on near misses, such as a flag of the wrong type or an id just
 * past its range, because a reader must ignore or refuse those rather than guess. The last test
 * checks how an account's own input is decoded, including the exact error messages. No test shares
 * state with another, so their order does not matter.
 */
#include "core/accounts/wire.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace tidewell_core::accounts;
using platform::json::Json;

// Dereferences the parse result unchecked, so the text must be valid JSON; malformed replies are
// not what these tests cover.
Json j(const char *text) { return *platform::json::parse(text); }

// Each service marks read and starred with its own type, and a value of another type counts as
// unset. Miniflux wants the boolean true for starred, so 1 leaves it false; Fever wants the number
// 1, so true and "1" both read as false. For ttrss only a boolean false in "unread" means read, so
// a 0 leaves the article unread. A Miniflux entry with status "removed" is not read either.
TEST(AccountWire, ReadsStatesOnlyFromTheirOwnMarkers) {
  struct Case {
    const char *name;
    RemoteArticle item;
    // The expected flags, held beside the article that the row's reader has already produced.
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

// The first four rows are one instant written four ways: 14:00 at +02:00 and 09:30 at -02:30 are
// both 12:00 UTC, and the fraction .987654 is dropped rather than rounded up. The refused rows
// each break one rule: a space for the T, no zone, no time, another date format, 29 February in a
// common year, hour 24, a point without digits, and an offset without its colon.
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
    // The extra "published" member is a decoy: a reader that fell back to it would give 5 where
    // the refused rows expect no date at all.
    auto item = miniflux::parse_item(Json{{"id", 1}, {"published_at", c.published_at}, {"published", 5}});
    EXPECT_EQ(item.article.published_at, c.seconds) << c.published_at;
  }
  // The right instant as a bare number is still no date, because the member has to be text.
  EXPECT_EQ(miniflux::parse_item(j(R"({"id":1,"published_at":1709294400})")).article.published_at, std::nullopt);
}

// A failed read must stay distinct from an empty account, since a caller that took an error reply
// for an empty list would see no subscriptions at all.
TEST(AccountWire, FailsWhenTheSubscriptionListIsNoList) {
  // These groups are well formed, so the Fever row can fail only for its missing "feeds" member.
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
  // The reply has no "items" member whatsoever, yet it reads as an empty page, while the missing
  // "feeds" above is a failure.
  EXPECT_TRUE(fever::read_page(j(R"({"auth":1})"))->items.empty());
}

TEST(AccountWire, WorksOutTheNextCursor) {
  // Ids run upwards from 10, so 50 items end at id 59, and that last id is the cursor. One item
  // fewer is a short page, which ends the walk without a cursor.
  auto fever_page = [](int count) {
    Json items = Json::array();
    for (int i = 0; i < count; ++i) items.push_back({{"id", 10 + i}, {"feed_id", 1}});
    return fever::read_page(Json{{"items", items}})->next;
  };
  EXPECT_EQ(fever_page(50), "59");
  EXPECT_EQ(fever_page(49), std::nullopt);
  // The cursor is the offset plus the entries received, given only while that stays below the
  // total: 0 + 200 is below 450, but 400 + 200 reaches 600 and ends. A page without entries also
  // ends, though 0 is below 600, because its cursor would repeat the same offset for ever.
  auto mf = [](int count, int total, uint64_t offset) {
    Json entries = Json::array();
    for (int i = 0; i < count; ++i) entries.push_back({{"id", i}});
    return miniflux::read_page(Json{{"entries", entries}, {"total", total}}, offset)->next;
  };
  EXPECT_EQ(mf(200, 450, 0), "200");
  EXPECT_EQ(mf(200, 600, 400), std::nullopt);
  EXPECT_EQ(mf(0, 600, 0), std::nullopt);
  EXPECT_EQ(parse_offset("+400"), 400u);
  // A negative offset becomes 0 instead of wrapping to a huge unsigned number.
  EXPECT_EQ(parse_offset("-4"), 0u);
  // One sign is allowed and at least one digit must follow it. Both ends of the signed range are
  // read exactly, and the first number above the range gives none.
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

// An element of a page that is no object with an id becomes no record, and a page is read only up to its
// entry limit; the cursor still counts the service's entries, so the next page starts after them.
TEST(AccountWire, BuildsRecordsOnlyForTheObjectsOfAPageUpToItsLimit) {
  // Builds a list of bare zeros, three objects without a usable id (no id, an empty one, a
  // fractional one) and then the good objects, numbered from 500. Its length is therefore zeros +
  // 3 + objects, the sum on which the expected cursors rest.
  auto list = [](size_t zeros, size_t objects, const char *id_key, bool text_ids) {
    Json out = Json::array();
    for (size_t i = 0; i < zeros; ++i) out.push_back(0);
    out.push_back(Json::object());
    out.push_back({{id_key, ""}});
    out.push_back({{id_key, 1.5}});
    for (size_t i = 0; i < objects; ++i) {
      // The Google Reader rows need their ids as text, the other services get integers.
      Json id = text_ids ? Json(std::to_string(500 + i)) : Json(500 + i);
      out.push_back({{id_key, id}, {"feed_id", 1}});
    }
    return out;
  };
  struct Case {
    const char *name;
    // Wraps each service's reader in one signature, with its starting offset already fixed.
    std::function<Page(const Json &)> read;
    bool text_ids;
    size_t zeros, objects, records;
    std::optional<std::string> next;
  } cases[] = {
      {"miniflux",
       [](const Json &l) {
         return *miniflux::read_page(Json{{"entries", l}, {"total", 1'000'000}}, 10);
       },
       false, 50, 2, 2, "65"},
      {"miniflux of zeros",
       [](const Json &l) {
         return *miniflux::read_page(Json{{"entries", l}, {"total", 1'000'000}}, 10);
       },
       false, 20'000, 2, 0, std::to_string(10 + kPageEntryLimit)},
      {"miniflux past the limit",
       [](const Json &l) {
         return *miniflux::read_page(Json{{"entries", l}, {"total", 1'000'000}}, 10);
       },
       false, 0, 1500, kPageEntryLimit - 3, std::to_string(10 + kPageEntryLimit)},
      {"ttrss", [](const Json &l) { return *ttrss::read_page(l, 400); }, false, 195, 2, 2, "600"},
      {"ttrss past the limit", [](const Json &l) { return *ttrss::read_page(l, 0); }, false, 0, 1500,
       kPageEntryLimit - 3, std::to_string(kPageEntryLimit)},
      {"fever",
       [](const Json &l) {
         return *fever::read_page(Json{{"items", l}});
       },
       false, 20'000, 2, 0, std::nullopt},
      {"fever short",
       [](const Json &l) {
         return *fever::read_page(Json{{"items", l}});
       },
       false, 45, 2, 2, "501"},
      {"reader",
       [](const Json &l) {
         return *google_reader::read_page(Json{{"items", l}, {"continuation", "c"}});
       },
       true, 20'000, 2, 0, "c"},
      {"reader within the limit",
       [](const Json &l) {
         return *google_reader::read_page(Json{{"items", l}, {"continuation", "c"}});
       },
       true, 10, 2, 2, "c"},
  };
  // With 50 zeros the Miniflux list has 50 + 3 + 2 = 55 entries, so from offset 10 the cursor is
  // 65 although only two records come out. The ttrss list has 195 + 3 + 2 = 200, giving 400 + 200
  // = 600. Past the limit the three unusable objects still use up places, hence kPageEntryLimit -
  // 3 records. Fever's cursor is the last id instead, 501 for ids 500 and 501, and a page that
  // yields no record gives none.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Page page = c.read(list(c.zeros, c.objects, "id", c.text_ids));
    EXPECT_EQ(page.items.size(), c.records);
    if (!page.items.empty()) {
      // The first record has to be the first good object, and its id is text whether it arrived as
      // a number or a string.
      EXPECT_EQ(page.items.front().remote_id, "500");
    }
    // The reader rows expect the service's own continuation back unchanged, even when no record
    // was built.
    EXPECT_EQ(page.next, c.next);
  }
  // Subscriptions are no different: only objects with an id are subscriptions.
  Json subs = Json::array({0, Json::object(), {{"id", ""}}, {{"id", "feed/1"}}});
  EXPECT_EQ(google_reader::read_feeds(Json{{"subscriptions", subs}})->size(), 1u);
  // Neither the number 0 nor the string "x" may be asked for an id as if it were an object.
  EXPECT_EQ(miniflux::read_feeds(Json::array({0, "x", Json::object(), {{"id", 4}}}))->size(), 1u);
  // The groups are null here, which must not keep the feeds themselves from being read.
  EXPECT_EQ(fever::read_feeds(Json{{"feeds", Json::array({0, Json::object(), {{"id", 4}}})}}, Json())->size(), 1u);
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
    // The member is spliced in as raw JSON text, so the parser itself meets 9223372036854775808 or
    // 1e3. A C++ integer in its place would already have lost the difference.
    Json record = j((std::string(R"({"v":)") + c.member + "}").c_str());
    EXPECT_EQ(strval(record, "v"), c.text) << c.member;
    // The last row tells the two readers apart: the string "7" is good text but no number.
    EXPECT_EQ(intval(record, "v"), c.number) << c.member;
  }
}

TEST(AccountWire, ReadsGroupsAndLogins) {
  // Fever: the first "feeds_groups" entry whose pieces hold the id exactly names the group, through the
  // first group of that id; an entry whose group is missing gives no group, not a later entry's.
  Json fever_groups = j(R"({"groups":[{"id":2,"title":"Tech"},{"id":"2","title":"Later"},{"id":5,"title":"Five"}],
                            "feeds_groups":[{"group_id":2,"feed_ids":"17,70"},{"group_id":2,"feed_ids":"3,7,12"},
                                            {"group_id":9,"feed_ids":"40"},{"group_id":5,"feed_ids":"40,7"},
                                            {"group_id":5,"feed_ids":" 12,13 ,,"},{"group_id":5,"feed_ids":1}]})");
  // Feed 7 is not found inside "17,70", only as a whole piece of "3,7,12", so it belongs to group
  // 2, whose first title is "Tech". Feed 40 is met first under group 9, which does not exist, and
  // stays without a group although group 5 lists it later. Feed 13 fails because its piece carries
  // a trailing space. Feed 1 matches a "feed_ids" that is a bare number.
  auto fv = fever::read_feeds(
      j(R"({"feeds":[{"id":7},{"id":12},{"id":17},{"id":70},{"id":40},{"id":13},{"id":1},{"id":"x"}]})"), fever_groups);
  std::vector<std::pair<std::string, std::string>> fever_of;
  for (const auto &feed : *fv) fever_of.emplace_back(feed.id, feed.group);
  EXPECT_EQ(fever_of, (std::vector<std::pair<std::string, std::string>>{{"7", "Tech"},
                                                                        {"12", "Tech"},
                                                                        {"17", "Tech"},
                                                                        {"70", "Tech"},
                                                                        {"40", ""},
                                                                        {"13", ""},
                                                                        {"1", "Five"},
                                                                        {"x", ""}}));
  // The feed with id -1 is left out of the result. Feed 6 has no category id and must not pair up
  // with "Loose", which has none either. Feed 5 passes over "Text", whose id is the string "3",
  // and takes "News", the first category with the integer 3.
  auto tt = ttrss::read_feeds(j(R"([{"id":-1},{"id":5,"cat_id":3,"title":"F"},{"id":6},{"id":7,"cat_id":"3"},
                                     {"id":8,"cat_id":null},{"id":9,"cat_id":4},{"id":10,"cat_id":3}])"),
                              j(R"([{"title":"Loose"},{"id":"3","title":"Text"},{"id":3,"title":"News"},
                                    {"id":3,"title":"Second"}])"));
  std::vector<std::pair<std::string, std::string>> groups_of;
  for (const auto &feed : *tt) groups_of.emplace_back(feed.id, feed.group);
  // Only an integer category id finds a category, and only one with that integer id.
  EXPECT_EQ(groups_of, (std::vector<std::pair<std::string, std::string>>{
                           {"5", "News"}, {"6", ""}, {"7", ""}, {"8", ""}, {"9", ""}, {"10", "News"}}));
  // The token ends before the carriage return; one left on it would become part of the credential.
  EXPECT_EQ(google_reader::read_login("SID=x\r\nLSID=y\r\nAuth=tok\r\n"), "tok");
  // The key is matched with its case, so a lower-case line is no login.
  EXPECT_EQ(google_reader::read_login("auth=tok"), std::nullopt);
  // Neighbouring paragraphs are parted by a space, or their words would run together.
  EXPECT_EQ(html_text("<p>a</p><p>b</p>"), "a b");
}

}  // namespace

namespace {

// The object form names its fields, while the array form gives kind, name, endpoint, username and
// credential by position. Trailing username and credential may be left out and read as empty, but
// a null in their place is refused. A kind written as an object must hold null under its name.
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
  // Success and failure are folded into one string, so a row that should fail but decodes shows up
  // as a plain mismatch.
  for (const auto &c : cases) {
    auto read = platform::json::Decode<tidewell_core::accounts::AccountInput>::from(Json::parse(c.json));
    std::string got = read ? std::string(tidewell_core::accounts::kind_word(read->kind)) + "|" + read->name + "|" +
                                 read->endpoint + "|" + read->username + "|" + read->credential
                           : read.error();
    EXPECT_EQ(got, c.result) << c.json;
  }
}

}  // namespace
