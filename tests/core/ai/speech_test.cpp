/*
 * Feeds ready-made provider replies to the speech code and checks that each becomes playable audio
 * or an exact error text, then checks how reasons are shortened and request URLs are built. Raw
 * bytes pass through inline_part, which encodes them, and gemini, which wraps the parts in reply
 * JSON; decode_response gets the result with a status, a content type, a rate and a key. Success
 * yields bytes, a MIME type and a playback rate, while failure yields an error whose display text
 * is compared whole. The tests share only these builders and constants, so their order does not
 * matter.
 */
#include "core/ai/speech.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/text/unicode.hpp"
#include "platform/crypto/digest.hpp"

namespace {

using platform::json::Json;
using tidewell_core::ai::ProviderKind;
namespace speech = tidewell_core::ai::speech;

// The table test below passes this key to decode_response. The quota case puts it inside the
// server's message, so its expected "for [redacted]" fails if the key comes through.
const char* kKey = "sk-MARKER-7";

// Yields {"candidates":[{"content":{"parts":parts}}]}. The braces add no array around parts, so a
// caller passes an array even for a single part.
std::string gemini(const Json& parts) {
  return Json{{"candidates", Json::array({{{"content", {{"parts", parts}}}}})}}.dump();
}
// The bytes are encoded here, so this builder gives valid base64. Cases about bad encoding write
// inlineData by hand: "AQACAA" has 6 characters where padding would make 8.
Json inline_part(const std::string& mime, const std::string& bytes) {
  return {{"inlineData", {{"mimeType", mime}, {"data", platform::crypto::base64_encode(bytes)}}}};
}

// For the OpenAi kinds the content type can refuse a reply but does not name its format: wave
// bytes sent as application/octet-stream are audio/wav, while mp3 bytes sent as text/html are
// refused.
TEST(Speech, DecodesEachReplyOrNamesWhyNot) {
  // The explicit length 16 keeps the NUL bytes of the size field; without it the string would end
  // after "RIFF\x04".
  const std::string mp3 = "ID3\x03rest", wave = std::string("RIFF\x04\0\0\0WAVEfmt ", 16), ogg = "OggSdata";
  const std::string not_audio = "AI 调用失败: 朗读端点未返回可播放音频，请检查语音模型与协议";
  struct Case {
    const char* what;
    ProviderKind kind;
    int status;
    std::string type, body;
    // One field serves both outcomes. If a case that should fail decodes after all, the loop
    // compares a MIME type with the error text and the test still fails.
    std::string mime_or_error;
    // Wrapped PCM counts 44 header bytes plus the samples: "ab" alone gives 46, and "ab" joined
    // with "cd" gives 48.
    size_t size = 0;
    // The loop passes 1.5 in every case. OpenAi audio must still answer 1.0, and only the Gemini
    // cases expect 1.5 back.
    double rate = 1.0;
  } cases[] = {
      {"mp3 by its tag", ProviderKind::OpenAiChat, 200, "audio/mpeg", mp3, "audio/mpeg", mp3.size()},
      {"mp3 by its frame sync", ProviderKind::OpenAiResponses, 200, "", "\xFF\xF3xx", "audio/mpeg", 4},
      {"wav whatever the header says", ProviderKind::OpenAiChat, 200, "application/octet-stream", wave, "audio/wav",
       wave.size()},
      {"ogg with parameters", ProviderKind::OpenAiChat, 200, "audio/ogg; codecs=opus", ogg, "audio/ogg", ogg.size()},
      {"json type", ProviderKind::OpenAiChat, 200, " application/json ; x", mp3, not_audio},
      {"text type", ProviderKind::OpenAiChat, 200, "text/html", mp3, not_audio},
      {"empty body", ProviderKind::OpenAiChat, 200, "audio/mpeg", "", not_audio},
      {"short RIFF", ProviderKind::OpenAiChat, 200, "audio/wav", "RIFFxxxxWAV", not_audio},
      {"error inside a success", ProviderKind::OpenAiChat, 200, "application/json",
       R"({"error":{"code":"quota","message":"no  credit\n for )" + std::string(kKey) + R"("}})",
       "AI 调用失败: 朗读服务: quota no credit for [redacted]"},
      {"status without a reason", ProviderKind::OpenAiChat, 401, "text/plain", "denied",
       "AI 调用失败: 朗读 HTTP 401: 请检查模型、权限与端点"},
      {"status with a string error", ProviderKind::Gemini, 500, "", R"({"error":"busy"})",
       "AI 调用失败: 朗读 HTTP 500: busy"},
      {"status code from status", ProviderKind::Gemini, 429, "", R"({"error":{"status":"RESOURCE_EXHAUSTED"}})",
       "AI 调用失败: 朗读 HTTP 429: RESOURCE_EXHAUSTED"},
      {"gemini pcm", ProviderKind::Gemini, 200, "",
       gemini(Json::array({inline_part("audio/L16;codec=pcm;rate=16000", "ab"), inline_part("audio/pcm", "")})),
       "AI 调用失败: Gemini PCM 采样率无效"},
      {"gemini pcm parts joined", ProviderKind::Gemini, 200, "",
       gemini(Json::array(
           {{{"text", "x"}}, inline_part("audio/L16;rate=16000", "ab"), inline_part("audio/L16; rate=16000", "cd")})),
       "audio/wav", 48, 1.5},
      {"gemini pcm at the default rate", ProviderKind::Gemini, 200, "",
       gemini(Json::array({inline_part("audio/L16", "ab")})), "audio/wav", 46, 1.5},
      {"gemini odd pcm", ProviderKind::Gemini, 200, "", gemini(Json::array({inline_part("audio/pcm", "abc")})),
       "AI 调用失败: Gemini 未返回有效 PCM 音频"},
      {"gemini rate too low", ProviderKind::Gemini, 200, "",
       gemini(Json::array({inline_part("audio/L16;rate=4000", "ab")})), "AI 调用失败: Gemini PCM 采样率无效"},
      {"gemini bad pcm encoding", ProviderKind::Gemini, 200, "",
       gemini(Json::array({{{"inlineData", {{"mimeType", "audio/pcm"}, {"data", "!!"}}}}})),
       "AI 调用失败: Gemini PCM 编码无效"},
      {"gemini pcm without its padding", ProviderKind::Gemini, 200, "",
       gemini(Json::array({{{"inlineData", {{"mimeType", "audio/pcm"}, {"data", "AQACAA"}}}}})),
       "AI 调用失败: Gemini PCM 编码无效"},
      {"gemini audio without its padding", ProviderKind::Gemini, 200, "",
       gemini(Json::array({{{"inlineData", {{"mimeType", "audio/wav"}, {"data", "AQI"}}}}})),
       "AI 调用失败: Gemini 音频编码无效"},
      {"gemini mp3 part", ProviderKind::Gemini, 200, "", gemini(Json::array({inline_part("audio/mpeg", mp3)})),
       "audio/mpeg", mp3.size(), 1.5},
      {"gemini other format", ProviderKind::Gemini, 200, "", gemini(Json::array({inline_part("audio/ogg", ogg)})),
       "AI 调用失败: Gemini 返回了不支持的音频格式"},
      {"gemini not json", ProviderKind::Gemini, 200, "", "RIFF", "AI 调用失败: Gemini 未返回有效 JSON 音频响应"},
      {"gemini no parts", ProviderKind::Gemini, 200, "", R"({"candidates":[]})",
       "AI 调用失败: Gemini 未返回语音（可能被拦截或模型不支持）"},
      {"gemini blocked", ProviderKind::Gemini, 200, "",
       R"({"promptFeedback":{"blockReason":"SAFETY"},"candidates":[{"content":{"parts":[{"text":"no"}]}}]})",
       "AI 调用失败: Gemini 未返回音频: SAFETY"},
      {"gemini answered in words", ProviderKind::Gemini, 200, "",
       gemini(Json::array({{{"text", "  I  cannot\nread this "}}})),
       "AI 调用失败: Gemini 未返回音频: I cannot read this"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto audio = speech::decode_response(c.kind, c.status, c.type, c.body, 1.5, kKey);
    if (!audio) {
      EXPECT_EQ(audio.error().display(), c.mime_or_error);
      continue;
    }
    EXPECT_EQ(audio->mime, c.mime_or_error);
    EXPECT_EQ(audio->bytes.size(), c.size);
    EXPECT_EQ(audio->playback_rate, c.rate);
  }
}

TEST(Speech, WrapsPcmInAWaveHeader) {
  auto audio = speech::decode_response(ProviderKind::Gemini, 200, "",
                                       gemini(Json::array({inline_part("audio/L16;rate=16000", "abcd")})), 1.0, "");
  ASSERT_TRUE(audio);
  // Numbers are little-endian. With 4 sample bytes the RIFF size is 36 + 4 = 40 (0x28), the rate
  // 16000 is 0x3e80, and one channel of 16 bits gives 2 bytes a frame and 32000 (0x7d00) bytes a
  // second.
  const std::string expected = std::string("RIFF", 4) + std::string("\x28\0\0\0", 4) + "WAVEfmt " +
                               std::string("\x10\0\0\0\x01\0\x01\0", 8) + std::string("\x80\x3e\0\0", 4) +
                               std::string("\0\x7d\0\0", 4) + std::string("\x02\0\x10\0", 4) + "data" +
                               std::string("\x04\0\0\0", 4) + "abcd";
  EXPECT_EQ(audio->bytes, expected);
}

// The rate is the first "rate=" parameter that holds an unsigned 32-bit number, however many leading zeros
// it is written with; 0 stands for the rate error.
TEST(Speech, ReadsThePcmRateFromItsMimeParameters) {
  // A value that does not parse is passed over, and one that parses is final. 4294967296 is one
  // too large for 32 bits, so the next parameter, 16000, counts; 4294967295 fits, is chosen and is
  // then refused, without falling back to the 24000 used when no rate is given.
  const std::pair<std::string, uint32_t> cases[] = {
      {"audio/L16;rate=16000", 16000},
      {"audio/L16;rate=00000016000", 16000},
      {"audio/L16;rate=0000000000000000000000000000016000", 16000},
      {"audio/L16; rate=+016000 ", 16000},
      {"audio/L16;rate=+;rate=16000", 16000},
      {"audio/L16;rate=-16000;rate=16000", 16000},
      {"audio/L16;rate=16 000;rate=32000", 32000},
      {"audio/L16;rate=4294967296;rate=16000", 16000},
      {"audio/L16;rate=99999999999999999999999;rate=16000", 16000},
      {"audio/L16;codec=pcm", 24000},
      {"audio/L16;rate=0000000000004294967295", 0},
      {"audio/L16;rate=00000000007999", 0},
  };
  for (const auto& [mime, rate] : cases) {
    SCOPED_TRACE(mime);
    auto audio =
        speech::decode_response(ProviderKind::Gemini, 200, "", gemini(Json::array({inline_part(mime, "ab")})), 1.0, "");
    if (rate == 0) {
      ASSERT_FALSE(audio);
      EXPECT_EQ(audio.error().display(), "AI 调用失败: Gemini PCM 采样率无效");
      continue;
    }
    ASSERT_TRUE(audio) << audio.error().display();
    // 44 header bytes and the 2 of "ab". It is an ASSERT because the loop below indexes bytes 24
    // to 27.
    ASSERT_EQ(audio->bytes.size(), 46u);
    uint32_t header_rate = 0;
    // Reads the header's sample rate from its highest byte down: 80 3E 00 00 becomes 0x3E80, or
    // 16000. The cast to uint8_t keeps a byte such as 0x80 from being sign-extended over the bits
    // already gathered.
    for (int i = 3; i >= 0; --i) header_rate = header_rate << 8 | uint8_t(audio->bytes[24 + i]);
    EXPECT_EQ(header_rate, rate);
  }
}

TEST(Speech, ShortReasonRedactsFoldsAndCuts) {
  EXPECT_EQ(speech::short_reason(" a\t\tb \n sk-1 ", "sk-1"), "a b [redacted]");
  EXPECT_EQ(speech::short_reason(std::string(300, 'x'), ""), std::string(240, 'x'));
  // The limit of 240 counts characters, not bytes. Each of these takes 3 bytes in UTF-8, so a byte
  // limit would keep only 80 of them.
  std::string wide;
  for (int i = 0; i < 241; ++i) wide += "字";
  EXPECT_EQ(tidewell_core::text::char_count(speech::short_reason(wide, "")), 240u);
}

// One trailing version segment gives way to the version asked for, even a different one such as
// v1beta. A second one stays, as it may be part of the server's own path.
TEST(Speech, EndpointDropsOneVersion) {
  struct Case {
    const char *base, *expected;
  } cases[] = {
      {"https://h/v1//", "https://h/v1/audio/speech"},
      {"https://h/v1beta", "https://h/v1/audio/speech"},
      {"https://h/v1/v1", "https://h/v1/v1/audio/speech"},
      {"https://h", "https://h/v1/audio/speech"},
  };
  for (const auto& c : cases) EXPECT_EQ(speech::endpoint(c.base, "v1", "audio/speech"), c.expected) << c.base;
}

// Spaces around the model and its leading "models/" prefixes go, repeated ones too. What remains
// is percent-encoded, so the slash in "a/b c" becomes %2F and cannot open another path level.
TEST(Speech, GeminiModelIsOnePathSegment) {
  struct Case {
    std::string base, model, url;
  } cases[] = {
      {"https://g.example/v1beta/", "models/tts-x", "https://g.example/v1beta/models/tts-x:generateContent"},
      {"https://g.example/v1", " tts-x ", "https://g.example/v1beta/models/tts-x:generateContent"},
      {"https://g.example", "models/models/a/b c", "https://g.example/v1beta/models/a%2Fb%20c:generateContent"},
  };
  for (const auto& c : cases) {
    auto url = speech::gemini_url(c.base, c.model);
    ASSERT_TRUE(url) << c.base;
    EXPECT_EQ(*url, c.url);
  }
  // A base that is no URL is refused with the URL parser's own reason.
  EXPECT_EQ(speech::gemini_url("g.example", "tts-x").error().display(), "URL 非法: relative URL without a base");
  // A port is a 16-bit number, so 70000 is above the largest, 65535.
  EXPECT_EQ(speech::gemini_url("https://g.example:70000", "tts-x").error().display(),
            "URL 非法: port number out of range");
}

}  // namespace
