/*
 * Checks two rewrites of HTML text that need no network. The first sends remote media addresses
 * through the proxy by percent-encoding them into its query; the second turns the localhost form
 * of the app's own addresses into the custom scheme form. Both work on strings in and out, and
 * both must leave addresses they do not own exactly as they were.
 */
#include "core/feed/media.hpp"

#include <gtest/gtest.h>

namespace tidewell_core::feed {
namespace {

TEST(ProxiedUrl, EncodesAllButUnreserved) {
  // A space becomes %20 and a literal plus becomes %2B, so the two cannot be confused when the
  // query is decoded. The tilde, dots and letters stay as they are.
  EXPECT_EQ(proxied_url("https://a.example/x y+z.png?a=1&b=~"),
            "http://rssimg.localhost/?u=https%3A%2F%2Fa.example%2Fx%20y%2Bz.png%3Fa%3D1%26b%3D~");
}

TEST(RewriteMediaUrls, ProxiesMediaAddresses) {
  struct Case {
    const char* html;
    const char* expected;
  };
  // Attribute values are entity-decoded before encoding, so &amp; ends up as %26 and not as
  // %26amp%3B. In srcset a comma inside an address does not end the candidate, and the data:
  // candidate keeps its own comma. Text that merely looks like an attribute is untouched, and the
  // original quote style survives.
  const Case table[] = {
      {"<img src=\"https://a.example/i.png?a=1&amp;b=2\">",
       "<img src=\"http://rssimg.localhost/?u=https%3A%2F%2Fa.example%2Fi.png%3Fa%3D1%26b%3D2\">"},
      {"<video src=\"http://v.example/v.mp4\" poster=\"http://v.example/p.jpg\" controls=\"\"></video>",
       "<video src=\"http://rssimg.localhost/?u=http%3A%2F%2Fv.example%2Fv.mp4\" "
       "poster=\"http://rssimg.localhost/?u=http%3A%2F%2Fv.example%2Fp.jpg\" controls=\"\"></video>"},
      {"<img src=\"x.png\" srcset=\"https://a.example/a,b.png 1x, data:image/png;base64,AA 2x\">",
       "<img src=\"x.png\" srcset=\"http://rssimg.localhost/?u=https%3A%2F%2Fa.example%2Fa%2Cb.png 1x, "
       "data:image/png;base64,AA 2x\">"},
      // Empty, data:, already proxied and book addresses stay; links are no media.
      {"<img src=\"\"><img src=\"data:image/gif;base64,R0\"><img src=\"http://rssimg.localhost/?u=x\">"
       "<img src=\"http://ebook.localhost/h/i.png\"><a href=\"https://a.example/\">a</a>",
       "<img src=\"\"><img src=\"data:image/gif;base64,R0\"><img src=\"http://rssimg.localhost/?u=x\">"
       "<img src=\"http://ebook.localhost/h/i.png\"><a href=\"https://a.example/\">a</a>"},
      {"<p>src=\"https://a.example/\"</p><source src='https://s.example/a.mp3'>",
       "<p>src=\"https://a.example/\"</p><source src='http://rssimg.localhost/?u=https%3A%2F%2Fs.example%2Fa.mp3'>"},
  };
  for (const Case& c : table) EXPECT_EQ(rewrite_media_urls(c.html), c.expected) << c.html;
}

TEST(AdaptResourceHtml, LoopBackFormBecomesSchemeForm) {
  EXPECT_EQ(adapt_resource_html("<img src=\"http://rssimg.localhost/?u=https%3A%2F%2Fa\">"
                                "<img src=\"http://ebook.localhost/abc/i.png\">http://rssthumb.localhost/?u=1"),
            "<img src=\"rssimg://localhost/?u=https%3A%2F%2Fa\"><img src=\"ebook://localhost/abc/i.png\">"
            "rssthumb://localhost/?u=1");
  // Matching is case-sensitive and needs the full host name, so neither the upper-case form nor
  // another domain is changed.
  const std::string untouched = "<a href=\"HTTP://RSSIMG.localhost/\">x</a> http://rssimg.example/ rssimg://localhost/";
  EXPECT_EQ(adapt_resource_html(untouched), untouched);
  // Running it twice must give the same text as running it once.
  std::string once = adapt_resource_html("http://ebook.localhost/x");
  EXPECT_EQ(adapt_resource_html(once), once);
}

}  // namespace
}  // namespace tidewell_core::feed
