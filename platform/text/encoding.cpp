#include "platform/text/encoding.hpp"

#include <uchardet/uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "platform/text/ascii.hpp"

namespace platform::text {

namespace {

// The detector settles within a megabyte; what it is given of the input comes in stretches of at most
// kDetectorSpan bytes, each holding bytes outside ASCII with kDetectorContext bytes on either side.
constexpr size_t kDetectorSample = 1 << 20, kDetectorSpan = 4 << 10, kDetectorContext = 16;

struct Label {
  std::string_view label;
  std::string_view encoding;
};

// The labels of the WHATWG Encoding Standard that name encodings ICU can decode, sorted by label.
constexpr Label kLabels[] = {
    {"866", "IBM866"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"arabic", "ISO-8859-6"},
    {"ascii", "windows-1252"},
    {"asmo-708", "ISO-8859-6"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"chinese", "GBK"},
    {"cn-big5", "Big5"},
    {"cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"cp819", "windows-1252"},
    {"cp866", "IBM866"},
    {"csbig5", "Big5"},
    {"cseuckr", "EUC-KR"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"csgb2312", "GBK"},
    {"csibm866", "IBM866"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"csiso58gb231280", "GBK"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csiso88598e", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"csisolatin1", "windows-1252"},
    {"csisolatin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"csisolatin5", "windows-1254"},
    {"csisolatin6", "ISO-8859-10"},
    {"csisolatin9", "ISO-8859-15"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"csisolatingreek", "ISO-8859-7"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"cskoi8r", "KOI8-R"},
    {"csksc56011987", "EUC-KR"},
    {"csmacintosh", "macintosh"},
    {"csshiftjis", "Shift_JIS"},
    {"csunicode", "UTF-16LE"},
    {"cyrillic", "ISO-8859-5"},
    {"dos-874", "windows-874"},
    {"ecma-114", "ISO-8859-6"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"euc-jp", "EUC-JP"},
    {"euc-kr", "EUC-KR"},
    {"gb18030", "gb18030"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"hebrew", "ISO-8859-8"},
    {"ibm819", "windows-1252"},
    {"ibm866", "IBM866"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"iso-8859-1", "windows-1252"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-11", "windows-874"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-100", "windows-1252"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso-ir-148", "windows-1254"},
    {"iso-ir-149", "EUC-KR"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso-ir-58", "GBK"},
    {"iso8859-1", "windows-1252"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso8859-11", "windows-874"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso8859-9", "windows-1254"},
    {"iso88591", "windows-1252"},
    {"iso885910", "ISO-8859-10"},
    {"iso885911", "windows-874"},
    {"iso885913", "ISO-8859-13"},
    {"iso885914", "ISO-8859-14"},
    {"iso885915", "ISO-8859-15"},
    {"iso88592", "ISO-8859-2"},
    {"iso88593", "ISO-8859-3"},
    {"iso88594", "ISO-8859-4"},
    {"iso88595", "ISO-8859-5"},
    {"iso88596", "ISO-8859-6"},
    {"iso88597", "ISO-8859-7"},
    {"iso88598", "ISO-8859-8"},
    {"iso88599", "windows-1254"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-15", "ISO-8859-15"},
    {"iso_8859-1:1987", "windows-1252"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"koi8_r", "KOI8-R"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"l1", "windows-1252"},
    {"l2", "ISO-8859-2"},
    {"l3", "ISO-8859-3"},
    {"l4", "ISO-8859-4"},
    {"l5", "windows-1254"},
    {"l6", "ISO-8859-10"},
    {"l9", "ISO-8859-15"},
    {"latin1", "windows-1252"},
    {"latin2", "ISO-8859-2"},
    {"latin3", "ISO-8859-3"},
    {"latin4", "ISO-8859-4"},
    {"latin5", "windows-1254"},
    {"latin6", "ISO-8859-10"},
    {"logical", "ISO-8859-8-I"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"tis-620", "windows-874"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"unicodefffe", "UTF-16BE"},
    {"us-ascii", "windows-1252"},
    {"utf-16", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"visual", "ISO-8859-8"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"windows-31j", "Shift_JIS"},
    {"windows-874", "windows-874"},
    {"windows-949", "EUC-KR"},
    {"x-cp1250", "windows-1250"},
    {"x-cp1251", "windows-1251"},
    {"x-cp1252", "windows-1252"},
    {"x-cp1253", "windows-1253"},
    {"x-cp1254", "windows-1254"},
    {"x-cp1255", "windows-1255"},
    {"x-cp1256", "windows-1256"},
    {"x-cp1257", "windows-1257"},
    {"x-cp1258", "windows-1258"},
    {"x-euc-jp", "EUC-JP"},
    {"x-gbk", "GBK"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-roman", "macintosh"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"x-sjis", "Shift_JIS"},
    {"x-unicode20utf8", "UTF-8"},
    {"x-x-big5", "Big5"},
};

// ICU's converter for each encoding where its own alias would pick a table that differs from the standard.
std::string_view icu_name(std::string_view encoding) {
  if (encoding == "GBK") return "gb18030";  // the standard decodes GBK with the gb18030 decoder
  if (encoding == "Big5") return "Big5-HKSCS";
  if (encoding == "EUC-KR") return "windows-949";
  if (encoding == "Shift_JIS") return "ibm-943_P15A-2003";
  if (encoding == "ISO-8859-8-I") return "ISO-8859-8";
  return encoding;
}

std::string trim_lower(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return ascii_lower(s);
}

// Length of the well-formed UTF-8 sequence at `i`, or 0 when it is malformed.
size_t utf8_sequence(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

// Maximal-subpart replacement: a truncated sequence yields one U+FFFD, as the standard's decoder does.
size_t malformed_length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
  size_t k = 1;
  for (; k < n && i + k < s.size(); ++k) {
    unsigned char lo = 0x80, hi = 0xBF;
    if (k == 1) {
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (b(i + k) < lo || b(i + k) > hi) break;
  }
  return k;
}

constexpr std::array<uint16_t, 32> kWindows1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ICU's windows-1252 table leaves five bytes unmapped that the standard maps to C1 controls.
std::string decode_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    append_utf8(out, c >= 0x80 && c < 0xA0 ? kWindows1252High[c - 0x80] : c);
  }
  return out;
}

void write_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  static const UChar kReplacement[] = {0xFFFD};
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, kReplacement, 1, 0, err);
}

std::optional<std::string> decode_icu(std::string_view bytes, std::string_view name) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open(std::string(name).c_str(), &err), ucnv_close);
  if (U_FAILURE(err) || !cnv) return std::nullopt;
  ucnv_setToUCallBack(cnv.get(), write_replacement, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return std::nullopt;

  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  std::vector<UChar> buffer(16384);
  std::vector<char> utf8(buffer.size() * 3 + 4);
  const char* source = bytes.data();
  const char* limit = bytes.data() + bytes.size();
  bool done = false;
  while (!done) {
    UChar* target = buffer.data();
    err = U_ZERO_ERROR;
    ucnv_toUnicode(cnv.get(), &target, buffer.data() + buffer.size(), &source, limit, nullptr, true, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR) {
      if (U_FAILURE(err)) return std::nullopt;
      done = true;
    }
    int32_t written = 0;
    UErrorCode uerr = U_ZERO_ERROR;
    u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &written, buffer.data(),
                       static_cast<int32_t>(target - buffer.data()), 0xFFFD, nullptr, &uerr);
    if (U_FAILURE(uerr)) return std::nullopt;
    out.append(utf8.data(), static_cast<size_t>(written));
  }
  return out;
}

}  // namespace

void append_utf8(std::string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t n = utf8_sequence(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t n = utf8_sequence(bytes, i);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += malformed_length(bytes, i);
    }
  }
  return out;
}

std::optional<std::string> encoding_for_label(std::string_view label) {
  std::string key = trim_lower(label);
  auto it = std::lower_bound(std::begin(kLabels), std::end(kLabels), key,
                             [](const Label& l, const std::string& k) { return l.label < k; });
  if (it == std::end(kLabels) || it->label != key) return std::nullopt;
  return std::string(it->encoding);
}

std::optional<std::string> decode(std::string_view bytes, std::string_view label) {
  auto encoding = encoding_for_label(label);
  if (!encoding) return std::nullopt;
  if (*encoding == "UTF-8") {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return to_valid_utf8(bytes);
  }
  if (*encoding == "windows-1252") return decode_windows_1252(bytes);
  if (*encoding == "UTF-16LE" && bytes.substr(0, 2) == "\xFF\xFE") bytes.remove_prefix(2);
  if (*encoding == "UTF-16BE" && bytes.substr(0, 2) == "\xFE\xFF") bytes.remove_prefix(2);
  return decode_icu(bytes, icu_name(*encoding));
}

namespace {

bool high(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Calls `take` with each stretch of `bytes` that holds bytes outside ASCII, widened by the context on either
// side (so a trail byte in the ASCII range comes along), neighbours closer than twice the context joined, and
// cut into spans of at most kDetectorSpan bytes.
template <class Take>
void for_each_stretch(std::string_view bytes, Take take) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t first = i;
    while (first < bytes.size() && !high(bytes[first])) ++first;
    if (first == bytes.size()) return;
    size_t last = first;
    for (size_t k = first + 1; k < bytes.size() && k <= last + 2 * kDetectorContext; ++k)
      if (high(bytes[k])) last = k;
    size_t begin = std::max(i, first >= kDetectorContext ? first - kDetectorContext : 0);
    size_t end = std::min(bytes.size(), last + 1 + kDetectorContext);
    for (size_t at = begin; at < end; at += kDetectorSpan) take(bytes.substr(at, std::min(kDetectorSpan, end - at)));
    i = end;
  }
}

// How well the encoding of `label` reads `bytes`: the sequences it cannot read, and the private-use
// characters it reads (where a legacy text read in the wrong one of its neighbours lands). nullopt for a label
// that names no encoding.
struct Reading {
  size_t malformed = 0, private_use = 0;
  auto operator<=>(const Reading&) const = default;
};

void count_malformed(const void* context, UConverterToUnicodeArgs*, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  ++*static_cast<size_t*>(const_cast<void*>(context));
  *err = U_ZERO_ERROR;  // skipped, and the reading goes on
}

std::optional<Reading> read_as(std::string_view bytes, std::string_view label) {
  auto encoding = encoding_for_label(label);
  if (!encoding) return std::nullopt;
  Reading reading;
  if (*encoding == "UTF-8") {
    for (size_t i = 0; i < bytes.size();) {
      size_t n = utf8_sequence(bytes, i);
      if (n == 0) ++reading.malformed, n = malformed_length(bytes, i);
      i += n;
    }
    return reading;
  }
  if (*encoding == "windows-1252") return reading;  // every byte has a meaning, none a private one
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open(std::string(icu_name(*encoding)).c_str(), &err),
                                                         ucnv_close);
  if (U_FAILURE(err) || !cnv) return std::nullopt;
  ucnv_setToUCallBack(cnv.get(), count_malformed, &reading.malformed, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return std::nullopt;
  std::vector<UChar> buffer(16384);
  const char* source = bytes.data();
  const char* limit = bytes.data() + bytes.size();
  for (;;) {
    UChar* target = buffer.data();
    err = U_ZERO_ERROR;
    ucnv_toUnicode(cnv.get(), &target, buffer.data() + buffer.size(), &source, limit, nullptr, true, &err);
    for (const UChar* u = buffer.data(); u < target; ++u) reading.private_use += *u >= 0xE000 && *u <= 0xF8FF;
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(err)) return std::nullopt;
    return reading;
  }
}

// Where the detector's answer cannot read the input, these are tried in turn: the legacy encodings of the
// books and pages most often met.
constexpr std::string_view kFallbacks[] = {"gb18030", "big5", "shift_jis", "euc-kr", "euc-jp"};

}  // namespace

std::optional<std::string> detect_charset(std::string_view bytes) {
  // UTF-8, and UTF-8 that a few damaged sequences break (a byte pasted in from another encoding, a cut
  // character): no legacy text forms valid multi-byte sequences of nine in ten of its bytes beyond ASCII by
  // chance, while a double-byte encoding pairs a stray byte with the letter after it and reads the rest wrong.
  // One pass finds both; it stops as soon as the rest could not make up for what it cannot read, and the
  // bytes beyond ASCII are then counted for the check further down.
  size_t beyond_ascii = 0, malformed = 0, i = 0;
  while (i < bytes.size() && malformed * 10 <= beyond_ascii + (bytes.size() - i)) {
    if (!high(bytes[i])) {
      ++i;
      continue;
    }
    size_t n = utf8_sequence(bytes, i);
    if (n == 0) ++malformed, n = malformed_length(bytes, i);  // its bytes all lie beyond ASCII too
    beyond_ascii += n;
    i += n;
  }
  if (i >= bytes.size() && malformed * 10 <= beyond_ascii) return std::string("utf-8");
  beyond_ascii += static_cast<size_t>(
      std::count_if(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(i, bytes.size())), bytes.end(), high));
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
  if (!detector) return std::nullopt;
  // The detector learns nothing from ASCII, and it settles within its sample, while the whole of a large text
  // costs it far more (290 MB of GBK text: 18 s; of Latin-1 text: 83 s). So it is given the stretches that hold
  // anything else, spread over the whole input when they are more than the sample: a long opening strewn with
  // a few stray characters then cannot fill the sample before the text that shows the encoding.
  size_t total = 0;
  for_each_stretch(bytes, [&](std::string_view span) { total += span.size() + 1; });
  size_t fed = 0, seen = 0;
  bool refused = false;
  for_each_stretch(bytes, [&](std::string_view span) {
    size_t share = total <= kDetectorSample ? total : kDetectorSample;
    // Fed while the sample keeps pace with how far through the stretches the scan is.
    if (!refused && fed < share && fed * total <= seen * share) {
      refused = uchardet_handle_data(detector.get(), span.data(), span.size()) != 0 ||
                uchardet_handle_data(detector.get(), "\n", 1) != 0;
      fed += span.size() + 1;
    }
    seen += span.size() + 1;
  });
  if (refused) return std::nullopt;
  uchardet_data_end(detector.get());
  std::string name = trim_lower(uchardet_get_charset(detector.get()));
  if (name.empty() || name == "ascii") return std::nullopt;
  if (name == "uhc") name = "windows-949";
  if (name == "mac-cyrillic") name = "x-mac-cyrillic";
  if (!encoding_for_label(name)) return std::nullopt;
  // The answer is checked on the whole input. The detector names UTF-8 for short texts that are not, and a text
  // may open with a sample that misleads it; an answer that cannot read more than one in a hundred of the
  // bytes beyond ASCII gives way to the usual legacy encoding that reads the input best. A stray broken byte
  // or two is no reason: the detector judges between neighbours better than their byte structure does.
  auto answer = read_as(bytes, name);
  if (answer && answer->malformed * 100 <= beyond_ascii && encoding_for_label(name) != "UTF-8") return name;
  std::optional<std::pair<Reading, std::string_view>> best;
  for (std::string_view fallback : kFallbacks) {
    auto reading = read_as(bytes, fallback);
    if (reading && (!best || *reading < best->first)) best = {{*reading, fallback}};
    if (best && best->first == Reading{}) break;
  }
  if (best && (!answer || best->first.malformed < answer->malformed)) return std::string(best->second);
  return name;
}

std::optional<Bom> sniff_bom(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return Bom{"UTF-8", 3};
  if (bytes.substr(0, 2) == "\xFE\xFF") return Bom{"UTF-16BE", 2};
  if (bytes.substr(0, 2) == "\xFF\xFE") return Bom{"UTF-16LE", 2};
  return std::nullopt;
}

}  // namespace platform::text
