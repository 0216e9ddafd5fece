// Commands of feed acquisition: refresh and the proxy setting.
#include <fmt/format.h>

#include <chrono>

#include "app/app_state.hpp"
#include "app/commands/areas.hpp"
#include "app/commands/article_view.hpp"
#include "app/refresh_tasks.hpp"
#include "app/shell.hpp"
#include "core/accounts/engine.hpp"
#include "core/feed/fulltext/fetch.hpp"
#include "core/feed/proxy_setting.hpp"
#include "core/feed/subscriptions.hpp"
#include "core/text/unicode.hpp"
#include "platform/http/proxy.hpp"
#include "platform/url/url.hpp"

namespace tidewell_app_lib {
namespace {

using tidewell_core::to_err;
using tidewell_core::feed::FeedOutcome;
using tidewell_core::store::ProxyMode;
using Text = platform::Expected<std::string, std::string>;

// The proxy URL that clients would use, or the refusal text with the reason.
Text valid_proxy(std::string_view text) {
  // Surrounding blanks are trimmed first, so a pasted address with a trailing newline is judged by
  // its text alone.
  std::string trimmed(tidewell_core::text::trim(text));
  if (auto normalized = platform::http::normalize_proxy_url(trimmed)) return *normalized;
  std::string reason =
      platform::url::Url::parse(trimmed) ? "仅支持 http、https、socks5、socks5h 协议且须有主机" : "无法解析地址";
  return platform::unexpected(
      fmt::format("代理地址无效：{}（例如 http://127.0.0.1:7890 或 "
                  "socks5://127.0.0.1:1080）",
                  reason));
}

// These words are the ones set_proxy_mode accepts, so the page can send back what get_proxy gave
// it. Keep the two lists in step.
const char* mode_word(ProxyMode mode) {
  switch (mode) {
    case ProxyMode::Auto:
      return "auto";
    case ProxyMode::Manual:
      return "manual";
    case ProxyMode::Off:
      break;
  }
  // Placed after the switch so that the function returns a word on every path, even for a value
  // outside the enumerators.
  return "off";
}

// Applies the stored proxy settings to the running fetcher. Both setters call it last, after their
// store write has succeeded, because it works from the store and not from arguments.
platform::Expected<void, std::string> reapply(AppState& app) {
  if (auto done = tidewell_core::feed::apply_proxy_setting(app.store, &*app.fetcher); !done)
    return platform::unexpected(to_err(done.error()));
  return {};
}

// A proxy address goes to the page with its password masked: the clear one never leaves the native side.
Json masked_text(const std::optional<std::string>& value) {
  // An absent address becomes JSON null rather than an empty string, so the page can tell the two
  // apart.
  return value ? Json(tidewell_core::feed::masked_proxy_url(*value)) : Json(nullptr);
}

// The addresses whose passwords a masked address from the page may stand for: the stored one, the one in force,
// the detected one, in that order.
std::vector<std::string> known_proxies(AppState& app) {
  std::vector<std::string> known;
  // The first test is for a failed read, the second for a setting that is not there. Either one
  // just leaves this entry out, and the other sources still count.
  if (auto stored = tidewell_core::feed::stored_proxy_url(app.store); stored && *stored) known.push_back(**stored);
  if (auto in_force = platform::http::proxy_url()) known.push_back(*in_force);
  if (auto detected = platform::http::detect_system_proxy()) known.push_back(*detected);
  return known;
}

}  // namespace

void register_feed_commands(CommandTable& commands) {
  using JsonReply = platform::Expected<Json, std::string>;
  commands.add("get_article", {"articleId"}, [](AppState& app, int64_t article_id) -> JsonReply {
    auto article = app.store.get_article(article_id);
    // Three outcomes are kept apart: a failed query, an id without an article, and an article that
    // is moved on into the view.
    if (!article) return platform::unexpected(to_err(article.error()));
    if (!*article) return platform::unexpected(fmt::format("文章不存在: {}", article_id));
    auto view = commands::article_view(app.store, std::move(**article));
    if (!view) return platform::unexpected(view.error());
    return commands::view_json(*view);
  });

  commands.add("fetch_fulltext", {"articleId"}, [](AppState& app, int64_t article_id) -> JsonReply {
    // The fetch hands back the article itself, so the view is built from that result without a
    // second look-up. It is the same view get_article answers with.
    auto article = tidewell_core::feed::fulltext::fetch_fulltext(app.store, *app.fetcher, article_id);
    if (!article) return platform::unexpected(commands::article_error(article.error()));
    auto view = commands::article_view(app.store, std::move(*article));
    if (!view) return platform::unexpected(view.error());
    return commands::view_json(*view);
  });

  commands.add("import_opml", {"text", "folderId", "honorOpmlFolders"},
               [](AppState& app, std::string text, std::optional<int64_t> folder_id, bool honor) -> JsonReply {
                 // A document cut short imports what was read before the fault; one that is no OPML at all is
                 // refused with the reader's own text.
                 auto reading = tidewell_core::feed::read_opml(text);
                 // The reader's own error comes first; kNotOpml is the fallback for when it gave
                 // no text.
                 if (!reading.opml) return platform::unexpected(reading.error.value_or(tidewell_core::feed::kNotOpml));
                 auto report = tidewell_core::feed::import_opml(app.store, reading.feeds, folder_id, honor);
                 if (!report) return platform::unexpected(to_err(report.error()));
                 // The place where the document broke off is added as one more failed entry, after
                 // those of the import itself, so the page shows it in the same list.
                 if (reading.cut) report->failed.emplace_back(*reading.cut, tidewell_core::feed::kCutOutline);
                 Json failed = Json::array();
                 // Each failure goes out as a two-element array, address first and reason second,
                 // not as an object with named keys.
                 for (const auto& [address, error] : report->failed) failed.push_back(Json::array({address, error}));
                 Json out = Json::object();
                 out["added"] = report->added;
                 out["skipped_existing"] = report->skipped_existing;
                 out["failed"] = std::move(failed);
                 return out;
               });

  commands.add("export_opml", {}, [](AppState& app) -> JsonReply {
    auto exported = tidewell_core::feed::export_opml(app.store);
    if (!exported) return platform::unexpected(to_err(exported.error()));
    Json out = Json::object();
    out["text"] = exported->text;
    out["count"] = exported->count;
    return out;
  });

  commands.add("export_opml_to", {"path"},
               [](AppState& app, std::string path) -> platform::Expected<int64_t, std::string> {
                 // The path is checked before the export starts, so a refused one never reaches
                 // export_opml_to.
                 QM_CHECK(export_path_given(path));
                 auto count = tidewell_core::feed::export_opml_to(app.store, path);
                 if (!count) return platform::unexpected(to_err(count.error()));
                 return *count;
               });

  // Refreshes one feed and answers with a short status text: "not_modified", "fetched:3" for three
  // new articles, or "account_synced:12" for an account feed. The part before the colon is what
  // tells the replies apart.
  commands.add("refresh_feed_cmd", {"feedId"}, [](AppState& app, Shell& shell, int64_t feed_id) -> Text {
    auto feed = app.store.get_feed(feed_id);
    if (!feed) return platform::unexpected(to_err(feed.error()));
    if (!*feed) return platform::unexpected(fmt::format("订阅源不存在: {}", feed_id));
    if ((*feed)->url.starts_with("ebook://")) return platform::unexpected(std::string("电子书无需刷新"));
    if (auto account = (*feed)->account_id) {
      // A feed of a remote account is refreshed by syncing its account.
      auto report = tidewell_core::accounts::sync_account(app.store, *account);
      // Both notices go out before the report is examined, so the page is told to look again even
      // when the sync failed.
      accounts_changed(shell);
      shell.emit("refresh:feed-done", nullptr);
      if (!report) return platform::unexpected(to_err(report.error()));
      return fmt::format("account_synced:{}", report->articles);
    }
    FeedOutcome outcome;
    // A feed that refreshable turns down is not fetched. The reply is then read from the
    // default-constructed outcome.
    if (refreshable(**feed))
      outcome = tidewell_core::feed::refresh_feed(app.store, *app.fetcher, **feed, refresh_hooks(app));
    // Sent whatever the outcome, failure included, so that a page waiting for the end of the
    // refresh is not left waiting.
    shell.emit("refresh:feed-done", nullptr);
    switch (outcome.kind) {
      case FeedOutcome::Kind::NotModified:
        return std::string("not_modified");
      case FeedOutcome::Kind::Fetched:
        return fmt::format("fetched:{}", outcome.new_articles);
      case FeedOutcome::Kind::Failed:
        break;
    }
    // Reached only for Failed, as the other two kinds return inside the switch.
    return platform::unexpected(outcome.error);
  });

  commands.add("refresh_all", {}, [](AppState& app, Shell& shell) -> platform::Expected<Json, std::string> {
    auto feeds = app.store.all_active_feeds();
    if (!feeds) return platform::unexpected(to_err(feeds.error()));
    // Filtering happens before the refresh, so feeds dropped here are neither fetched nor counted
    // in the total.
    std::erase_if(*feeds, [](const auto& feed) { return !refreshable(feed); });
    auto hooks = refresh_hooks(app);
    // The callback captures by reference, which holds because hooks is a local of this handler and
    // refresh_feeds has returned its results before the handler ends. Do not keep these hooks
    // beyond the call.
    hooks.on_finished = [&](const tidewell_core::feed::FeedFinished& f) {
      shell.emit("refresh:feed-done", finished_json(f));
    };
    auto results = tidewell_core::feed::refresh_feeds(app.store, *app.fetcher, *feeds, hooks);
    int64_t failed = 0, new_articles = 0;
    for (const auto& r : results) {
      if (r.outcome.kind == FeedOutcome::Kind::Failed) ++failed;
      // New articles are summed over the feed results only; what the account syncs bring in is not
      // part of this figure.
      new_articles += r.outcome.new_articles;
    }
    // Then every remote account: each sync counts in the report as a feed does, so that `failed` never counts
    // more than `total`. A pass that cannot read the database fails the refresh, after announcing the accounts
    // it synced.
    auto pass = tidewell_core::accounts::sync_all_accounts(app.store);
    failed += pass.failed;
    // With no account attempted nothing can have changed, so no notice is sent.
    if (pass.attempted > 0) accounts_changed(shell);
    if (pass.error) return platform::unexpected(*pass.error);
    Json report = Json::object();
    // Both figures must cover feeds and accounts alike. With 10 feeds of which 2 failed, and 3
    // accounts of which 1 failed, total is 13 and failed is 3.
    report["total"] = static_cast<int64_t>(results.size()) + pass.attempted;
    report["failed"] = failed;
    report["new_articles"] = new_articles;
    return report;
  });

  commands.add("get_proxy", {}, [](AppState& app) -> platform::Expected<Json, std::string> {
    auto mode = app.store.proxy_mode();
    // Without the mode there is nothing sensible to show, so this failure ends the command,
    // whereas a failed read of the manual address below only gives null.
    if (!mode) return platform::unexpected(to_err(mode.error()));
    auto manual = tidewell_core::feed::stored_proxy_url(app.store);
    Json info = Json::object();
    info["mode"] = mode_word(*mode);
    info["manual_url"] = manual ? masked_text(*manual) : Json(nullptr);
    // Detected is what the system offers and effective is what is in force now. They can differ,
    // for instance in manual mode, so both are reported.
    info["detected"] = masked_text(platform::http::detect_system_proxy());
    info["effective"] = masked_text(platform::http::proxy_url());
    return info;
  });

  commands.add(
      "set_proxy", {"url"}, [](AppState& app, std::optional<std::string> url) -> platform::Expected<void, std::string> {
        // Stays empty when the url is null or blank, and that empty value is what the store then
        // receives: clearing the field removes the manual address and skips validation.
        std::optional<std::string> stored;
        if (url && !tidewell_core::text::trim(*url).empty()) {
          // The field shows the stored address masked; saving it unchanged keeps the stored password.
          auto sent = tidewell_core::feed::unmasked_proxy_url(tidewell_core::text::trim(*url), known_proxies(app));
          if (!sent) return platform::unexpected(sent.error());
          // The check has to follow the unmasking, so that it judges the address with its real
          // password and not the mask.
          auto valid = valid_proxy(*sent);
          if (!valid) return platform::unexpected(valid.error());
          // The unmasked text is what gets stored. The normalized form from valid_proxy serves
          // only as a check here.
          stored = std::move(*sent);
        }
        if (auto done = tidewell_core::feed::store_proxy_url(app.store, stored); !done)
          return platform::unexpected(to_err(done.error()));
        return reapply(app);
      });

  commands.add("set_proxy_mode", {"mode"},
               [](AppState& app, std::string mode) -> platform::Expected<void, std::string> {
                 // The word is checked here because set_setting takes plain text under a key and
                 // has no list of modes in its arguments.
                 if (mode != "auto" && mode != "manual" && mode != "off")
                   return platform::unexpected(std::string("未知代理模式"));
                 if (auto done = app.store.set_setting("proxy_mode", mode); !done)
                   return platform::unexpected(to_err(done.error()));
                 return reapply(app);
               });

  // Tries a proxy without saving it and answers with the time taken in milliseconds. Neither the
  // stored setting nor the app's fetcher is touched.
  commands.add("test_proxy", {"url"}, [](AppState& app, std::string url) -> platform::Expected<int64_t, std::string> {
    // The page may send the masked address it was shown, so the password is put back from the
    // known addresses before the trial.
    auto sent = tidewell_core::feed::unmasked_proxy_url(tidewell_core::text::trim(url), known_proxies(app));
    if (!sent) return platform::unexpected(sent.error());
    auto proxy = valid_proxy(*sent);
    if (!proxy) return platform::unexpected(proxy.error());
    platform::http::ClientOptions options;
    options.proxy = *proxy;
    // A separate client is built for the trial, so the proxy under test applies to this one
    // request only.
    platform::http::Client client(options);
    platform::http::Request request;
    request.url = "https://www.gstatic.com/generate_204";
    // Ten seconds for the whole request, so a proxy that accepts the connection and then stays
    // silent still ends in an error.
    request.total_timeout = std::chrono::milliseconds(10'000);
    // The steady clock is used because a change of the system time during the request would
    // distort the result.
    auto started = std::chrono::steady_clock::now();
    auto response = client.send(request);
    if (!response) return platform::unexpected(response.error());
    // Any status from 200 to 299 passes. A redirect such as 302 that reaches this point counts as
    // a failure.
    if (response->status < 200 || response->status > 299)
      return platform::unexpected(fmt::format("代理返回异常状态 {}", response->status));
    // The cast cuts off the fraction, so 152.9 ms is reported as 152.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  });
}

}  // namespace tidewell_app_lib
