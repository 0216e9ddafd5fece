/*
 * Holds the URL parser to the behaviour of browsers through tables of inputs and exact serialised
 * results, then checks the getters, join, the reasons given for failures, and form encoding. A
 * parse either yields a Url, whose href() is the normalised text, or nothing; parse_or_error runs
 * on the same kind of input but also names the cause. The form tests encode and then parse back,
 * so the two directions are held to each other.
 */
#include "platform/url/url.hpp"

#include <gtest/gtest.h>

#include "platform/url/form.hpp"

namespace {

using platform::url::Url;

struct Case {
  const char* input;
  const char* base;  // nullptr: none
  const char* href;  // nullptr: failure
};

TEST(Url, ParsesAndSerialisesLikeBrowsers) {
  // Legacy IPv4 forms are worked out as numbers: in 0x7f.1 the last part fills the remaining three
  // bytes, 2130706433 is 127 * 2^24 + 1, and 0177 is octal for 127. A 09 fails because 9 is no
  // octal digit, while 1.2.3.x does not end in a number and stays a name. Port 0443 equals the
  // default 443 and is dropped; 65536 is one above the largest port.
  const Case cases[] = {
      // Scheme and host case, default ports, trimming, tabs and newlines.
      {"  HTTP://Example.COM:80/a\t/b\n", nullptr, "http://example.com/a/b"},
      {"https://example.com:443/", nullptr, "https://example.com/"},
      {"https://example.com:0443/", nullptr, "https://example.com/"},
      {"http://example.com:8080/", nullptr, "http://example.com:8080/"},
      {"http://example.com:65536/", nullptr, nullptr},
      {"http://example.com:8a/", nullptr, nullptr},
      // Backslashes count as slashes in special schemes only.
      {"http:\\\\example.com\\a\\b", nullptr, "http://example.com/a/b"},
      {"foo://host/a\\b", nullptr, "foo://host/a\\b"},
      {"foo://host\\a", nullptr, nullptr},
      // Dot segments, also encoded.
      {"http://h/a/b/../c/./d", nullptr, "http://h/a/c/d"},
      {"http://h/a/%2e%2E/b/%2e", nullptr, "http://h/b/"},
      {"http://h/../../x", nullptr, "http://h/x"},
      {"http://h/a/..", nullptr, "http://h/"},
      // Percent-encoding sets: path, query (special and not), fragment, userinfo.
      {"http://h/a b\"<>`{}?q= '\"#f `<", nullptr, "http://h/a%20b%22%3C%3E%60%7B%7D?q=%20%27%22#f%20%60%3C"},
      {"foo://h/p?q='", nullptr, "foo://h/p?q='"},
      {"http://h/%zz/%41", nullptr, "http://h/%zz/%41"},
      {"http://h/é", nullptr, "http://h/%C3%A9"},
      {"http://us er:p@ss:w@h/", nullptr, "http://us%20er:p%40ss%3Aw@h/"},
      {"http://:@h/", nullptr, "http://h/"},
      {"http://user@/", nullptr, nullptr},
      // IPv4 in its legacy forms, and names that only look like numbers.
      {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
      {"http://2130706433/", nullptr, "http://127.0.0.1/"},
      {"http://0177.0.0.01/", nullptr, "http://127.0.0.1/"},
      {"http://192.168.1.1./", nullptr, "http://192.168.1.1/"},
      {"http://256.0.0.1/", nullptr, nullptr},
      {"http://1.2.3.4.5/", nullptr, nullptr},
      {"http://1.2.3.09/", nullptr, nullptr},
      {"http://1.2.3.x/", nullptr, "http://1.2.3.x/"},
      // IPv6, compressed to the first longest zero run.
      {"http://[0:0:0:0:0:0:0:1]:8080/", nullptr, "http://[::1]:8080/"},
      {"http://[2001:db8:0:0:1:0:0:1]/", nullptr, "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
      {"http://[1::2::3]/", nullptr, nullptr},
      {"http://[::1/", nullptr, nullptr},
      // Internationalised names and forbidden host code points.
      {"http://BÜCHER.example/", nullptr, "http://xn--bcher-kva.example/"},
      {"http://中文.测试/", nullptr, "http://xn--fiq228c.xn--0zwm56d/"},
      {"http://ex%41mple.com/", nullptr, "http://example.com/"},
      {"http://xn--a.com/", nullptr, nullptr},
      {"http://exa mple.com/", nullptr, nullptr},
      {"http://ex%00ample.com/", nullptr, nullptr},
      {"http://a<b/", nullptr, nullptr},
      {"http:///", nullptr, nullptr},
      // Relative resolution.
      {"../d?x#y", "http://h/a/b/c", "http://h/a/d?x#y"},
      {"//other.example/p", "https://h/a", "https://other.example/p"},
      {"\\\\other\\p", "http://h/a", "http://other/p"},
      {"?q", "http://h/a/b?old#f", "http://h/a/b?q"},
      {"#frag", "http://h/a?q", "http://h/a?q#frag"},
      {"", "http://h/a?q#f", "http://h/a?q"},
      {"/abs", "http://u:p@h:81/a/b", "http://u:p@h:81/abs"},
      {"http:rel", "http://h/a/b", "http://h/a/rel"},
      {"https:rel", "http://h/a/b", "https://rel/"},
      {"mailto:x@y", "http://h/", "mailto:x@y"},
      {"rel", "mailto:x@y", nullptr},
      {"rel", nullptr, nullptr},
      // Non-special schemes keep opaque paths and hosts.
      {"data:text/plain,a b", nullptr, "data:text/plain,a b"},
      {"urn:ISBN:0 ?q", nullptr, "urn:ISBN:0%20?q"},
      {"web+demo:/.//p", nullptr, "web+demo:/.//p"},
  };
  // In "us er:p@ss:w@h" the last "@" ends the credentials and the first ":" splits them, so the
  // password is "p@ss:w" and its own marks are encoded. "http:rel" is relative because the base
  // has the same scheme, whereas "https:rel" against an http base takes "rel" as its host.
  for (const Case& c : cases) {
    // An empty base string would not mean the same as no base, so a null pointer selects the
    // overload without one.
    auto url = c.base ? Url::parse(c.input, std::string_view(c.base)) : Url::parse(c.input);
    if (!c.href) {
      // The message is evaluated only if the expectation fails, which is just when url holds a
      // value to dereference.
      EXPECT_FALSE(url.has_value()) << c.input << " gave " << url->href();
    } else {
      ASSERT_TRUE(url.has_value()) << c.input;
      EXPECT_EQ(url->href(), c.href) << c.input;
    }
  }
}

TEST(Url, GettersSplitTheSerialisation) {
  auto url = Url::parse("HTTPS://us:pw@[::1]:8443/p/q?s=1#h");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "us");
  EXPECT_EQ(url->password(), "pw");
  // host() carries the port and hostname() does not. 8443 is not the https default, so it also
  // stays in the origin.
  EXPECT_EQ(url->host(), "[::1]:8443");
  EXPECT_EQ(url->hostname(), "[::1]");
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->pathname(), "/p/q");
  EXPECT_EQ(url->search(), "?s=1");
  EXPECT_EQ(url->hash(), "#h");
  EXPECT_EQ(url->origin(), "https://[::1]:8443");
  EXPECT_TRUE(url->is_special());
  EXPECT_TRUE(url->has_host());

  // An empty query and fragment keep their "?" and "#" in href, yet the getters return empty text,
  // so href is the one place that tells them from absent ones.
  auto empty = Url::parse("http://h/?#");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->href(), "http://h/?#");
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->hash(), "");

  // With no host, the origin is the literal text "null", and the path is opaque: it has no leading
  // slash.
  auto opaque = Url::parse("mailto:someone@example.com");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_FALSE(opaque->has_host());
  EXPECT_EQ(opaque->origin(), "null");
  EXPECT_EQ(opaque->pathname(), "someone@example.com");
}

TEST(Url, JoinResolvesAgainstABaseOrFails) {
  // The last segment, post.html, is dropped first and ".." then removes blog, which leaves
  // /img/a.png.
  EXPECT_EQ(platform::url::join("https://site.example/blog/post.html", "../img/a.png"),
            "https://site.example/img/a.png");
  EXPECT_EQ(platform::url::join("https://site.example/blog/", "https://cdn.example/x"), "https://cdn.example/x");
  // A bad base and a bad reference both end in nullopt, so the caller cannot tell which one
  // failed.
  EXPECT_EQ(platform::url::join("not a base", "x"), std::nullopt);
  EXPECT_EQ(platform::url::join("https://site.example/", "http://[bad/"), std::nullopt);
}

}  // namespace

TEST(Url, NamesWhyATextIsNoURL) {
  // The reasons are compared word for word, so rewording one in the parser means changing it here.
  // In "8o" the second character is a letter, and [1:2:3] has three groups with no "::" to fill up
  // the missing five.
  const std::pair<const char*, const char*> cases[] = {
      {"example.com/feed", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"http://", "empty host"},
      {"https://user@/x", "credentials without a host"},
      {"http://example.com:99999/", "port number out of range"},
      {"http://example.com:8o/", "invalid port number"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3]/", "invalid IPv6 address"},
      {"http://256.1.1.1/", "invalid IPv4 address"},
      {"http://exa mple.com/", "invalid domain character"},
      {"http://xn--a.com/", "invalid international domain name"},
      {"foo://a b/", "invalid host character"},
  };
  for (const auto& [input, why] : cases) {
    auto parsed = Url::parse_or_error(input);
    ASSERT_FALSE(parsed) << input;
    EXPECT_EQ(parsed.error(), why) << input;
    // Both entry points must refuse the same inputs.
    EXPECT_FALSE(Url::parse(input)) << input;
  }
  auto good = Url::parse_or_error("HTTP://Example.com/a");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->href(), "http://example.com/a");
}

TEST(Form, EncodesAsTheFormSerializerDoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"aZ09*-._", "aZ09*-._"},
      {"~ +&=/?%", "%7E+%2B%26%3D%2F%3F%25"},
      {"é", "%C3%A9"},
  };
  for (const auto& [input, encoded] : cases) {
    EXPECT_EQ(platform::url::form_encode(input), encoded) << input;
    // The round trip works because "&" and "=" were encoded as %26 and %3D; left bare, they would
    // split the pair. "+" turns back into a space.
    EXPECT_EQ(platform::url::parse_form(std::string("k=") + encoded).at(0).second, input);
  }
  // The component form is another set: "~" stays there and "*" does not.
  EXPECT_EQ(platform::url::percent_encode_component("~*"), "~%2A");
}
