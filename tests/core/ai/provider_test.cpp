/*
 * Runs the AI provider client against local HTTP servers that play each protocol's replies, and
 * checks the text, token counts, error messages and requests that come out. The one-shot and the
 * streamed call are both covered, since they read replies by different rules but must report
 * failures in the same words. The stream parser and the mapping of transport errors are also
 * tested directly. Servers are local to a test or a table row, and their handlers capture its
 * variables by reference, so those variables are declared before the server that uses them.
 */
#include "core/ai/provider.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/ai/sse.hpp"
#include "tests/support/environment.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/self_signed_server.hpp"

namespace {

using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::HttpServer;
using tidewell_core::ai::AiConfig;
using tidewell_core::ai::ChatRequest;
using tidewell_core::ai::Provider;
using tidewell_core::ai::SseParser;

// The credential handed to most providers here; the redaction test searches the shown error for
// this exact text.
const char* kKey = "sk-MARKER-0123456789";

// Answers with an event stream written in pieces of seven bytes, so lines, JSON and multi-byte
// characters are cut at arbitrary places before the client sees them.
HttpResponse sse(std::string body) {
  HttpResponse r;
  r.headers.emplace_back("Content-Type", "text/event-stream");
  // The body is moved into the callback, which owns it because it runs after this function has
  // returned.
  r.stream = [body = std::move(body)](const std::function<bool(std::string_view)>& write) {
    // The last piece may be shorter, as substr stops at the end of the text.
    for (size_t i = 0; i < body.size(); i += 7) write(std::string_view(body).substr(i, 7));
  };
  return r;
}

// What one streamed call produced. On failure the result stays empty and the counts stay 0, but
// the pieces delivered before the error are kept.
struct Streamed {
  std::string result, error;
  std::vector<std::string> pieces;
  uint32_t input_tokens = 0, output_tokens = 0;
};

// Plays one canned stream to a fresh provider and collects the outcome. The server lives until the
// function returns, so the by-reference capture of the body holds for the whole call.
Streamed stream(const std::string& protocol, const std::string& base, const std::string& body) {
  HttpServer server([&](const HttpRequest&) { return sse(body); });
  auto provider = Provider::from_config(AiConfig{protocol, kKey, server.url(base), "m"});
  EXPECT_TRUE(provider);
  Streamed out;
  // Pieces are copied into strings at once, because the callback is only lent a view of each.
  auto text = provider->complete_stream(ChatRequest{"sys", "hi", {}, 8},
                                        [&](std::string_view p) { out.pieces.emplace_back(p); });
  if (text) {
    out.result = text->text;
    out.input_tokens = text->input_tokens;
    out.output_tokens = text->output_tokens;
  } else
    out.error = text.error().display();
  return out;
}

// The body mixes CRLF and LF line ends, joins two data lines with a newline, has a data field
// without a space after its colon, and holds a comment that must make no event. From a step of one
// byte upwards, the cuts also fall inside the Chinese characters and between \r and \n.
TEST(SseParser, SameEventsWhateverTheSplit) {
  std::string body = "event: a\r\ndata: 你好\r\ndata:世界\r\n\r\n: note\n\ndata: last";
  for (size_t step = 1; step <= body.size(); ++step) {
    SseParser parser;
    std::vector<tidewell_core::ai::SseFrame> frames;
    for (size_t i = 0; i < body.size(); i += step)
      for (auto& f : parser.feed(std::string_view(body).substr(i, step))) frames.push_back(f);
    // The last event has no blank line after it, so only finish can hand it out.
    for (auto& f : parser.finish()) frames.push_back(f);
    ASSERT_EQ(frames.size(), 2u) << step;
    EXPECT_EQ(frames[0].event, "a");
    EXPECT_EQ(frames[0].data, "你好\n世界");
    // The name "a" of the first event must not carry over to the second, which has none.
    EXPECT_EQ(frames[1].event, "");
    EXPECT_EQ(frames[1].data, "last");
  }
}

TEST(SseParser, ReadsALongLineInSmallChunksOnce) {
  // A provider may trickle one long data line; each chunk must cost its own size, not the whole line's.
  std::string body = "data: " + std::string(8u << 20, 'x') + "\n\n";
  SseParser parser;
  std::vector<tidewell_core::ai::SseFrame> frames;
  for (size_t i = 0; i < body.size(); i += 16)
    for (auto& f : parser.feed(std::string_view(body).substr(i, 16))) frames.push_back(std::move(f));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data.size(), 8u << 20);
  // The blank line already completed the event, so nothing may be left over to be given a second
  // time.
  EXPECT_TRUE(parser.finish().empty());
}

// Each body carries something that must not reach the text. Chat has a further delta after [DONE];
// Responses repeats the whole text in its closing event, which would give "abab" if it were added;
// Anthropic and Gemini send thinking, which is no part of the answer.
TEST(Provider, StreamsEachProtocol) {
  struct Case {
    std::string protocol, body, want;
  } cases[] = {
      {"openai",
       "data: {\"choices\":[{\"delta\":{\"content\":\"你\"}}]}\n\ndata: "
       "{\"choices\":[{\"delta\":{\"content\":\"好\"}}]}\n\ndata: [DONE]\n\ndata: "
       "{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n",
       "你好"},
      {"openai-responses",
       "event: response.output_text.delta\ndata: {\"delta\":\"ab\"}\n\nevent: response.output_text.done\ndata: "
       "{\"text\":\"ab\"}\n\n",
       "ab"},
      {"anthropic",
       "event: content_block_delta\ndata: {\"delta\":{\"type\":\"thinking_delta\",\"thinking\":\"hm\"}}\n\nevent: "
       "content_block_delta\ndata: {\"delta\":{\"type\":\"text_delta\",\"text\":\"ok\"}}\n\nevent: message_stop\ndata: "
       "{}\n\n",
       "ok"},
      {"gemini",
       "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"secret "
       "plan\",\"thought\":true},{\"text\":\"答\"}]}}]}\r\n\r\n",
       "答"},
  };
  for (const auto& c : cases) {
    auto got = stream(c.protocol, "/v1", c.body);
    EXPECT_EQ(got.error, "") << c.protocol;
    EXPECT_EQ(got.result, c.want) << c.protocol;
  }
}

// The marker is the data trimmed of any white space, so whatever follows it is never read.
TEST(Provider, DoneEndsAChatStreamWhateverWhiteSpaceSurroundsIt) {
  // One delta stands on each side of the marker, so the result shows by itself whether the marker
  // ended the stream: "a" if it did, "ax" if it did not.
  const std::string piece = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n";
  const std::string after = "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n";
  struct Case {
    std::string marker;
    bool ends;
  } cases[] = {
      {"[DONE]", true},       {" [DONE] \t", true},    {"[DONE]\f", true},
      {"\v[DONE]\r\r", true}, {"[DONE]\u00a0", true},  {"\u3000[DONE]\u2028", true},
      {"\u0085[DONE]", true}, {"[DONE]\u200b", false}, {"[DONE].", false},
      {"[done]", false},
  };
  // The no-break, ideographic and line separator spaces are trimmed as well as the ASCII ones, but
  // U+200B is not white space, so "[DONE]" followed by it is no marker. Such data is also no JSON,
  // and the expected empty error shows that it is passed over rather than failing the stream.
  for (const auto& c : cases) {
    auto got = stream("openai", "/v1", piece + "data: " + c.marker + "\n\n" + after);
    EXPECT_EQ(got.error, "") << c.marker;
    EXPECT_EQ(got.result, c.ends ? "a" : "ax") << c.marker;
  }
}

// Each protocol reports its token counts where it puts them; an absent count, or one that is no integer from
// 0 to 2^32 - 1, is 0.
TEST(Provider, ReturnsTheTokenCountsOfEachProtocol) {
  // Later counts replace earlier ones and are never summed: Anthropic's output goes 1, 4, 6 and
  // ends as 6. Replacing also works downwards, as 6 followed by 6.5 ends as 0. A Gemini usage
  // object replaces both counts together, so one without the output count sets it to 0, while an
  // event without usage leaves both as they were. A streamed chat returns 0 even where the event
  // carries a usage.
  struct Case {
    const char* what;
    std::string protocol;
    bool streamed;
    std::string body, text;
    // The counts are unsigned 32-bit: 4294967295 is still returned, while 4294967296 is expected
    // as 0 and not as a wrapped value.
    uint32_t input, output;
  } cases[] = {
      {"chat", "openai", false,
       R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":12,"completion_tokens":3}})", "a", 12, 3},
      {"chat without usage", "openai", false, R"({"choices":[{"message":{"content":"a"}}]})", "a", 0, 0},
      {"chat with one count", "openai", false,
       R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":4294967295,"completion_tokens":null}})",
       "a", 4294967295u, 0},
      {"chat streams no counts", "openai", true,
       "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}],\"usage\":{\"prompt_tokens\":5,\"completion_tokens\":1}}"
       "\n\ndata: [DONE]\n\n",
       "a", 0, 0},
      {"responses", "openai-responses", false, R"({"output_text":"a","usage":{"input_tokens":7,"output_tokens":2}})",
       "a", 7, 2},
      {"responses streamed", "openai-responses", true,
       "event: response.output_text.delta\ndata: {\"delta\":\"a\"}\n\nevent: response.completed\ndata: "
       "{\"response\":{\"usage\":{\"input_tokens\":7,\"output_tokens\":2}}}\n\n",
       "a", 7, 2},
      {"responses counts only on completion", "openai-responses", true,
       "event: response.in_progress\ndata: {\"response\":{\"usage\":{\"input_tokens\":9,\"output_tokens\":9}}}\n\n"
       "event: response.output_text.delta\ndata: {\"delta\":\"a\"}\n\n",
       "a", 0, 0},
      {"responses count out of range", "openai-responses", true,
       "event: response.completed\ndata: "
       "{\"response\":{\"usage\":{\"input_tokens\":7,\"output_tokens\":4294967296}}}\n\n",
       "", 7, 0},
      {"anthropic", "anthropic", false, R"({"content":[{"text":"a"}],"usage":{"input_tokens":9,"output_tokens":6}})",
       "a", 9, 6},
      {"anthropic streamed", "anthropic", true,
       "event: message_start\ndata: {\"message\":{\"usage\":{\"input_tokens\":9,\"output_tokens\":1}}}\n\n"
       "event: content_block_delta\ndata: {\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}\n\n"
       "event: message_delta\ndata: {\"usage\":{\"output_tokens\":4}}\n\n"
       "event: message_delta\ndata: {\"usage\":{\"output_tokens\":6}}\n\nevent: message_stop\ndata: {}\n\n",
       "a", 9, 6},
      {"anthropic negative count", "anthropic", true,
       "event: message_start\ndata: {\"message\":{\"usage\":{\"input_tokens\":-9}}}\n\n"
       "event: message_delta\ndata: {\"usage\":{\"output_tokens\":6}}\n\n"
       "event: message_delta\ndata: {\"usage\":{\"output_tokens\":6.5}}\n\n",
       "", 0, 0},
      {"gemini", "gemini", false,
       R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}],)"
       R"("usageMetadata":{"promptTokenCount":5,"candidatesTokenCount":8}})",
       "a", 5, 8},
      {"gemini streamed, the last counts win", "gemini", true,
       "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]}}],"
       "\"usageMetadata\":{\"promptTokenCount\":5,\"candidatesTokenCount\":1}}\n\n"
       "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"b\"}]}}]}\n\n"
       "data: {\"usageMetadata\":{\"promptTokenCount\":5,\"candidatesTokenCount\":8}}\n\n",
       "ab", 5, 8},
      {"gemini usage without one count", "gemini", true,
       "data: {\"usageMetadata\":{\"promptTokenCount\":5,\"candidatesTokenCount\":8}}\n\n"
       "data: {\"usageMetadata\":{\"promptTokenCount\":6}}\n\n",
       "", 6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Streamed rows go through the helper and skip the rest of the loop; the others need a server
    // with a plain body.
    if (c.streamed) {
      auto got = stream(c.protocol, "/v1", c.body);
      EXPECT_EQ(got.error, "");
      EXPECT_EQ(got.result, c.text);
      EXPECT_EQ(got.input_tokens, c.input);
      EXPECT_EQ(got.output_tokens, c.output);
      continue;
    }
    HttpServer server([&](const HttpRequest&) {
      HttpResponse out;
      out.body = c.body;
      return out;
    });
    auto provider = Provider::from_config(AiConfig{c.protocol, kKey, server.url("/v1"), "m"});
    ASSERT_TRUE(provider);
    // The same counts are expected from the one-shot call, which reads them from the reply's
    // record instead of from events.
    auto reply = provider->complete(ChatRequest{"s", "u", {}, 8});
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(reply->text, c.text);
    EXPECT_EQ(reply->input_tokens, c.input);
    EXPECT_EQ(reply->output_tokens, c.output);
  }
}

// A stream that starts well with status 200 can still fail, so the error has to be noticed inside
// an event. The message sits at a different depth in a failed Responses event than in the others,
// and an error member counts even when no event name came with it.
TEST(Provider, ErrorEventsMidStreamFail) {
  struct Case {
    std::string protocol, body;
  } cases[] = {
      {"openai",
       "data: {\"choices\":[{\"delta\":{\"content\":\"part\"}}]}\n\ndata: "
       "{\"error\":{\"message\":\"overloaded\"}}\n\n"},
      {"openai-responses",
       "event: response.output_text.delta\ndata: {\"delta\":\"part\"}\n\nevent: response.failed\ndata: "
       "{\"response\":{\"error\":{\"message\":\"overloaded\"}}}\n\n"},
      {"anthropic",
       "event: content_block_delta\ndata: {\"delta\":{\"type\":\"text_delta\",\"text\":\"part\"}}\n\nevent: "
       "error\ndata: {\"type\":\"error\",\"error\":{\"message\":\"overloaded\"}}\n\n"},
      // A relay that drops event names still passes the provider's error member.
      {"anthropic",
       "event: content_block_delta\ndata: {\"delta\":{\"type\":\"text_delta\",\"text\":\"part\"}}\n\ndata: "
       "{\"error\":{\"message\":\"overloaded\"}}\n\n"},
      {"openai-responses",
       "event: response.output_text.delta\ndata: {\"delta\":\"part\"}\n\ndata: "
       "{\"error\":{\"message\":\"overloaded\"}}\n\n"},
      {"gemini",
       "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"part\"}]}}]}\n\ndata: "
       "{\"error\":{\"message\":\"overloaded\"}}\n\n"},
  };
  for (const auto& c : cases) {
    auto got = stream(c.protocol, "/v1", c.body);
    // Only the provider's message is looked for, as the wording around it differs between
    // protocols.
    EXPECT_NE(got.error.find("overloaded"), std::string::npos) << c.protocol << ": " << got.error;
    // What was delivered before the error has already reached the caller and cannot be called
    // back; the call must still end as a failure.
    EXPECT_EQ(got.pieces, std::vector<std::string>{"part"}) << c.protocol;
  }
}

// The reply echoes the key, as a provider may do when it refuses one, and the error quotes the
// reply. The key has to be replaced before that text is shown.
TEST(Provider, StatusErrorQuotesBodyWithoutTheKey) {
  HttpServer server([](const HttpRequest&) {
    HttpResponse r;
    r.status = 401;
    r.body = std::string("{\"error\":\"bad key ") + kKey + "\"}";
    return r;
  });
  auto provider = Provider::from_config(AiConfig{"anthropic", kKey, server.url(""), "m"});
  ASSERT_TRUE(provider);
  auto text = provider->complete(ChatRequest{"s", "u", {}, 8});
  ASSERT_FALSE(text);
  std::string shown = text.error().display();
  EXPECT_NE(shown.find("Anthropic HTTP 401 API key 无效或权限不足"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(kKey), std::string::npos) << shown;
  // The placeholder shows that the body was quoted with the key replaced, and not simply left out,
  // which would pass the check above too.
  EXPECT_NE(shown.find("[redacted]"), std::string::npos) << shown;
}

// A failure status whose body cannot be read whole keeps its status and hint, with the empty text: on the
// one-shot road and the streamed one alike, which quotes none of what arrived.
TEST(Provider, AFailureStatusWithABrokenBodyKeepsItsHint) {
  HttpServer server([](const HttpRequest& r) {
    HttpResponse out;
    // The base path becomes part of the request target, so one server can play three failures,
    // chosen by the provider's address.
    if (r.target.find("cut") != std::string::npos) {
      out.status = 401;
      out.body = std::string("partial") + std::string(993, 'x');
      // The body is 1000 bytes long, 7 + 993, and is cut after "partial", which must not turn up
      // in the error.
      out.truncate_at = 7;
    } else if (r.target.find("large") != std::string::npos) {
      // The header announces 40,000,000 bytes, but only nine follow. It is written raw because the
      // announced length and the body disagree.
      out.raw = "HTTP/1.1 404 Not Found\r\nContent-Length: 40000000\r\n\r\n{\"error\":";
    } else {
      out.status = 503;
      // The contrast to the other two: a body that arrives whole is quoted. The hint for 503 is
      // empty, which leaves two spaces before "busy" in the expected text.
      out.body = "busy";
    }
    return out;
  });
  struct Case {
    std::string base, shown;
  } cases[] = {
      {"/cut/v1", "AI 调用失败: OpenAI Chat HTTP 401 API key 无效或权限不足 "},
      {"/large/v1", "AI 调用失败: OpenAI Chat HTTP 404 端点路径或模型名不存在，检查 base_url/model "},
      {"/whole/v1", "AI 调用失败: OpenAI Chat HTTP 503  busy"},
  };
  for (const auto& c : cases) {
    auto provider = Provider::from_config(AiConfig{"openai", kKey, server.url(c.base), "m"});
    ASSERT_TRUE(provider);
    ChatRequest request{"s", "u", {}, 8};
    auto once = provider->complete(request);
    // Both calls are made on the same provider and request, and must show exactly the same error.
    ASSERT_FALSE(once) << c.base;
    EXPECT_EQ(once.error().display(), c.shown) << c.base;
    auto streamed = provider->complete_stream(request, [](std::string_view) {});
    ASSERT_FALSE(streamed) << c.base;
    EXPECT_EQ(streamed.error().display(), c.shown) << c.base << " streamed";
  }
}

// A 400 that names another output-limit key is the provider's answer, not a cue to pay for the call again.
TEST(Provider, ARefusedOutputLimitIsOneFailedCall) {
  // The key and value the request must carry for a limit of 8. The Responses row expects 16, so
  // there the limit sent is higher than the one asked for.
  struct Case {
    std::string protocol, label, limit_key;
  } cases[] = {
      {"openai", "OpenAI Chat", "\"max_tokens\":8"},
      {"openai-responses", "OpenAI Responses", "\"max_output_tokens\":16"},
      {"anthropic", "Anthropic", "\"max_tokens\":8"},
      {"gemini", "Gemini", "\"maxOutputTokens\":8"},
  };
  for (const auto& c : cases) {
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(c.protocol + (streamed ? " streamed" : " one-shot"));
      // Guards the recorded bodies, which the server's handler writes while the test runs and the
      // checks below read.
      std::mutex m;
      std::vector<std::string> bodies;
      HttpServer server([&](const HttpRequest& r) {
        std::lock_guard lock(m);
        bodies.push_back(r.body);
        HttpResponse out;
        out.status = 400;
        // The message names a parameter that would work, which is the temptation: the client must
        // neither retry with it nor send it from the start.
        out.body = R"({"error":{"message":"Unsupported parameter: use 'max_completion_tokens' instead."}})";
        return out;
      });
      auto provider = Provider::from_config(AiConfig{c.protocol, kKey, server.url("/v1"), "m"});
      ASSERT_TRUE(provider);
      ChatRequest request{"s", "u", {}, 8};
      auto text = streamed ? provider->complete_stream(request, [](std::string_view) {}) : provider->complete(request);
      ASSERT_FALSE(text);
      // Searching backwards from position 0 can match only at the start, so this is a prefix
      // check. The two spaces before the brace surround an empty hint.
      EXPECT_EQ(text.error().display().rfind("AI 调用失败: " + c.label + " HTTP 400  {", 0), 0u)
          << text.error().display();
      std::lock_guard lock(m);
      // Exactly one recorded body means one call; a hidden retry would add a second.
      ASSERT_EQ(bodies.size(), 1u);
      EXPECT_NE(bodies[0].find(c.limit_key), std::string::npos) << bodies[0];
      EXPECT_EQ(bodies[0].find("max_completion_tokens"), std::string::npos) << bodies[0];
    }
  }
}

// The whole body is compared as text, so a change in member order, or a member added to the
// request, breaks this test.
TEST(Provider, SendsExactRequestAndReadsOneShotReply) {
  HttpRequest seen;
  HttpServer server([&](const HttpRequest& r) {
    // The request is copied out because the checks come after the call, when the handler's
    // reference is no longer valid.
    seen = r;
    HttpResponse out;
    // The thought comes first, so a reader that simply took the first part would answer "t"; the
    // real text must also lose its outer spaces.
    out.body = R"({"candidates":[{"content":{"parts":[{"text":"t","thought":true},{"text":"  reply  "}]}}]})";
    return out;
  });
  // The address has no version path and the model has spaces around it. The target below shows
  // that /v1beta is added, the slash is not doubled and the name is trimmed.
  auto provider = Provider::from_config(AiConfig{"gemini", kKey, server.url("/"), " gemini-x "});
  ASSERT_TRUE(provider);
  // The empty system prompt is still sent as an empty part. The earlier assistant turn goes out
  // under Gemini's role "model", ahead of the new user message.
  auto text = provider->complete(ChatRequest{"", "hello", {{tidewell_core::ai::Role::Assistant, "before"}}, 8});
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_EQ(text->text, "reply");
  EXPECT_EQ(seen.target, "/v1beta/models/gemini-x:generateContent");
  EXPECT_EQ(seen.header("x-goog-api-key").value_or(""), kKey);
  // No user agent is sent, not even a default one of the HTTP library.
  EXPECT_FALSE(seen.header("user-agent"));
  EXPECT_EQ(seen.body,
            R"({"systemInstruction":{"parts":[{"text":""}]},"contents":[{"role":"model","parts":[{"text":"before"}]},)"
            R"({"role":"user","parts":[{"text":"hello"}]}],"generationConfig":{"maxOutputTokens":8}})");
}

// A one-shot reply is read as its protocol's records: a missing required member or a member of another type
// fails it as undecodable, while missing and null optional members count as absent.
TEST(Provider, ReadsOneShotRepliesByTheirRecords) {
  // Elements that add nothing to the text are still checked: a second choice without a message
  // fails a reply whose first choice is good. For the text itself, chat takes the first choice, so
  // null there gives an empty text and not "2". Responses prefers "output_text" even when it is
  // empty. Gemini gives the later of two candidates, skips thoughts unless there is nothing else,
  // and yields nothing when the first part that is no thought has no text.
  struct Case {
    std::string protocol, body, want;  // the text, or "fails" for an undecodable reply
  } cases[] = {
      {"openai", R"({"choices":[{"message":{"content":null}},{"message":{"content":"2"}}]})", ""},
      {"openai", R"({"choices":[]})", ""},
      {"openai", R"({"object":"chat.completion"})", "fails"},
      {"openai", R"({"choices":[{"message":{"content":"a"}},{"text":"b"}]})", "fails"},
      {"openai", R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":"12"}})", "fails"},
      {"openai-responses", R"({"output_text":"","output":[{"content":[{"text":"b"}]}]})", ""},
      {"openai-responses", R"({"output":[{"type":"reasoning"},{"content":[{"type":"x"},{"text":" b "}]}]})", "b"},
      {"openai-responses", R"({"output_text":null,"output":null})", ""},
      {"openai-responses", R"({"output_text":7})", "fails"},
      {"openai-responses", R"({"output":{"content":[]}})", "fails"},
      {"openai-responses", R"({"output":[{"content":"b"}]})", "fails"},
      {"openai-responses", R"({"output":[{"content":[{"text":"a"},{"text":["b"]}]}]})", "fails"},
      {"openai-responses", R"({"output_text":"a","usage":{"output_tokens":-1}})", "fails"},
      {"anthropic", R"({"content":[{"type":"thinking","thinking":"hm"},{"text":"a"},{"text":"b"}]})", "a"},
      {"anthropic", R"({"content":[]})", ""},
      {"anthropic", R"({"type":"message"})", "fails"},
      {"anthropic", R"({"content":[{"text":"a"},{"text":false}]})", "fails"},
      {"anthropic", R"({"content":["a"]})", "fails"},
      {"gemini", R"({"candidates":[{"content":{"parts":[{"text":"1"}]}},{"content":{"parts":[{"text":"2"}]}}]})", "2"},
      {"gemini", R"({"candidates":[{"content":{"parts":[{"text":"a","thought":true},{"text":"b","thought":true}]}}]})",
       "a"},
      {"gemini", R"({"candidates":[{"content":{"parts":[{"functionCall":{}},{"text":"b"}]}}]})", ""},
      {"gemini", R"({"candidates":[{"finishReason":"SAFETY"}]})", ""},
      {"gemini", R"({"candidates":[{"content":{"role":"model"}}]})", "fails"},
      {"gemini", R"({"candidates":[{"content":{"parts":[{"text":"a","thought":"yes"}]}}]})", "fails"},
  };
  // The names under which errors show each protocol, needed to check the start of the failure
  // message.
  const std::map<std::string, std::string> labels = {{"openai", "OpenAI Chat"},
                                                     {"openai-responses", "OpenAI Responses"},
                                                     {"anthropic", "Anthropic"},
                                                     {"gemini", "Gemini"}};
  for (const auto& c : cases) {
    // Each row gets its own server, so a reply can never come from the row before it.
    HttpServer server([&](const HttpRequest&) {
      HttpResponse out;
      out.body = c.body;
      return out;
    });
    auto provider = Provider::from_config(AiConfig{c.protocol, kKey, server.url("/v1"), "m"});
    ASSERT_TRUE(provider);
    auto text = provider->complete(ChatRequest{"s", "u", {}, 8});
    // An undecodable reply has to be an error, not an empty text, since an empty text is a valid
    // result in other rows. The strictness extends to usage: a count of -1 fails here, whereas in
    // a stream a negative count reads as 0.
    if (c.want == "fails") {
      ASSERT_FALSE(text) << c.protocol << " " << c.body;
      EXPECT_EQ(text.error().display().rfind("AI 调用失败: " + labels.at(c.protocol) + " 请求失败: ", 0), 0u)
          << text.error().display();
    } else {
      ASSERT_TRUE(text) << c.protocol << " " << c.body << ": " << text.error().display();
      EXPECT_EQ(text->text, c.want) << c.protocol << " " << c.body;
    }
  }
}

// The kind of a transport failure is the HTTP client's own, whatever words its description holds.
TEST(Provider, NamesATransportFailureByItsKind) {
  using Kind = platform::http::Failure::Kind;
  // The rows pair a kind with words that suggest another one: a "connection reset" after a
  // "timeout" is still of kind other. The fixed messages of timeout and connect leave the
  // description out, and only kind other shows it.
  struct Case {
    Kind kind;
    std::string text, shown;
  } cases[] = {
      {Kind::timeout, "Operation timed out after 600000 milliseconds", "X 请求超时，请检查网络或换用更近的端点"},
      {Kind::connect, "Failed to connect to 127.0.0.1 port 9", "X 连接失败，请检查 base_url 与网络"},
      {Kind::connect, "SSL connect error", "X 连接失败，请检查 base_url 与网络"},
      {Kind::other, "OpenSSL SSL_read: unexpected eof while reading, errno 0",
       "X 请求失败: OpenSSL SSL_read: unexpected eof while reading, errno 0"},
      {Kind::other, "Recv failure: Connection reset by peer after the timeout was raised",
       "X 请求失败: Recv failure: Connection reset by peer after the timeout was raised"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tidewell_core::ai::ai_error("X", platform::http::Failure{c.kind, c.text}).display(),
              "AI 调用失败: " + c.shown)
        << c.text;
  // And end to end: nothing listens on the address.
  auto provider = Provider::from_config(AiConfig{"openai", "", "http://127.0.0.1:9/v1", "m"});
  // An empty key is accepted when the provider is built, so the failure below comes from the
  // connection and not from the configuration.
  ASSERT_TRUE(provider);
  auto text = provider->complete(ChatRequest{"s", "u", {}, 8});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().display(), "AI 调用失败: OpenAI Chat 连接失败，请检查 base_url 与网络");
}

// A certificate that the handshake refuses is a connection that never stood, not a failed request.
TEST(Provider, ARefusedCertificateIsAFailedConnection) {
  // A valid chat reply, so that if the certificate were accepted by mistake, the provider's call
  // would succeed and the test would fail.
  const std::string answer = R"({"choices":[{"message":{"content":"ok"}}]})";
  test_support::SelfSignedServer server(answer);
  test_support::Environment env;
  // A proxy set on the machine running the test could otherwise take these requests and change
  // which error comes back.
  env.clear_proxies();
  // The server itself answers a client that trusts its certificate, and the one that does not hears why.
  platform::http::Client trusting(platform::http::ClientOptions{.certificate_authority = server.certificate_pem()});
  // This control shows that the server works; without it, the refusals below could just as well
  // come from a server that never answers.
  auto trusted = trusting.get(server.url("/v1/models"));
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(trusted->body, answer);
  platform::http::Request plain;
  plain.url = server.url("/");
  // The default options do not name the server's certificate, and being self-signed it has no
  // other authority to vouch for it.
  auto refused = platform::http::Client(platform::http::ClientOptions{}).exchange(plain);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("SSL certificate problem"), std::string::npos) << refused.error().text;
  // The error text speaks of a certificate, but the kind is what the provider's message is chosen
  // by, so it must be connect.
  EXPECT_EQ(refused.error().kind, platform::http::Failure::Kind::connect);

  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "one-shot");
    // Taken before each call, because the server's count already includes the connections made
    // above and those of the previous round.
    int before = server.connections();
    auto provider = Provider::from_config(AiConfig{"openai", kKey, server.url("/v1"), "m"});
    ASSERT_TRUE(provider);
    ChatRequest request{"s", "u", {}, 8};
    auto reply = streamed ? provider->complete_stream(request, [](std::string_view) {}) : provider->complete(request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().display(), "AI 调用失败: OpenAI Chat 连接失败，请检查 base_url 与网络");
    // The count must grow, which shows that the client did reach the server and was stopped by the
    // handshake. An address that nobody answers would give the same message.
    EXPECT_GT(server.connections(), before);
  }
}

// A break after a delivered piece must not pass as a normal end of the stream, or the caller would
// keep half an answer as if it were whole.
TEST(Provider, DroppedStreamIsInterrupted) {
  HttpServer server([](const HttpRequest&) {
    HttpResponse r;
    r.body = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n" + std::string(200, ' ');
    // The first event is 47 bytes long with its blank line, so a cut at 60 falls among the padding
    // spaces: one event arrives complete and the body still ends short of its 247 bytes.
    r.truncate_at = 60;
    return r;
  });
  auto provider = Provider::from_config(AiConfig{"openai", "", server.url("/v1"), "m"});
  ASSERT_TRUE(provider);
  std::vector<std::string> pieces;
  auto text =
      provider->complete_stream(ChatRequest{"s", "u", {}, 8}, [&](std::string_view p) { pieces.emplace_back(p); });
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().display(), "AI 调用失败: 连接中断，请重试");
  // The piece came through before the break, so the error is raised at the end and does not hold
  // back what was already read.
  EXPECT_EQ(pieces, std::vector<std::string>{"a"});
}

// A provider is reached the way libcurl reads the environment: the proxy of the address's own scheme, and
// none for a host that no_proxy names, such as a model server on the LAN.
TEST(Provider, TakesTheEnvironmentsProxyForItsSchemeAndHonoursNoProxy) {
  // Wraps a word in a valid chat reply, so the text that comes back tells which of the three
  // servers answered.
  auto answer = [](const std::string& text) {
    HttpResponse r;
    r.body = R"({"choices":[{"message":{"content":")" + text + R"("}}]})";
    return r;
  };
  std::mutex m;
  std::vector<std::string> via_proxy;
  // Set as the proxy for https only. Both addresses below are plain http, so its text in a result
  // would mean that the wrong scheme's proxy was used.
  HttpServer https_only([&](const HttpRequest&) { return answer("https proxy"); });
  HttpServer proxy([&](const HttpRequest& r) {
    std::lock_guard lock(m);
    via_proxy.push_back(r.target);
    return answer("through the proxy");
  });
  HttpServer lan([&](const HttpRequest&) { return answer("direct"); });
  test_support::Environment env;
  env.clear_proxies();
  env.set("HTTPS_PROXY", https_only.url(""));
  env.set("http_proxy", proxy.url(""));
  // This names the host of the LAN server's address, and the comparison is with the target's host,
  // not the proxy's, so the proxy on the same machine stays usable for the other case.
  env.set("no_proxy", "127.0.0.1");

  // The .invalid domain is reserved and never resolves, so that address can be answered only if
  // the request goes to the proxy without a lookup of the name.
  const std::pair<std::string, std::string> cases[] = {
      {"http://models.invalid/v1", "through the proxy"},
      {lan.url("/v1"), "direct"},
  };
  for (const auto& [base, expected] : cases) {
    auto provider = Provider::from_config(AiConfig{"openai", "", base, "m"});
    ASSERT_TRUE(provider);
    auto text = provider->complete(ChatRequest{"s", "u", {}, 8});
    ASSERT_TRUE(text) << base << ": " << text.error().display();
    EXPECT_EQ(text->text, expected) << base;
  }
  // A proxy receives the full address as its target, not just the path. The single entry also
  // shows that the LAN request did not pass through here.
  EXPECT_EQ(via_proxy, std::vector<std::string>{"http://models.invalid/v1/chat/completions"});
}

}  // namespace
