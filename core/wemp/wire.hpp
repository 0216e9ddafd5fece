#pragma once
// The records of the gathering service's administration interface and the records that the gathering commands
// exchange with the page. Reading is strict: exact keys, exact JSON types, a listed key given twice refuses
// the document, and a record may also come as an array of its values in key order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "platform/json/json.hpp"

namespace tidewell_core::wemp {

using platform::json::Json;

struct LoginData {
  std::string access_token;
};
struct TaskItem {
  std::string cron_exp;
};
struct TaskList {
  std::vector<TaskItem> list;
};
struct ArticleMpInfo {
  std::string mp_name, logo, biz;
};
struct ArticleInfo {
  std::string mp_id;
  std::optional<ArticleMpInfo> mp_info;
};
struct AddMpData {
  std::string id;
};
struct CollectData {
  int64_t collected = 0;
};
struct QrCodeData {
  std::optional<std::string> code;
};
struct QrStatusData {
  bool login_status = false;
  std::string msg;
};
struct WereadBook {
  std::string book_id, title, author, cover, intro;
};
struct BookshelfData {
  std::vector<WereadBook> books;
};
struct MpFromArticle {
  std::string mp_id, name, logo, biz;
};
struct WempQr {
  std::string image_url, message;
};
struct WempQrStatus {
  bool login = false;
  std::string msg;
};

// The reply envelope; `data` is none when absent or null.
template <class T>
struct ApiResp {
  int64_t code = 0;
  std::string message;
  std::optional<T> data;
};

// Parses a reply body, keeping a trace of every key that an object gives twice so that the readers can refuse
// a listed one.
platform::Expected<Json, std::string> parse_reply(std::string_view body);

// Reads a record from a parsed value. T is one of the records above, or Json for a raw value.
template <class T>
platform::Expected<T, std::string> read_record(const Json& value);

template <>
platform::Expected<Json, std::string> read_record<Json>(const Json& value);
template <>
platform::Expected<LoginData, std::string> read_record<LoginData>(const Json& value);
template <>
platform::Expected<TaskItem, std::string> read_record<TaskItem>(const Json& value);
template <>
platform::Expected<TaskList, std::string> read_record<TaskList>(const Json& value);
template <>
platform::Expected<ArticleMpInfo, std::string> read_record<ArticleMpInfo>(const Json& value);
template <>
platform::Expected<ArticleInfo, std::string> read_record<ArticleInfo>(const Json& value);
template <>
platform::Expected<AddMpData, std::string> read_record<AddMpData>(const Json& value);
template <>
platform::Expected<CollectData, std::string> read_record<CollectData>(const Json& value);
template <>
platform::Expected<QrCodeData, std::string> read_record<QrCodeData>(const Json& value);
template <>
platform::Expected<QrStatusData, std::string> read_record<QrStatusData>(const Json& value);
template <>
platform::Expected<WereadBook, std::string> read_record<WereadBook>(const Json& value);
template <>
platform::Expected<BookshelfData, std::string> read_record<BookshelfData>(const Json& value);
template <>
platform::Expected<MpFromArticle, std::string> read_record<MpFromArticle>(const Json& value);

template <class T>
platform::Expected<ApiResp<T>, std::string> read_envelope(const Json& value);

template <class T>
platform::Expected<ApiResp<T>, std::string> read_envelope(std::string_view body) {
  auto parsed = parse_reply(body);
  if (!parsed) return platform::unexpected(std::move(parsed).error());
  return read_envelope<T>(*parsed);
}

void to_json(Json& out, const WereadBook& book);
void to_json(Json& out, const MpFromArticle& mp);
void to_json(Json& out, const WempQr& qr);
void to_json(Json& out, const WempQrStatus& status);

}  // namespace tidewell_core::wemp

namespace platform::json {

template <>
struct Decode<tidewell_core::wemp::MpFromArticle> {
  static Expected<tidewell_core::wemp::MpFromArticle, std::string> from(const Json& v) {
    return tidewell_core::wemp::read_record<tidewell_core::wemp::MpFromArticle>(v);
  }
};
template <>
struct Decode<tidewell_core::wemp::WereadBook> {
  static Expected<tidewell_core::wemp::WereadBook, std::string> from(const Json& v) {
    return tidewell_core::wemp::read_record<tidewell_core::wemp::WereadBook>(v);
  }
};

}  // namespace platform::json
