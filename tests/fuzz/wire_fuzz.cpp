// Replies of the sync services: the first byte picks a reader, the rest is the reply as the service sent it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/accounts/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  namespace accounts = tidewell_core::accounts;
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  // Odd first bytes try the plain-text readers as well, then go on to the JSON part.
  if (data[0] % 2) {
    (void)accounts::google_reader::read_login(body);
    (void)accounts::html_text(body);
    (void)accounts::parse_i64(body);
    (void)accounts::parse_offset(body);
  }
  auto json = platform::json::parse(body);
  // The readers below take parsed values, so text that is no JSON ends here.
  if (!json) return 0;
  const auto& reply = *json;
  // A byte of 9 is odd and gives 9 % 8 = 1, so it runs the text readers and then case 1.
  switch (data[0] % 8) {
    case 0:
      (void)accounts::google_reader::read_feeds(reply);
      break;
    case 1:
      (void)accounts::google_reader::read_page(reply);
      break;
    case 2:
      (void)accounts::miniflux::read_feeds(reply);
      break;
    case 3:
      (void)accounts::miniflux::read_page(reply, 40);
      break;
    // This reader takes two replies; the same one serves for both, as in case 6.
    case 4:
      (void)accounts::ttrss::read_feeds(reply, reply);
      break;
    case 5:
      (void)accounts::ttrss::read_page(reply, 7);
      break;
    case 6:
      (void)accounts::fever::read_feeds(reply, reply);
      break;
    // Reached for a remainder of 7.
    default:
      (void)accounts::fever::read_page(reply);
      break;
  }
  return 0;
}
