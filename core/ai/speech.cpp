/*
 * Turns a short text into playable audio through an OpenAI-style or Gemini endpoint. `synthesize`
 * settles the settings and the connection, checks them before anything is sent, builds the request
 * for the protocol and passes the reply to `decode_response`. That step reports errors first, then
 * takes the body as an audio file or, for Gemini, unpacks base64 parts from JSON and puts a WAV
 * header before raw samples. Speed takes two routes: the OpenAI-style request carries it, while
 * for Gemini it becomes the playback rate of the result. Error texts from a provider pass through
 * `short_reason`, which masks the key.
 */
#include "core/ai/speech.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ai/provider.hpp"
#include "core/text/unicode.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/http/client.hpp"
#include "platform/url/percent.hpp"
#include "platform/url/url.hpp"

namespace tidewell_core::ai {

Result<void> SpeechSettings::validate() const {
  if (text::trim(model).empty() || text::trim(voice).empty())
    return platform::unexpected(Error::ai("朗读模型 ID 与音色必填"));
  // The finite test is needed for NaN, which compares false against both limits and would pass
  // them. The limits 0.25 and 4 themselves are accepted.
  if (!std::isfinite(speed) || speed < 0.25 || speed > 4)
    return platform::unexpected(Error::ai("朗读速度必须在 0.25–4 之间"));
  return {};
}

}  // namespace tidewell_core::ai

// Reads the settings from an object by key or from an array of four by position. Missing fields
// are reported before wrong types, in the order of declaration, so an object with a numeric
// `model` and no `speed` is told about `speed`.
platform::Expected<tidewell_core::ai::SpeechSettings, std::string>
platform::json::Decode<tidewell_core::ai::SpeechSettings>::from(const Json& v) {
  tidewell_core::ai::SpeechSettings s;
  auto field = [&](const char* key, size_t index) -> const Json* {
    if (v.is_object()) {
      auto it = v.find(key);
      return it == v.end() ? nullptr : &*it;
    }
    // An array of any other length has no fields at all, so one of three elements fails with the
    // message for a missing `profile_id`.
    if (v.is_array() && v.size() == 4) return &v[index];
    return nullptr;
  };
  // Must come before the lookups: a plain string or number would otherwise be reported as a
  // missing field and not as a wrong type.
  if (!v.is_object() && !v.is_array()) return unexpected(invalid_type(v, "struct SpeechSettings"));
  if (auto twice = repeated_key(v, {"profile_id", "model", "voice", "speed"}))
    return unexpected("duplicate field `" + *twice + "`");
  const Json *id = field("profile_id", 0), *model = field("model", 1), *voice = field("voice", 2),
             *speed = field("speed", 3);
  if (!id) return unexpected(std::string("missing field `profile_id`"));
  if (!model) return unexpected(std::string("missing field `model`"));
  if (!voice) return unexpected(std::string("missing field `voice`"));
  if (!speed) return unexpected(std::string("missing field `speed`"));
  auto i = Decode<int64_t>::from(*id);
  if (!i) return unexpected(i.error());
  if (!model->is_string()) return unexpected(invalid_type(*model, "a string"));
  if (!voice->is_string()) return unexpected(invalid_type(*voice, "a string"));
  if (!speed->is_number()) return unexpected(invalid_type(*speed, "f64"));
  s.profile_id = *i;
  s.model = model->get<std::string>();
  s.voice = voice->get<std::string>();
  s.speed = speed->get<double>();
  return s;
}

namespace tidewell_core::ai::speech {

using platform::json::Json;

void to_json(Json& j, const SpeechAudio& audio) {
  Json bytes = Json::array();
  // Read as unsigned, so that the byte 0xFF is written as 255 and not as a negative number.
  for (unsigned char c : audio.bytes) bytes.push_back(int(c));
  j = {{"bytes", std::move(bytes)}, {"mime", audio.mime}, {"playback_rate", audio.playback_rate}};
}

namespace {

constexpr const char* kNotAudio = "朗读端点未返回可播放音频，请检查语音模型与协议";

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Writes the lowest `bytes` bytes of the value, least significant first: 24000 is 0x5DC0, so four
// bytes come out as C0 5D 00 00.
void put_le(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// Puts a 44-byte header for 16-bit mono PCM before the samples. The first size field counts
// everything after its own 8 bytes, that is 36 bytes of header and the samples: 48,000 bytes of
// sound give 48,036.
std::string wav(std::string_view pcm, uint32_t rate) {
  std::string out = "RIFF";
  put_le(out, uint32_t(pcm.size() + 36), 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  // Format 1 is plain PCM, and the 1 after it is the number of channels.
  put_le(out, 1, 2);
  put_le(out, 1, 2);
  put_le(out, rate, 4);
  // Bytes per second at two bytes a sample: a rate of 24000 gives 48000. This field and the two
  // after it must change together with the sample width or the channel count.
  put_le(out, rate * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out += "data";
  put_le(out, uint32_t(pcm.size()), 4);
  out.append(pcm);
  return out;
}

// Looks through the pieces between semicolons for the first usable rate:
// "audio/L16;codec=pcm;rate=24000" gives 24000. A malformed rate does not end the search, and the
// last piece moves `start` past the end, which does.
std::optional<uint32_t> pcm_rate(std::string_view mime) {
  size_t start = 0;
  while (start <= mime.size()) {
    size_t end = mime.find(';', start);
    if (end == std::string_view::npos) end = mime.size();
    std::string_view piece = text::trim(mime.substr(start, end - start));
    if (piece.rfind("rate=", 0) == 0) {
      std::string_view digits = piece.substr(5);
      if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
      // Leading zeros do not count against the 32-bit limit, whatever their number.
      bool ok = !digits.empty();
      uint64_t value = 0;
      for (char c : digits) {
        // Once the value has passed 32 bits a further digit is refused before it is multiplied in,
        // so the 64-bit sum cannot overflow however long the number is. A value that passes the
        // limit with its last digit is caught after the loop.
        if (c < '0' || c > '9' || value > 0xFFFFFFFFu) ok = false;
        if (ok) value = value * 10 + uint64_t(c - '0');
      }
      if (ok && value <= 0xFFFFFFFFu) return uint32_t(value);
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string json_text(const Json& v) { return v.is_string() ? v.get<std::string>() : platform::json::dump(v); }

// Collects the sound of the first candidate. A part that is a whole WAV or MPEG file is returned
// at once; raw PCM parts are joined in order and get one header at the end.
Result<SpeechAudio> gemini_audio(const Json& body, double speed) {
  const Json* parts = nullptr;
  // Each level is tested for presence and type before it is indexed, so a body of another shape
  // leaves `parts` null and ends in the error below.
  if (body.is_object() && body.contains("candidates") && body["candidates"].is_array() && !body["candidates"].empty()) {
    const Json& c = body["candidates"][0];
    if (c.is_object() && c.contains("content") && c["content"].is_object() && c["content"].contains("parts") &&
        c["content"]["parts"].is_array())
      parts = &c["content"]["parts"];
  }
  if (!parts) return platform::unexpected(Error::ai("Gemini 未返回语音（可能被拦截或模型不支持）"));
  std::string pcm;
  std::optional<uint32_t> rate;
  for (const auto& part : *parts) {
    if (!part.is_object() || !part.contains("inlineData")) continue;
    const Json& inline_data = part["inlineData"];
    std::string mime =
        inline_data.is_object() && inline_data.contains("mimeType") && inline_data["mimeType"].is_string()
            ? inline_data["mimeType"].get<std::string>()
            : std::string();
    std::string data = inline_data.is_object() && inline_data.contains("data") && inline_data["data"].is_string()
                           ? inline_data["data"].get<std::string>()
                           : std::string();
    // The shortest names accepted below, such as "audio/wav", have 9 characters, so a missing or
    // shorter type cannot match any of them.
    if (mime.size() < 9) return platform::unexpected(Error::ai("Gemini 返回了不支持的音频格式"));
    if (mime.rfind("audio/wav", 0) == 0 || mime.rfind("audio/mpeg", 0) == 0) {
      auto bytes = platform::crypto::base64_decode(data);
      if (!bytes) return platform::unexpected(Error::ai("Gemini 音频编码无效"));
      QM_TRY(auto audio, decode_binary(*bytes, mime));
      // `decode_binary` sets a rate of 1.0; the request to Gemini carries no speed, so the wanted
      // speed is applied at playback.
      audio.playback_rate = speed;
      return audio;
    }
    if (mime.rfind("audio/L16", 0) == 0 || mime.rfind("audio/pcm", 0) == 0) {
      // A type without a usable rate counts as 24000. All PCM parts must agree, because the one
      // header written at the end can name only a single rate.
      uint32_t r = pcm_rate(mime).value_or(24000);
      if (r < 8000 || r > 96000 || (rate && *rate != r))
        return platform::unexpected(Error::ai("Gemini PCM 采样率无效"));
      auto bytes = platform::crypto::base64_decode(data);
      if (!bytes) return platform::unexpected(Error::ai("Gemini PCM 编码无效"));
      pcm += *bytes;
      rate = r;
      continue;
    }
    return platform::unexpected(Error::ai("Gemini 返回了不支持的音频格式"));
  }
  // A sample takes two bytes, so an odd length cannot be whole samples. Sound that is not empty
  // came from a part that also set `rate`, which makes the dereference below valid.
  if (pcm.empty() || pcm.size() % 2) return platform::unexpected(Error::ai("Gemini 未返回有效 PCM 音频"));
  return SpeechAudio{wav(pcm, *rate), "audio/wav", speed};
}

}  // namespace

std::string endpoint(std::string_view base, std::string_view version, std::string_view path) {
  std::string b(base);
  while (!b.empty() && b.back() == '/') b.pop_back();
  if (ends_with(b, "/v1beta"))
    b.resize(b.size() - 7);
  else if (ends_with(b, "/v1"))
    b.resize(b.size() - 3);
  return b + "/" + std::string(version) + "/" + std::string(path);
}

// Masks the key, joins the words with single spaces and keeps 240 characters. Masking comes first,
// because a key that had been cut short would no longer match.
std::string short_reason(std::string_view input, std::string_view key) {
  std::string masked = redact(input, key);
  std::string out;
  std::string_view rest = masked;
  while (true) {
    rest = text::trim(rest);
    if (rest.empty()) break;
    // Find the end of this word: the first white space character.
    size_t end = 0;
    while (end < rest.size()) {
      std::string_view tail = rest.substr(end);
      // `rest` was trimmed at its end above, so trimming the tail can shorten it only at the
      // front: a change in size means that white space starts here.
      if (text::trim(tail).size() != tail.size()) break;
      size_t step = 1;
      while (end + step < rest.size() && (static_cast<unsigned char>(rest[end + step]) & 0xC0) == 0x80) ++step;
      // Moves on by a whole UTF-8 character, since a tail that began inside one could not be
      // judged.
      end += step;
    }
    if (!out.empty()) out += ' ';
    out.append(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return std::string(text::take_chars(out, 240));
}

// The leading bytes decide the format and the reported type. The declared type can only refuse: an
// MP3 body labelled "application/octet-stream" passes, and one labelled "text/html" does not.
Result<SpeechAudio> decode_binary(std::string_view body, std::string_view content_type) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(body[i]); };
  // Without an ID3 tag an MPEG frame must open the body with eleven set bits: FF FB passes, FF D8
  // does not.
  bool mpeg = body.rfind("ID3", 0) == 0 || (body.size() >= 2 && at(0) == 0xFF && at(1) >= 0xE0);
  // Bytes 4 to 7 hold the size, so "WAVE" is looked for at offset 8.
  bool wave = body.size() >= 12 && body.rfind("RIFF", 0) == 0 && body.substr(8, 4) == "WAVE";
  bool ogg = body.rfind("OggS", 0) == 0;
  std::string_view type = text::trim(content_type.substr(0, content_type.find(';')));
  if (body.empty() || !(mpeg || wave || ogg) || type.find("json") != std::string_view::npos ||
      type.rfind("text/", 0) == 0)
    return platform::unexpected(Error::ai(kNotAudio));
  return SpeechAudio{std::string(body), wave ? "audio/wav" : ogg ? "audio/ogg" : "audio/mpeg", 1.0};
}

Result<SpeechAudio> decode_response(ProviderKind kind, int status, std::string_view content_type, std::string_view body,
                                    double speed, std::string_view key) {
  auto parsed = platform::json::parse(body);
  std::string reason;
  // Looked at whatever the status is, because an error can also come with a 200. An `error` of
  // null leaves the reason empty and does not fail a success reply.
  if (parsed && parsed->is_object() && parsed->contains("error")) {
    const Json& error = (*parsed)["error"];
    std::string message, code;
    if (error.is_object()) {
      if (error.contains("message") && error["message"].is_string()) message = error["message"].get<std::string>();
      if (error.contains("code"))
        code = json_text(error["code"]);
      else if (error.contains("status"))
        code = json_text(error["status"]);
    } else if (error.is_string()) {
      message = error.get<std::string>();
    }
    // A code of 429 with the message "Too many" gives "429 Too many". When one of them is empty,
    // `short_reason` drops the spare space, and with both empty the reason is empty too.
    reason = short_reason(code + " " + message, key);
  }
  if (status < 200 || status > 299)
    return platform::unexpected(
        Error::ai("朗读 HTTP " + std::to_string(status) + ": " + (reason.empty() ? "请检查模型、权限与端点" : reason)));
  if (!reason.empty()) return platform::unexpected(Error::ai("朗读服务: " + reason));
  // An audio file is not JSON, so for the other protocols a body that failed to parse is the
  // normal case; only Gemini needs the parsed form.
  if (kind != ProviderKind::Gemini) return decode_binary(body, content_type);
  if (!parsed) return platform::unexpected(Error::ai("Gemini 未返回有效 JSON 音频响应"));
  auto audio = gemini_audio(*parsed, speed);
  if (audio) return audio;
  auto said = [&](const char* pointer) -> std::optional<std::string> {
    auto p = Json::json_pointer(pointer);
    if (parsed->contains(p) && parsed->at(p).is_string()) return parsed->at(p).get<std::string>();
    return std::nullopt;
  };
  // With no usable audio, the block reason or else the text the model wrote tells more than the
  // decoding error, which is returned only when neither is a string.
  auto why = said("/promptFeedback/blockReason");
  if (!why) why = said("/candidates/0/content/parts/0/text");
  if (why) return platform::unexpected(Error::ai("Gemini 未返回音频: " + short_reason(*why, key)));
  return audio;
}

Result<std::string> gemini_url(std::string_view base, std::string_view model) {
  std::string url_text = endpoint(base, "v1beta", "models/");
  auto url = platform::url::Url::parse_or_error(url_text);
  if (!url) return platform::unexpected(Error::url(url.error()));
  if (!url->has_host() && url->pathname().rfind("/", 0) != 0) return platform::unexpected(Error::ai("朗读端点无效"));
  std::string name(text::trim(model));
  while (name.rfind("models/", 0) == 0) name.erase(0, 7);
  // One path segment: the path set plus "/" and "%", so that a slash in a model name cannot add a segment
  // and the colon before the method stays as it is.
  std::string segment;
  for (char c : name + ":generateContent") {
    // A model named "a/b" becomes "a%2Fb:generateContent". "%" is escaped as well, so a name that
    // already holds "%2F" is sent as that literal text.
    if (c == '/' || c == '%')
      segment += c == '/' ? "%2F" : "%25";
    else
      platform::url::detail::percent_encode_into(segment, std::string_view(&c, 1),
                                                 platform::url::detail::EncodeSet::path);
  }
  // The segment belongs at the end of the path, so the query and the fragment are cut off here and
  // put back after it.
  std::string href = url->href();
  std::string tail = url->search() + url->hash();
  std::string head = href.substr(0, href.size() - tail.size());
  // The path ends in "models/" and the join adds its own slash.
  if (!head.empty() && head.back() == '/') head.pop_back();
  return head + "/" + segment + tail;
}

// With `preview` the given settings are tried on the profile they name; without it the stored
// settings and the connection assigned to "speech" are used. Both ways meet before validation, so
// the same limits hold for each, and every failure leaves as a text.
platform::Expected<SpeechAudio, std::string> synthesize(const store::Store& store, const std::string& text,
                                                        const std::optional<SpeechSettings>& preview,
                                                        std::stop_token stop) {
  auto fail = [](const Error& e) { return platform::unexpected(to_err(e)); };
  SpeechSettings settings;
  AiConfig connection;
  if (!preview) {
    auto stored = store.speech_settings();
    if (!stored) return fail(stored.error());
    if (!*stored) return platform::unexpected(std::string("请在 AI 设置中单独配置朗读模型与音色"));
    settings = **stored;
    auto config = store.resolve_ai_for("speech");
    if (!config) return fail(config.error());
    if (!*config) return platform::unexpected(std::string("请先单独分配朗读模型"));
    connection = **config;
  } else {
    settings = *preview;
    auto profiles = store.list_ai_profiles();
    if (!profiles) return fail(profiles.error());
    const store::AiProfile* found = nullptr;
    for (const auto& p : *profiles)
      if (p.id == settings.profile_id) found = &p;
    if (!found) return platform::unexpected(std::string("朗读接入已被删除"));
    if (found->key_unreadable) return fail(Error::ai(store::kUnreadableKey));
    // The model stays blank because the speech settings carry their own, which is the one sent
    // below.
    connection = {found->protocol, found->api_key, found->base_url, ""};
  }
  if (auto valid = settings.validate(); !valid) return fail(valid.error());
  // Counted in characters, not bytes, and before trimming: 2000 Chinese characters pass, and
  // spaces around the text count towards the limit.
  size_t count = text::char_count(text);
  if (text::trim(text).empty() || count > 2000) return fail(Error::ai("朗读片段须为 1–2000 字符"));
  auto kind = parse_provider_kind(connection.provider);
  if (!kind) return fail(Error::ai("未知协议: " + connection.provider));
  std::string base(text::trim(connection.base_url));
  if (base.empty()) base = default_base_url(*kind);
  if (*kind == ProviderKind::Anthropic)
    return fail(Error::ai("此文本协议不支持语音，请选择 OpenAI 兼容或 Gemini 接入"));
  const std::string& key = connection.api_key;
  std::string model(text::trim(settings.model)), voice(text::trim(settings.voice));
  platform::http::Request request;
  request.method = "POST";
  if (*kind == ProviderKind::Gemini) {
    auto url = gemini_url(base, model);
    if (!url) return fail(url.error());
    request.url = std::move(*url);
    request.headers.emplace_back("x-goog-api-key", key);
    Json body = {{"contents", Json::array({{{"parts", Json::array({{{"text", text}}})}}})},
                 {"generationConfig",
                  {{"responseModalities", Json::array({"AUDIO"})},
                   {"speechConfig", {{"voiceConfig", {{"prebuiltVoiceConfig", {{"voiceName", voice}}}}}}}}}};
    platform::http::set_json(request, platform::json::dump(body));
  } else {
    request.url = openai_endpoint(base, "audio/speech");
    if (!key.empty()) request.headers.emplace_back("Authorization", "Bearer " + key);
    // The speed is part of this request, so the audio comes back already at that speed and keeps a
    // playback rate of 1.0.
    Json body = {
        {"input", text}, {"model", model}, {"response_format", "mp3"}, {"speed", settings.speed}, {"voice", voice}};
    platform::http::set_json(request, platform::json::dump(body));
  }
  request.total_timeout = std::chrono::seconds(90);
  request.connect_timeout = std::chrono::seconds(90);
  request.stop = stop;
  request.same_origin_redirects = true;  // the key goes with the request
  platform::http::Client client(speech_client_options());
  auto reply = client.exchange(request);
  // A reply that breaks off while its body is read did arrive: that is the network's failure, not the
  // provider's.
  if (!reply && reply.error().in_body && reply.error().kind != platform::http::Failure::Kind::cancelled)
    return fail(Error::net(reply.error().text));
  // A cancelled exchange ends here too, even when its body had begun to arrive.
  if (!reply) return fail(ai_error("Speech", reply.error()));
  // Only a value of printable ASCII and tabs counts; any other byte makes it no type at all.
  std::string type = reply->header("content-type").value_or("");
  bool printable = std::all_of(type.begin(), type.end(), [](char c) {
    return c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E);
  });
  // An empty type passes both type checks of `decode_binary`, so the leading bytes alone decide
  // then.
  if (!printable) type.clear();
  // Failure statuses are handled in there as well; the key goes along so that it can be masked in
  // the reason.
  auto audio = decode_response(*kind, reply->status, type, reply->body, settings.speed, key);
  if (!audio) return fail(audio.error());
  return *audio;
}

}  // namespace tidewell_core::ai::speech
