/*
 * Turns a signed update feed into a release record, or into a text saying why it was refused. The
 * outer object is split into payload and signature; verify_feed then decodes the payload, checks
 * the signature over the decoded bytes, and after that parses and validates the release and
 * compares it with the running shell. The first failure ends the path and is returned as a value.
 * The functions share no state.
 */
#include "ui-update/feed.hpp"

#include "platform/url/url.hpp"
#include "ui-update/package.hpp"
#include "ui-update/strict_json.hpp"

namespace quillmoor_ui_update::feed {
namespace {

using platform::unexpected;
namespace sj = strict_json;

}  // namespace

// exact_keys has to come first: the text readers fetch a key with at() and have no answer of their
// own for an absent one.
Checked<SignedFeed> read_signed_feed(const platform::json::Json& v) {
  if (auto k = sj::exact_keys(v, {"payload", "signature"}, "feed"); !k) return unexpected(k.error());
  auto payload = sj::text(v, "payload");
  if (!payload) return unexpected(payload.error());
  auto signature = sj::text(v, "signature");
  if (!signature) return unexpected(signature.error());
  return SignedFeed{std::move(*payload), std::move(*signature)};
}

Checked<SignedFeed> read_signed_feed(std::string_view text) {
  auto doc = sj::parse(text);
  if (!doc) return unexpected(doc.error());
  return read_signed_feed(*doc);
}

platform::json::Json to_json(const SignedFeed& feed) {
  platform::json::Json out = platform::json::Json::object();
  out["payload"] = feed.payload;
  out["signature"] = feed.signature;
  return out;
}

// The keys mirror those in parse_release, which refuses missing and unknown ones, so a field added
// on one side must be added on the other.
platform::json::Json to_json(const Release& r) {
  platform::json::Json out = platform::json::Json::object();
  out["version"] = r.version;
  out["revision"] = r.revision;
  out["minShell"] = r.min_shell;
  out["maxShell"] = r.max_shell;
  out["apiVersion"] = r.api_version;
  out["notes"] = r.notes;
  out["url"] = r.url;
  out["size"] = r.size;
  out["sha256"] = r.sha256;
  return out;
}

Checked<Release> parse_release(std::string_view text) {
  auto doc = sj::parse(text);
  if (!doc) return unexpected(doc.error());
  const auto& v = *doc;
  if (auto k = sj::exact_keys(
          v, {"version", "revision", "minShell", "maxShell", "apiVersion", "notes", "url", "size", "sha256"},
          "release");
      !k)
    return unexpected(k.error());
  Release r;
  // The list is built before the loop body runs, so all nine fields are read, and the first
  // failure in list order is the one reported.
  for (auto done : {sj::assign(r.version, sj::text(v, "version")), sj::assign(r.revision, sj::u64(v, "revision")),
                    sj::assign(r.min_shell, sj::text(v, "minShell")), sj::assign(r.max_shell, sj::text(v, "maxShell")),
                    sj::assign(r.api_version, sj::u32(v, "apiVersion")), sj::assign(r.notes, sj::text(v, "notes")),
                    sj::assign(r.url, sj::text(v, "url")), sj::assign(r.size, sj::u64(v, "size")),
                    sj::assign(r.sha256, sj::text(v, "sha256"))})
    if (!done) return unexpected(done.error());
  return r;
}

// Checks the record by itself; whether it suits the running shell is left to crypto::compatible in
// verify_feed.
Checked<void> validate(const Release& r) {
  if (auto v = crypto::versions(r.version, r.min_shell, r.max_shell); !v) return unexpected(v.error());
  if (!crypto::is_lower_hex64(r.sha256))
    return unexpected(std::string("invalid SHA-256 digest (expected 64 lowercase hex characters)"));
  if (r.size == 0 || r.size > package::kMaxPackageBytes) return unexpected(std::string("invalid package size"));
  auto url = platform::url::Url::parse(r.url);
  if (!url) return unexpected(std::string("invalid package URL"));
  bool fragment = url->href().find('#') != std::string::npos;
  if (url->scheme() != "https" || !url->has_host() || url->hostname().empty() || !url->username().empty() ||
      !url->password().empty() || fragment)
    return unexpected(std::string("package URL must be HTTPS without credentials or fragment"));
  return {};
}

Checked<Release> verify_feed(const SignedFeed& feed, std::string_view public_key_text, std::string_view shell_version,
                             uint32_t expected_api) {
  // Both lengths are bounded before any decoding. A 64-byte signature in unpadded base32 takes 103
  // characters: 512 bits divided by 5, rounded up.
  if (feed.payload.size() > kMaxPayloadChars || feed.signature.size() != 103)
    return unexpected(std::string("invalid feed payload or signature size"));
  auto payload = base32_decode(feed.payload);
  if (!payload) return unexpected(std::string("invalid Base32 feed payload"));
  // The character limit alone is slightly loose: 1,677,728 characters decode to 1,048,580 bytes, 4
  // more than allowed.
  if (payload->size() > kMaxPayloadBytes) return unexpected(std::string("feed payload size exceeds limit"));
  // Nothing unsigned is ever parsed.
  if (auto v = crypto::verify(*payload, feed.signature, public_key_text); !v) return unexpected(v.error());
  auto release = parse_release(*payload);
  if (!release) return unexpected("invalid feed: " + release.error());
  if (auto v = validate(*release); !v) return unexpected(v.error());
  if (auto v = crypto::compatible(release->version, release->min_shell, release->max_shell, release->api_version,
                                  shell_version, expected_api);
      !v)
    return unexpected(v.error());
  return std::move(*release);
}

}  // namespace quillmoor_ui_update::feed
