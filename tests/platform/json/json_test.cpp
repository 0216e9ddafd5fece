#include "platform/json/json.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

namespace {

using platform::json::Json;
using platform::json::kMaxDepth;

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string arrays(int depth) { return repeated("[", depth) + repeated("]", depth); }
std::string objects(int depth) { return repeated(R"({"a":)", depth - 1) + "{}" + repeated("}", depth - 1); }

const std::string kTooDeep = "nesting deeper than 512 levels";

// Every reader of text from outside refuses nesting past the limit while it reads, and nothing sooner: brackets
// inside strings do not count, and a fault before the deep part is reported as that fault.
TEST(JsonDepth, EveryReaderRefusesNestingPastTheLimit) {
  using Reader = platform::Expected<Json, std::string> (*)(std::string_view);
  const std::pair<const char*, Reader> readers[] = {
      {"parse", platform::json::parse},
      {"keeping repeats", platform::json::parse_keeping_repeats},
      {"refusing repeats", platform::json::parse_refusing_repeats},
      {"with a list limit", [](std::string_view text) { return platform::json::parse_with_list_limit(text, 2); }},
  };
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // empty: it parses
  } cases[] = {
      {"arrays at the limit", arrays(kMaxDepth), ""},
      {"arrays one past it", arrays(kMaxDepth + 1), kTooDeep},
      {"objects at the limit", objects(kMaxDepth), ""},
      {"objects one past it", objects(kMaxDepth + 1), kTooDeep},
      {"mixed, one past it", "[" + objects(kMaxDepth) + "]", kTooDeep},
      {"a deep member before another", R"({"x":)" + arrays(100000) + R"(,"choices":[]})", kTooDeep},
      {"deep and never closed", repeated("[", 100000), kTooDeep},
      {"brackets in a string", "[\"" + repeated("[{", 5000) + "\\\"[\"]", ""},
      {"a fault before the deep part", "[1,]" + arrays(100000),
       "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - "
       "unexpected ']'; expected '[', '{', or a literal"},
  };
  for (const auto& [name, read] : readers) {
    for (const auto& c : cases) {
      auto parsed = read(c.text);
      EXPECT_EQ(parsed ? std::string() : parsed.error(), c.error) << name << ": " << c.what;
    }
  }
}

// The readers build the same value as the library's own parser, member order included; the two that watch
// repeated keys differ from it only there.
TEST(JsonReaders, BuildWhatTheLibraryBuilds) {
  struct Case {
    std::string text, keeping, refusing;  // the value's dump, or the error
  } cases[] = {
      {R"({"b":1,"a":[true,null,-2,18446744073709551615,1.5,"x"],"c":{}})", "", ""},
      {R"([[],{},[{"k":[]}],""])", "", ""},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2,"a":3})", "duplicate key `a`"},
      {R"({"o":{"k":1,"k":{"z":0}},"k":2})", R"({"o":{"k":{"z":0},"k":{}},"k":2})", "duplicate key `k`"},
      {R"({"a":1,"a":"x","a":[2],"b":0,"b":null})", R"({"a":[2],"b":null,"a":[],"b":null})", "duplicate key `a`"},
      {"  7 ", "", ""},
  };
  for (const auto& c : cases) {
    std::string library = Json::parse(c.text).dump();
    auto plain = platform::json::parse(c.text);
    ASSERT_TRUE(plain) << c.text;
    EXPECT_EQ(plain->dump(), library) << c.text;
    auto keeping = platform::json::parse_keeping_repeats(c.text);
    ASSERT_TRUE(keeping) << c.text;
    EXPECT_EQ(keeping->dump(), c.keeping.empty() ? library : c.keeping) << c.text;
    auto refusing = platform::json::parse_refusing_repeats(c.text);
    EXPECT_EQ(refusing ? refusing->dump() : refusing.error(), c.refusing.empty() ? library : c.refusing) << c.text;
  }
  for (const char* bad : {"", "[1,]", "{\"a\":1} x", "[1", "nul"}) {
    std::string library;
    try {
      Json ignored = Json::parse(bad);
      library = ignored.dump();
    } catch (const nlohmann::json::exception& e) {
      library = e.what();
    }
    auto read = platform::json::parse(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error(), library) << bad;
  }
}

// An object of many members is read in time that grows with its size: each member is placed through an index,
// where the object's own look-up would walk every member before it (minutes for this one).
TEST(JsonReaders, AnObjectOfManyMembersIsReadInOnePass) {
  constexpr int kMembers = 400000;
  std::string text = "{";
  for (int i = 0; i < kMembers; ++i) text += fmt::format("{}\"k{}\":{}", i ? "," : "", i, i);
  text += R"(,"k7":"again"})";
  auto plain = platform::json::parse(text);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), size_t{kMembers});
  EXPECT_EQ(plain->begin().key(), "k0");
  EXPECT_EQ((*plain)["k7"], "again");
  EXPECT_EQ((*plain)[fmt::format("k{}", kMembers - 1)], kMembers - 1);
  auto keeping = platform::json::parse_keeping_repeats(text);
  ASSERT_TRUE(keeping);
  EXPECT_EQ(keeping->size(), size_t{kMembers} + 1);
  EXPECT_EQ(platform::json::repeated_key(*keeping, {"k6", "k7"}), "k7");
  auto refusing = platform::json::parse_refusing_repeats(text);
  ASSERT_FALSE(refusing);
  EXPECT_EQ(refusing.error(), "duplicate key `k7`");
}

// A repeated key costs one more member, whatever the text around it: repeats nested in repeats, and a key
// repeated many times before a long value, were each copied again, doubling the value at every level (a reply of
// a few hundred bytes took minutes) or copying the long value once per repeat (gigabytes from a reply of 100 KiB).
TEST(JsonReaders, KeepingRepeatsBuildsAValueOfTheTextsSize) {
  auto leaves = [](const Json& value) {
    size_t count = 0;
    std::vector<const Json*> open{&value};
    while (!open.empty()) {
      const Json* v = open.back();
      open.pop_back();
      if (!v->is_structured()) {
        ++count;
        continue;
      }
      for (const auto& child : *v) open.push_back(&child);
    }
    return count;
  };
  std::string nested;
  for (int i = 0; i < 20; ++i) nested += R"({"a":0,"a":)";
  nested += "0" + repeated("}", 20);
  std::string many = "{" + repeated(R"("a":1,)", 3000) + R"("a":[)" + repeated("1,", 3000) + "1]}";
  struct Case {
    const char* what;
    std::string text;
    size_t leaves;
  } cases[] = {
      {"repeats nested in repeats", nested, 2},
      {"many repeats before a long value", many, 3001},
  };
  for (const auto& c : cases) {
    auto keeping = platform::json::parse_keeping_repeats(c.text);
    ASSERT_TRUE(keeping) << c.what;
    EXPECT_EQ(leaves(*keeping), c.leaves) << c.what;
    EXPECT_EQ(platform::json::repeated_key(*keeping, {"a"}), "a") << c.what;
  }
}

// Runs `work` on a thread with a stack of `bytes`.
void on_stack(size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// The stack of the thread below: far less than any thread of the program has (8 MiB), in ordinary builds and
// in the sanitizers' ones, whose frames are several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSmallStack = 2 * 1024 * 1024;
#else
constexpr size_t kSmallStack = 256 * 1024;
#endif

// The deepest value the readers let through can be copied, dumped and dropped on a thread with far less stack
// than any thread of the program has.
TEST(JsonDepth, TheDeepestValueAllowedIsSafeToCopyAndDump) {
  std::string text = R"({"x":)" + objects(kMaxDepth - 1) + R"(,"y":1})";
  std::string dumped;
  on_stack(kSmallStack, [&] {
    auto parsed = platform::json::parse(text);
    if (!parsed) return;
    Json copy = *parsed;
    dumped = platform::json::dump(copy);
  });
  EXPECT_EQ(dumped, text);
}

// Every array keeps its first elements, at any depth and whatever they are; objects keep every member, and
// what follows a cut list is read as usual.
TEST(JsonListLimit, KeepsTheFirstElementsOfEveryArray) {
  struct Case {
    const char* text;
    const char* kept;
  } cases[] = {
      {"[0,0,0,0,0]", "[0,0]"},
      {"[{\"a\":[1,2,3]},[4,5,6],7,{\"b\":8}]", "[{\"a\":[1,2]},[4,5]]"},
      {"{\"entries\":[[1,[2,3,4],5],6,[7]],\"total\":9}", "{\"entries\":[[1,[2,3]],6],\"total\":9}"},
      {"[[[1,2,3],[4,5,6],[7]],[[8,9,10]],[[11]]]", "[[[1,2],[4,5]],[[8,9]]]"},
      {"[{\"a\":1},{\"b\":2},{\"c\":{\"d\":[1]},\"e\":3}]", "[{\"a\":1},{\"b\":2}]"},
      {"{\"a\":1,\"b\":2,\"c\":3}", "{\"a\":1,\"b\":2,\"c\":3}"},
      {"[]", "[]"},
      {"5", "5"},
  };
  for (const auto& c : cases) {
    auto parsed = platform::json::parse_with_list_limit(c.text, 2);
    ASSERT_TRUE(parsed) << c.text << " " << parsed.error();
    EXPECT_EQ(parsed->dump(), c.kept) << c.text;
  }
  EXPECT_FALSE(platform::json::parse_with_list_limit("[0,0,0,", 2));
}

}  // namespace
