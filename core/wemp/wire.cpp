/*
 * Turns reply text into typed records and some records back into JSON. A body goes through
 * parse_reply to read_envelope, which checks the wrapper and passes its data to the read_record
 * specialization for T; that one opens a Fields view and pulls each value out by index through
 * small typed readers. The first failure leaves through QM_TRY as a message string, so no
 * half-filled record reaches a caller. The index of a key in its list is also its place in the
 * array form, so reordering a list changes which arrays are accepted.
 */
#include "core/wemp/wire.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <limits>

namespace tidewell_core::wemp {

using platform::unexpected;
template <class T>
using Read = platform::Expected<T, std::string>;

namespace {

// The listed keys of one record, found in an object or by position in an array.
class Fields {
 public:
  // Only arrays that are too long are refused here. A shorter one passes, and its absent tail is
  // reported by `at` as missing: for the five book keys, an array of two values gives book_id and
  // title and leaves the other three empty. Keys of an object that are not listed are ignored.
  static Read<Fields> open(const Json& v, std::initializer_list<const char*> keys) {
    if (v.is_object()) return Fields(v, keys);
    if (v.is_array()) {
      if (v.size() > keys.size())
        return unexpected(fmt::format("an array of {} values for {} keys", v.size(), keys.size()));
      return Fields(v, keys);
    }
    return unexpected(platform::json::invalid_type(v, "an object"));
  }

  // The value of the i-th key; nullptr when missing.
  Read<const Json*> at(size_t i) const {
    const char* name = keys_[i];
    if (value_->is_array()) return i < value_->size() ? &(*value_)[i] : nullptr;
    // Checked before the lookup, since find would yield a single value and hide the repetition.
    // Because it happens per requested key, a repeated key that is not listed does no harm.
    if (platform::json::repeated_key(*value_, {name})) return unexpected(fmt::format("duplicate field `{}`", name));
    auto found = value_->find(name);
    return found == value_->end() ? nullptr : &*found;
  }
  const char* name(size_t i) const { return keys_[i]; }
  bool is_array() const { return value_->is_array(); }

 private:
  Fields(const Json& v, std::initializer_list<const char*> keys) : value_(&v), keys_(keys) {}
  // Borrowed, not owned: the parsed value must outlive this view and the pointers that `at` gives
  // out.
  const Json* value_;
  // Copied out of the initializer list, whose backing array ends with the call to `open`. The
  // pointers themselves stay valid because the callers pass string literals.
  std::vector<const char*> keys_;
};

Read<std::string> text(const Json& v, const char* name) {
  if (!v.is_string()) return unexpected(fmt::format("`{}`: {}", name, platform::json::invalid_type(v, "a string")));
  return v.get<std::string>();
}

Read<std::string> required_text(const Fields& f, size_t i) {
  QM_TRY(const Json* v, f.at(i));
  if (!v) return unexpected(fmt::format("missing field `{}`", f.name(i)));
  return text(*v, f.name(i));
}

// Only a missing key becomes the empty string. A key that is present with null is refused by
// `text`, because null is not a string.
Read<std::string> text_or_empty(const Fields& f, size_t i) {
  QM_TRY(const Json* v, f.at(i));
  if (!v) return std::string();
  return text(*v, f.name(i));
}

Read<bool> bool_or_false(const Fields& f, size_t i) {
  QM_TRY(const Json* v, f.at(i));
  if (!v) return false;
  if (!v->is_boolean())
    return unexpected(fmt::format("`{}`: {}", f.name(i), platform::json::invalid_type(*v, "a boolean")));
  return v->get<bool>();
}

// Signed and unsigned storage are handled apart, because an unsigned value may exceed int64_t:
// 9223372036854775807 is accepted and 9223372036854775808 refused instead of wrapping to a
// negative number. A float such as 1.0 is refused too.
Read<int64_t> integer(const Json& v, const char* name) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(v.get<uint64_t>());
  return unexpected(fmt::format("`{}`: {}", name, platform::json::invalid_type(v, "i64")));
}

// A missing list counts as empty, but null does not. One bad item refuses the whole list; accepted
// items keep their order.
template <class T>
Read<std::vector<T>> list_or_empty(const Fields& f, size_t i) {
  QM_TRY(const Json* v, f.at(i));
  std::vector<T> out;
  if (!v) return out;
  if (!v->is_array())
    return unexpected(fmt::format("`{}`: {}", f.name(i), platform::json::invalid_type(*v, "a sequence")));
  for (const auto& item : *v) {
    QM_TRY(auto record, read_record<T>(item));
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace

platform::Expected<Json, std::string> parse_reply(std::string_view body) {
  return platform::json::parse_keeping_repeats(body);
}

// The raw form takes a value of whatever type without looking inside it, for replies whose data
// has no fixed record.
template <>
Read<Json> read_record<Json>(const Json& value) {
  return value;
}

template <>
Read<LoginData> read_record<LoginData>(const Json& value) {
  QM_TRY(auto f, Fields::open(value, {"access_token"}));
  QM_TRY(auto token, required_text(f, 0));
  return LoginData{std::move(token)};
}

template <>
Read<TaskItem> read_record<TaskItem>(const Json& value) {
  QM_TRY(auto f, Fields::open(value, {"cron_exp"}));
  QM_TRY(auto cron, text_or_empty(f, 0));
  return TaskItem{std::move(cron)};
}

template <>
Read<TaskList> read_record<TaskList>(const Json& value) {
  QM_TRY(auto f, Fields::open(value, {"list"}));
  QM_TRY(auto list, list_or_empty<TaskItem>(f, 0));
  return TaskList{std::move(list)};
}

template <>
Read<ArticleMpInfo> read_record<ArticleMpInfo>(const Json& value) {
  QM_TRY(auto f, Fields::open(value, {"mp_name", "logo", "biz"}));
  ArticleMpInfo info;
  QM_TRY(info.mp_name, text_or_empty(f, 0));
  QM_TRY(info.logo, text_or_empty(f, 1));
  QM_TRY(info.biz, text_or_empty(f, 2));
  return info;
}

template <>
Read<ArticleInfo> read_record<ArticleInfo>(const Json& value) {
  QM_TRY(auto f, Fields::open(value, {"mp_id", "mp_info"}));
  ArticleInfo info;
  QM_TRY(info.mp_id, text_or_empty(f, 0));
  // Missing and null both leave mp_info empty, whereas an empty object gives a present
  // ArticleMpInfo with three empty strings. Callers can therefore tell "no info" from "info
  // without details".
  QM_TRY(const Json* mp, f.at(1));
  if (mp && !mp->is_null()) {
    QM_TRY(auto read, read_record<ArticleMpInfo>(*mp));
    info.mp_info = std::move(read);
  }
  return info;
}

template <>
Read<AddMpData> read_record<AddMpData>(const Json& value) {
  QM_TRY(auto f, Fields::open(value, {"id"}));
  QM_TRY(auto id, required_text(f, 0));
  return AddMpData{std::move(id)};
}

template <>
Read<CollectData> read_record<CollectData>(const Json& value) {
  QM_TRY(auto f, Fields::open(value, {"collected"}));
  QM_TRY(const Json* v, f.at(0));
  CollectData data;
  // A missing count keeps the default 0; null goes to `integer` and is refused. The braces are
  // needed because QM_TRY expands to several statements.
  if (v) {
    QM_TRY(data.collected, integer(*v, "collected"));
  }
  return data;
}

template <>
Read<QrCodeData> read_record<QrCodeData>(const Json& value) {
  QM_TRY(auto f, Fields::open(value, {"code"}));
  QM_TRY(const Json* v, f.at(0));
  QrCodeData data;
  // Unlike the plain text fields, null is allowed here and means the same as a missing key: no
  // code.
  if (v && !v->is_null()) {
    QM_TRY(auto code, text(*v, "code"));
    data.code = std::move(code);
  }
  return data;
}

template <>
Read<QrStatusData> read_record<QrStatusData>(const Json& value) {
  QM_TRY(auto f, Fields::open(value, {"login_status", "msg"}));
  QrStatusData data;
  QM_TRY(data.login_status, bool_or_false(f, 0));
  QM_TRY(data.msg, text_or_empty(f, 1));
  return data;
}

// Serves both the items of a bookshelf reply and, through the Decode specialization in the header,
// books decoded from JSON elsewhere. Only book_id is indispensable.
template <>
Read<WereadBook> read_record<WereadBook>(const Json& value) {
  QM_TRY(auto f, Fields::open(value, {"book_id", "title", "author", "cover", "intro"}));
  WereadBook book;
  QM_TRY(book.book_id, required_text(f, 0));
  QM_TRY(book.title, text_or_empty(f, 1));
  QM_TRY(book.author, text_or_empty(f, 2));
  QM_TRY(book.cover, text_or_empty(f, 3));
  QM_TRY(book.intro, text_or_empty(f, 4));
  return book;
}

template <>
Read<BookshelfData> read_record<BookshelfData>(const Json& value) {
  QM_TRY(auto f, Fields::open(value, {"books"}));
  QM_TRY(auto books, list_or_empty<WereadBook>(f, 0));
  return BookshelfData{std::move(books)};
}

// All four keys must be present, though their strings may be empty. This is stricter than
// ArticleMpInfo, where a missing logo or biz simply reads as empty.
template <>
Read<MpFromArticle> read_record<MpFromArticle>(const Json& value) {
  QM_TRY(auto f, Fields::open(value, {"mp_id", "name", "logo", "biz"}));
  MpFromArticle mp;
  QM_TRY(mp.mp_id, required_text(f, 0));
  QM_TRY(mp.name, required_text(f, 1));
  QM_TRY(mp.logo, required_text(f, 2));
  QM_TRY(mp.biz, required_text(f, 3));
  return mp;
}

// The code is read but not judged, so a reply with an error code still comes back as a success of
// this function and the caller must look at `code`. Data that is not null is read whatever the
// code is, so data of the wrong shape refuses the whole reply. {"code":0} gives an empty message
// and no data; [0,"ok",null] is accepted, [0,"ok"] is not.
template <class T>
Read<ApiResp<T>> read_envelope(const Json& value) {
  QM_TRY(auto f, Fields::open(value, {"code", "message", "data"}));
  ApiResp<T> reply;
  QM_TRY(const Json* code, f.at(0));
  if (!code) return unexpected(std::string("missing field `code`"));
  QM_TRY(reply.code, integer(*code, "code"));
  QM_TRY(reply.message, text_or_empty(f, 1));
  QM_TRY(const Json* data, f.at(2));
  // In the array form the data element must be there, if only as null.
  if (!data && f.is_array()) return unexpected(std::string("missing field `data`"));
  if (data && !data->is_null()) {
    QM_TRY(auto read, read_record<T>(*data));
    reply.data = std::move(read);
  }
  return reply;
}

// The template body is visible only in this file, so every T that other files pass to
// read_envelope needs its instantiation here; without it the program fails to link.
template Read<ApiResp<Json>> read_envelope<Json>(const Json&);
template Read<ApiResp<LoginData>> read_envelope<LoginData>(const Json&);
template Read<ApiResp<TaskList>> read_envelope<TaskList>(const Json&);
template Read<ApiResp<ArticleInfo>> read_envelope<ArticleInfo>(const Json&);
template Read<ApiResp<AddMpData>> read_envelope<AddMpData>(const Json&);
template Read<ApiResp<CollectData>> read_envelope<CollectData>(const Json&);
template Read<ApiResp<QrCodeData>> read_envelope<QrCodeData>(const Json&);
template Read<ApiResp<QrStatusData>> read_envelope<QrStatusData>(const Json&);
template Read<ApiResp<BookshelfData>> read_envelope<BookshelfData>(const Json&);

// The keys match those in read_record<WereadBook>, so a written book reads back unchanged. Rename
// a key in both places or neither.
void to_json(Json& out, const WereadBook& book) {
  out = Json::object();
  out["book_id"] = book.book_id;
  out["title"] = book.title;
  out["author"] = book.author;
  out["cover"] = book.cover;
  out["intro"] = book.intro;
}

// Writes all four keys even when empty, which the reader of this record depends on.
void to_json(Json& out, const MpFromArticle& mp) {
  out = Json::object();
  out["mp_id"] = mp.mp_id;
  out["name"] = mp.name;
  out["logo"] = mp.logo;
  out["biz"] = mp.biz;
}

void to_json(Json& out, const WempQr& qr) {
  out = Json::object();
  out["image_url"] = qr.image_url;
  out["message"] = qr.message;
}

void to_json(Json& out, const WempQrStatus& status) {
  out = Json::object();
  out["login"] = status.login;
  out["msg"] = status.msg;
}

}  // namespace tidewell_core::wemp
