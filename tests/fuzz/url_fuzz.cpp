// Addresses, alone and against a base. The first line is the base, the rest the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::url::Url;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t cut = all.find('\n');
  std::string_view base =
      cut == std::string_view::npos ? std::string_view("https://example.org/a/b?c#d") : all.substr(0, cut);
  std::string_view input = cut == std::string_view::npos ? all : all.substr(cut + 1);
  for (auto parsed : {Url::parse(all), Url::parse(input, base)}) {
    if (!parsed) continue;
    (void)parsed->origin();
    (void)parsed->host();
    // Whatever parses must serialise to an address that parses again, without needing the base.
    auto again = Url::parse(parsed->href());
    if (!again) {
      std::fprintf(stderr, "serialised address does not parse: %s\n", parsed->href().c_str());
      std::abort();
    }
  }
  (void)platform::url::join(base, input);
  return 0;
}
