#include "Platform/Foundation/URL.h"

#include <gtest/gtest.h>

namespace {

using platform::URL;

TEST(URLTest, AcceptsAndSplitsValidReferences) {
  struct Case {
    std::string text;
    std::string scheme;
    std::optional<std::string> host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  };
  const Case cases[] = {
      {"https://host.example.com:8080/a/b?x=1&y=2#frag", "https", "host.example.com", 8080, "/a/b", "x=1&y=2",
       "frag"},
      {"http://127.0.0.1:5000/api/Facility/Init", "http", "127.0.0.1", 5000, "/api/Facility/Init", {}, {}},
      // Nothing stored as the server address: still a (relative) URL.
      {"/api/Security/Logout", "", {}, {}, "/api/Security/Logout", {}, {}},
      {"http://h//api/User/Dashboard", "http", "h", {}, "//api/User/Dashboard", {}, {}},
      {"http://h/Tenant/BaseAssignAccess?id=42&x", "http", "h", {}, "/Tenant/BaseAssignAccess", "id=42&x", {}},
      {"http://[::1]:8080/x", "http", "::1", 8080, "/x", {}, {}},
      {"http://host/a%20b/", "http", "host", {}, "/a b", {}, {}},
      {"http://host", "http", "host", {}, "", {}, {}},
      {"http://host:/", "http", "host", {}, "/", {}, {}},
      {"http://host/?", "http", "host", {}, "/", "", {}},
      {"http://host/a?b=c?d/e", "http", "host", {}, "/a", "b=c?d/e", {}},
      {"mailto:someone@example.com", "mailto", {}, {}, "someone@example.com", {}, {}},
      {"relative/path.gif", "", {}, {}, "relative/path.gif", {}, {}},
      {"HTTPS://Host.COM/", "HTTPS", "Host.COM", {}, "/", {}, {}},
      {"http://h/~user/!$&'()*+,;=:@-._", "http", "h", {}, "/~user/!$&'()*+,;=:@-._", {}, {}},
  };
  for (const auto& c : cases) {
    auto url = URL::fromString(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
    EXPECT_EQ(url->port(), c.port) << c.text;
    EXPECT_EQ(url->path(), c.path) << c.text;
    EXPECT_EQ(url->query(), c.query) << c.text;
    EXPECT_EQ(url->fragment(), c.fragment) << c.text;
  }
}

TEST(URLTest, UserAndPassword) {
  auto url = URL::fromString("ftp://me:secret@files.example.com:21/pub");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->user(), "me");
  EXPECT_EQ(url->password(), "secret");
  EXPECT_EQ(url->host(), "files.example.com");
  EXPECT_EQ(url->port(), 21);
}

TEST(URLTest, RefusesTextThatIsNoURL) {
  const std::string cases[] = {
      "",
      "http://host/a b",                             // blank
      "http://h/Tenant/BaseAssignAccess?id=4 2",     // blank in a payload
      " http://host",                                // leading blank
      "http://host/\n",                              // control character
      std::string("http://host/\0x", 13),            // NUL
      "http://host/<x>",
      "http://host/\"q\"",
      "http://host/a|b",
      "http://host/{x}",
      "http://host/a\\b",
      "http://host/^",
      "http://host/`",
      "http://host/\x7f",
      "http://host/caf\xc3\xa9",                      // non-ASCII
      "http://host/%",                               // bad escapes
      "http://host/%2",
      "http://host/%zz",
      "http://host/a#b#c",                           // second "#"
      "http://host:abc/",                            // bad ports
      "http://host:70000/",
      "http://host:1:2/",
      "http://host/[x]",                             // brackets outside the host
      "http://host/?a[]=1",
      "http://[::1/",
      "http://ho[st/",
      "http://[::g]/",
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(URL::fromString(text).has_value()) << text;
  }
}

TEST(URLTest, AppendingPathComponent) {
  struct Case {
    const char* base;
    const char* component;
    const char* expected;
  };
  const Case cases[] = {
      {"http://h/a", "b", "http://h/a/b"},
      {"http://h/a/", "b", "http://h/a/b"},
      {"http://h", "b", "http://h/b"},
      {"http://u:p@h:81/a?q=1#f", "c d", "http://u:p@h:81/a/c%20d?q=1#f"},
      {"http://h/a", "x?y#z%", "http://h/a/x%3Fy%23z%25"},
      {"/api", "User", "/api/User"},
      // The result keeps its meaning: no authority or scheme appears.
      {"/?q", "/x", "/.//x?q"},
      {"?q", "b:c", "./b:c?q"},
  };
  for (const auto& c : cases) {
    auto url = URL::fromString(c.base);
    ASSERT_TRUE(url) << c.base;
    const URL appended = url->appendingPathComponent(c.component);
    EXPECT_EQ(appended.absoluteString(), c.expected);
  }
  auto url = URL::fromString("http://h/a");
  EXPECT_EQ(url->appendingPathComponent("c d").lastPathComponent(), "c d");
  EXPECT_EQ(URL::fromString("http://h/")->lastPathComponent(), "/");
  EXPECT_EQ(URL::fromString("http://h/a/b.plist")->lastPathComponent(), "b.plist");
}

TEST(URLTest, PercentEncoding) {
  EXPECT_EQ(URL::addingPercentEncoding("a b&c=d/e?f#g%+", URL::AllowedCharacters::kQuery),
            "a%20b&c=d/e?f%23g%25+");
  EXPECT_EQ(URL::addingPercentEncoding("a b&c=d/e?f#g%", URL::AllowedCharacters::kPath), "a%20b&c=d/e%3Ff%23g%25");
  EXPECT_EQ(URL::addingPercentEncoding("caf\xc3\xa9", URL::AllowedCharacters::kQuery), "caf%C3%A9");

  EXPECT_EQ(URL::removingPercentEncoding("a%20b+c"), "a b+c");
  EXPECT_EQ(URL::removingPercentEncoding("caf%C3%a9"), "caf\xc3\xa9");
  EXPECT_EQ(URL::removingPercentEncoding(""), "");
  for (const char* bad : {"%", "%2", "a%zz", "%FF", "%C3"}) {
    EXPECT_FALSE(URL::removingPercentEncoding(bad).has_value()) << bad;
  }
}

}  // namespace
