// The page bridge and the schemes. The page and a relay in an isolated world exchange JSON strings as
// CustomEvents on `document`; only that world can post to the handler, and the relay is injected into the top
// frame on the application's origin alone, so a frame of a remote page reaches no command.
#include <cstdio>
#include <cstring>

#include "app/schemes.hpp"
#include "platform/json/json.hpp"
#include "platform/tasks/pool.hpp"
#include "shell/assets.hpp"
#include "shell/desktop.hpp"

namespace quillmoor_shell {
namespace {

using tidewell_app_lib::Json;

// A call this large is parsed on a worker: a book sent as base64 makes a call of hundreds of megabytes, and
// reading it on the main thread would hold the window for seconds.
constexpr size_t kLargeCall = 1u << 20;

// The relay checks its own frame as well: only the top frame on the application's origin may reach the handler,
// so an app://localhost/ frame that a web page embeds gets no bridge even if the relay were injected there.
constexpr const char* relay_script = R"JS((() => {
  if (window.top !== window || location.origin !== "app://localhost") return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmoor;
  if (!handler) return;
  const answer = (text) => document.dispatchEvent(new CustomEvent("quillmoor:reply", { detail: text }));
  document.addEventListener("quillmoor:invoke", (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    handler.postMessage(text).then(answer, (error) => {
      let id = null;
      try { id = JSON.parse(text).id; } catch (e) {}
      answer(JSON.stringify({ id, error: String(error && error.message || error) }));
    });
  });
})();)JS";

void finish_with(WebKitURISchemeRequest* request, int status,
                 const std::vector<std::pair<std::string, std::string>>& headers, GBytes* body,
                 const char* content_type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(soup, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup);  // takes the headers
  if (content_type) webkit_uri_scheme_response_set_content_type(response, content_type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto answer = answer_page_request(path ? path : "", static_cast<DesktopShell*>(data)->ui_updates());
  if (!answer) {
    GError* error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the interface is not built into this program");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  if (answer->file.fallback) fprintf(stderr, "no interface file for %s; serving the page\n", path ? path : "");
  std::vector<std::pair<std::string, std::string>> headers;
  if (answer->policy) headers.emplace_back("Content-Security-Policy", *answer->policy);
  std::string_view bytes = answer->file.bytes();
  GBytes* body = answer->file.package_bytes ? g_bytes_new(bytes.data(), bytes.size())
                                            : g_bytes_new_static(bytes.data(), bytes.size());
  finish_with(request, 200, headers, body, answer->content_type.c_str());
  g_bytes_unref(body);
}

struct SchemeData {
  DesktopShell* shell;
  std::string scheme;
};

void serve_custom(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<SchemeData*>(data);
  DesktopShell* shell = scheme->shell;
  g_object_ref(request);
  tidewell_app_lib::SchemeHeaders request_headers;
  if (SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter at;
    const char* name = nullptr;
    const char* value = nullptr;
    soup_message_headers_iter_init(&at, sent);
    while (soup_message_headers_iter_next(&at, &name, &value)) request_headers.emplace_back(name, value);
  }
  // The responder may run on any thread; the answer is always delivered on the main thread.
  tidewell_app_lib::serve_scheme(*shell, scheme->scheme, webkit_uri_scheme_request_get_uri(request), request_headers,
                                 [shell, request](tidewell_app_lib::SchemeResponse response) {
                                   shell->run_on_main([request, response = std::move(response)] {
                                     std::string type;
                                     for (const auto& [name, value] : response.headers)
                                       if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) type = value;
                                     GBytes* body = g_bytes_new(response.body.data(), response.body.size());
                                     finish_with(request, response.status, response.headers, body,
                                                 type.empty() ? nullptr : type.c_str());
                                     g_bytes_unref(body);
                                     g_object_unref(request);
                                   });
                                 });
}

// The schemes reach loopback and LAN services on the interface's behalf, and the interface asks them from its top
// frame alone. A plain picture or a script names no origin, so the handlers cannot tell who asked; this rule
// stops every load of the three schemes in any frame (a web page shown in the reader, and whatever it nests),
// redirects included, before it leaves the web process.
// The rule language has no alternation: one rule per scheme.
constexpr const char* frame_rules =
    R"([{"trigger":{"url-filter":"^rssimg:","load-context":["child-frame"]},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^rssthumb:","load-context":["child-frame"]},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^ebook:","load-context":["child-frame"]},"action":{"type":"block"}}])";

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, DesktopShell* shell) {
  // Only the relay can post here, and it lives only in the top frame on the application's origin.
  if (!on_app_origin(webkit_web_view_get_uri(shell->view()))) {
    webkit_script_message_reply_return_error_message(reply, "not allowed");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "the message is not a JSON string");
    return TRUE;
  }
  std::shared_ptr<char> text(jsc_value_to_string(value), g_free);
  webkit_script_message_reply_ref(reply);
  shell->handle_invoke(std::move(text), reply, JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  return TRUE;
}

}  // namespace

void DesktopShell::install_schemes() {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_web_context_register_uri_scheme(context_, "app", serve_app, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  for (const char* name : {"rssimg", "rssthumb", "ebook"}) {
    webkit_web_context_register_uri_scheme(
        context_, name, serve_custom, new SchemeData{this, name},
        +[](gpointer d) { delete static_cast<SchemeData*>(d); });
    webkit_security_manager_register_uri_scheme_as_secure(security, name);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name);
  }
}

void DesktopShell::install_frame_rules() {
  // Until WebKit has compiled the rule, no frame may show a web page (on_decide_policy); a rule that never
  // compiles leaves it so.
  WebKitUserContentFilterStore* store =
      webkit_user_content_filter_store_new((cache_dir_ / "webview" / "content-filters").c_str());
  GBytes* rules = g_bytes_new_static(frame_rules, strlen(frame_rules));
  webkit_user_content_filter_store_save(
      store, "schemes-top-frame-only", rules, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* shell = static_cast<DesktopShell*>(data);
        GError* error = nullptr;
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
        if (!filter) {
          fprintf(stderr, "frames may show no web page: the rule that keeps them off the schemes failed: %s\n",
                  error ? error->message : "no reason given");
          if (error) g_error_free(error);
          return;
        }
        // The view and its content manager may be gone by the time WebKit has compiled the rule.
        if (shell->content_) {
          webkit_user_content_manager_add_filter(shell->content_, filter);
          shell->frame_rules_ = true;
        }
        webkit_user_content_filter_unref(filter);
      },
      this);
  g_bytes_unref(rules);
  g_object_unref(store);
}

void DesktopShell::install_bridge() {
  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "quillmoor", bridge_world);
  g_signal_connect(content_, "script-message-with-reply-received::quillmoor", G_CALLBACK(on_message), this);
  const char* allow[] = {"app://localhost/*", nullptr};
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(relay_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, allow, nullptr);
  webkit_user_content_manager_add_script(content_, relay);
  webkit_user_script_unref(relay);
}

void DesktopShell::send_to_page(const char* event_name, const Json& detail) {
  if (!view_ || !on_app_origin(webkit_web_view_get_uri(view_))) return;
  // The detail is a JSON text; written as a JSON string it is also a valid script literal.
  std::string script = std::string("document.dispatchEvent(new CustomEvent(") + platform::json::dump(Json(event_name)) +
                       ", { detail: " + platform::json::dump(Json(platform::json::dump(detail))) + " }));";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), bridge_world,
                                      "app://localhost/", nullptr, nullptr, nullptr);
}

void DesktopShell::handle_invoke(std::shared_ptr<char> text, WebKitScriptMessageReply* reply, JSCContext* context) {
  // Every answer goes out on the main thread, once, as a string of the context that the message came from.
  Respond respond = [this, reply, context](Json call_id, tidewell_app_lib::Reply result) {
    Json out = {{"id", std::move(call_id)}};
    if (result) {
      out["ok"] = std::move(*result);
    } else {
      out["error"] = result.error();
    }
    run_on_main([this, reply, context, text = platform::json::dump(out)] {
      // A page whose view is gone gets no answer; the reply is only released.
      if (view_) {
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      }
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    });
  };
  std::string_view message(text.get());
  if (message.size() < kLargeCall) {
    dispatch_call(platform::json::parse_keeping_repeats(message), respond);
    return;
  }
  try {
    platform::tasks::spawn([this, text, respond]() mutable {
      auto parsed =
          std::make_shared<platform::Expected<Json, std::string>>(platform::json::parse_keeping_repeats(text.get()));
      text.reset();
      run_on_main([this, parsed, respond] { dispatch_call(std::move(*parsed), respond); });
    });
  } catch (const std::exception&) {
    // No thread to read it on: it is read here, so that it is answered under its own id (an asynchronous command
    // then fails for the same reason). Nothing may escape into WebKit's signal.
    dispatch_call(platform::json::parse_keeping_repeats(message), respond);
  }
}

void DesktopShell::dispatch_call(platform::Expected<Json, std::string> parsed, const Respond& respond) {
  if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
    respond(parsed && parsed->is_object() ? parsed->value("id", Json(nullptr)) : Json(nullptr),
            platform::unexpected(std::string("the call is not a JSON object with a command name")));
    return;
  }
  Json id = parsed->value("id", Json(nullptr));
  std::string cmd = (*parsed)["cmd"].get<std::string>();
  // Moved, not copied: the arguments may hold a whole book.
  Json args = Json::object();
  if (auto found = parsed->find("args"); found != parsed->end()) args = std::move(*found);
  auto done = [respond, id](tidewell_app_lib::Reply result) { respond(id, std::move(result)); };
  if (cmd.starts_with("plugin:")) {
    shell_operation(*this, cmd, args, done);
    return;
  }
  tidewell_app_lib::Invocation call;
  call.state = application_ ? application_->state.get() : nullptr;
  call.shell = this;
  // A streaming command refuses a call that brings no channel (the table checks), so no message is ever dropped.
  if (args.is_object() && args.contains("channel") && !args["channel"].is_null()) {
    Json channel = args["channel"];
    call.channel = [this, channel](const Json& payload) {
      Json detail = {{"channel", channel}, {"message", payload}};
      run_on_main([this, detail = std::move(detail)] { send_to_page("quillmoor:channel", detail); });
    };
  }
  call.reply = done;
  if (!application_ || !application_->commands.invoke(cmd, std::move(args), std::move(call)))
    done(platform::unexpected("Command " + cmd + " not found"));
}

}  // namespace quillmoor_shell
