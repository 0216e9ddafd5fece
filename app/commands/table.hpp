#pragma once
// The command table: each command is declared once with its page argument keys; decoding the arguments and
// encoding the reply are written here, once.
//
//   commands.add("rename_folder", {"id", "name"},
//                [](AppState& app, int64_t id, std::string name) { return app.store.rename_folder(id, name); });
//
// Leading parameters of type AppState&, Shell& or const Channel& are supplied by the shell; the rest are read
// from the argument object under the given keys, in order.
#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/error/error.hpp"
#include "platform/json/json.hpp"
#include "platform/tasks/pool.hpp"

namespace tidewell_app_lib {

struct AppState;
class Shell;
class Turns;
using Json = platform::json::Json;
using Reply = platform::Expected<Json, std::string>;

// A streaming call's way back to the page, bound to the value that the page passed as "channel".
class Channel {
 public:
  explicit Channel(std::function<void(const Json&)> send) : send_(std::move(send)) {}
  void send(const Json& message) const {
    if (send_) send_(message);
  }

 private:
  std::function<void(const Json&)> send_;
};

// Everything a call brings besides its arguments.
struct Invocation {
  AppState* state = nullptr;
  Shell* shell = nullptr;
  std::function<void(const Json&)> channel;  // empty when the shell gives none
  std::function<void(Reply)> reply;          // called exactly once
};

namespace detail {

template <class T>
struct Traits : Traits<decltype(&T::operator())> {};
template <class C, class R, class... A>
struct Traits<R (C::*)(A...) const> {
  using result = R;
  using args = std::tuple<A...>;
};
template <class R, class... A>
struct Traits<R (*)(A...)> {
  using result = R;
  using args = std::tuple<A...>;
};

template <class T>
using Bare = std::remove_cvref_t<T>;

template <class T>
constexpr bool is_supplied =
    std::is_same_v<Bare<T>, AppState> || std::is_same_v<Bare<T>, Shell> || std::is_same_v<Bare<T>, Channel>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<platform::Expected<T, E>> : std::true_type {};

inline std::string error_text(const std::string& text) { return text; }
inline std::string error_text(const tidewell_core::Error& error) { return tidewell_core::to_err(error); }

template <class V>
Json encode_value(V&& value) {
  return platform::json::Encode<Bare<V>>::to(value);
}

// Turns whatever a body returns into the reply.
template <class R>
Reply to_reply(R&& result) {
  using T = Bare<R>;
  if constexpr (IsExpected<T>::value) {
    if (!result) return platform::unexpected(error_text(result.error()));
    if constexpr (std::is_void_v<typename T::value_type>) {
      return Json(nullptr);
    } else {
      return encode_value(std::move(*result));
    }
  } else {
    return encode_value(std::forward<R>(result));
  }
}

template <class T>
T& supplied(Invocation& call, Channel& channel) {
  if constexpr (std::is_same_v<Bare<T>, AppState>) {
    return *call.state;
  } else if constexpr (std::is_same_v<Bare<T>, Shell>) {
    return *call.shell;
  } else {
    return channel;
  }
}

inline std::string invalid_arg(const std::string& command, const std::string& key, const std::string& why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}
inline std::string missing_key(const std::string& command, const std::string& key) {
  return invalid_arg(command, key, fmt::format("command {} missing required key {}", command, key));
}

template <class T>
platform::Expected<T, std::string> page_arg(const std::string& command, const Json& args, const std::string& key) {
  auto wrap = [&](const std::string& why) { return invalid_arg(command, key, why); };
  const Json* value = nullptr;
  if (args.is_object()) {
    auto found = args.find(key);
    if (found != args.end()) value = &*found;
  }
  if (!value || (IsOptional<T>::value && value->is_null())) {
    if constexpr (IsOptional<T>::value) {
      return T{};
    } else {
      return platform::unexpected(missing_key(command, key));
    }
  }
  auto decoded = platform::json::Decode<T>::from(*value);
  if (!decoded) return platform::unexpected(wrap(decoded.error()));
  return std::move(*decoded);
}

}  // namespace detail

class CommandTable {
 public:
  using Handler = std::function<void(Invocation)>;

  // A command whose body runs as a task on the async runtime.
  template <class F>
  void add(std::string name, std::vector<std::string> keys, F body) {
    insert(std::move(name), false, bind(name, std::move(keys), std::move(body)));
  }
  // A quick command whose body runs on the main thread, inside the call.
  template <class F>
  void add_sync(std::string name, std::vector<std::string> keys, F body) {
    insert(std::move(name), true, bind(name, std::move(keys), std::move(body)));
  }
  // A command whose body waits for its turn in the line that `line` names, after the calls that came before
  // it. Its arguments are read first; waiting holds no thread.
  template <class F>
  void add_in_turn(std::string name, std::vector<std::string> keys, Turns& (*line)(AppState&), F body) {
    insert(std::move(name), false, bind(name, std::move(keys), std::move(body)), line);
  }

  // Takes the call when a command has the name; false otherwise (the shell answers "Command {} not found").
  bool invoke(const std::string& name, Json args, Invocation call) const;
  bool contains(const std::string& name) const { return commands_.count(name) > 0; }
  std::vector<std::string> names() const;

 private:
  // The body with its arguments read, ready to run; or the argument error.
  using Prepared = platform::Expected<std::function<Reply()>, std::string>;
  using Prepare = std::function<Prepared(const Json&, const Invocation&)>;

  struct Entry {
    bool sync;
    Prepare prepare;
    Turns& (*line)(AppState&) = nullptr;
  };

  void insert(std::string name, bool sync, Prepare prepare, Turns& (*line)(AppState&) = nullptr);

  template <class F>
  static Prepare bind(const std::string& name, std::vector<std::string> keys, F body) {
    auto shared = std::make_shared<F>(std::move(body));
    return [name, keys = std::move(keys), shared](const Json& args, const Invocation& call) -> Prepared {
      using Args = typename detail::Traits<F>::args;
      return prepare_with(name, keys, shared, args, call, std::make_index_sequence<std::tuple_size_v<Args>>{});
    };
  }

  template <class F, size_t... I>
  static Prepared prepare_with(const std::string& name, const std::vector<std::string>& keys,
                               const std::shared_ptr<F>& body, const Json& args, const Invocation& call,
                               std::index_sequence<I...>) {
    using Args = typename detail::Traits<F>::args;
    constexpr size_t supplied_count = (0 + ... + (detail::is_supplied<std::tuple_element_t<I, Args>> ? 1 : 0));
    static_assert(((detail::is_supplied<std::tuple_element_t<I, Args>> == (I < supplied_count)) && ...),
                  "shell-supplied parameters come first");
    if (keys.size() != sizeof...(I) - supplied_count) return platform::unexpected(std::string("bad command table"));
    // Decode every page argument first, in declaration order; the first failure ends the call.
    using Decoded = std::tuple<platform::Expected<Slot<std::tuple_element_t<I, Args>>, std::string>...>;
    auto decoded =
        std::make_shared<Decoded>(decode_one<std::tuple_element_t<I, Args>>(name, args, keys, I, supplied_count)...);
    std::string failure;
    ((failure.empty() && !std::get<I>(*decoded) ? (failure = std::get<I>(*decoded).error(), 0) : 0), ...);
    if (!failure.empty()) return platform::unexpected(failure);
    // A stream whose messages would have nowhere to go is refused before its body makes any request.
    constexpr bool streams = (std::is_same_v<detail::Bare<std::tuple_element_t<I, Args>>, Channel> || ...);
    if (streams && !call.channel) return platform::unexpected(detail::missing_key(name, "channel"));
    return std::function<Reply()>([body, decoded, call = Invocation(call)]() mutable -> Reply {
      Channel channel(call.channel);
      auto pass = [&](auto index) -> decltype(auto) {
        constexpr size_t i = decltype(index)::value;
        using P = std::tuple_element_t<i, Args>;
        if constexpr (detail::is_supplied<P>) {
          return detail::supplied<detail::Bare<P>>(call, channel);
        } else {
          return std::move(*std::get<i>(*decoded));
        }
      };
      using R = typename detail::Traits<F>::result;
      if constexpr (std::is_void_v<R>) {
        (*body)(pass(std::integral_constant<size_t, I>{})...);
        return Json(nullptr);
      } else {
        return detail::to_reply((*body)(pass(std::integral_constant<size_t, I>{})...));
      }
    });
  }

  template <class P>
  using Slot = std::conditional_t<detail::is_supplied<P>, std::monostate, detail::Bare<P>>;

  template <class P>
  static platform::Expected<Slot<P>, std::string> decode_one(const std::string& name, const Json& args,
                                                             const std::vector<std::string>& keys, size_t index,
                                                             size_t supplied_count) {
    if constexpr (detail::is_supplied<P>) {
      return std::monostate{};
    } else {
      return detail::page_arg<detail::Bare<P>>(name, args, keys[index - supplied_count]);
    }
  }

  std::unordered_map<std::string, Entry> commands_;
};

}  // namespace tidewell_app_lib
