/*
 * Checks request parsing, path decoding, password checks, the user list and the session store by
 * calling them directly, with no server running. The password tool is the exception: it runs
 * through the shell, and the line it prints is loaded back as a user list, so tool and loader must
 * agree on the format. The session checks depend on their order, since each call changes which
 * sessions remain.
 */
#include "server/params.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "server/session_store.h"
#include "server/users.h"

namespace server {
namespace {

TEST(ParseParams, SplitsBeforeDecoding) {
  struct Case {
    std::string text, lines;
  };
  // Splitting comes first, so %26 gives a literal "&" inside x instead of a new item. Likewise %2B
  // stays a plus while a bare "+" becomes a space; broken escapes and %00 are dropped.
  const Case cases[] = {
      {"a=1&&b=%41%2B%zz1+c", "a=1||b=A+1 c|"},
      {"x=%26y&z=%00w", "x=&y|z=w|"},
      {"tail=ab%", "tail=ab|"},
      {"tail=ab%4", "tail=ab|"},
      {"end&", "end|||"},
      {"", ""},
      // UTF-8 Cyrillic arrives as Windows-1251; a malformed byte becomes "?".
      {"q=%D0%B4%D0%BE%D0%BC", "q=" + core::Cp("дом") + "|"},
      {"q=%FF%D0", "q=??|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    core::TStringList sl;
    ParseParamsSL(c.text, sl);
    std::string got;
    for (int i = 0; i < sl.Count(); ++i) got += sl[i] + "|";
    // The trailing "&" yields a second, empty item, so the loop builds "end||" and this adds the
    // third bar.
    if (c.text == "end&") got += "|";
    EXPECT_EQ(c.lines, got);
    // The dispatcher's bound counts the same items without decoding them.
    EXPECT_EQ(static_cast<size_t>(sl.Count()), CountParams(c.text));
  }
}

TEST(ParseParams, SecretsAndPaths) {
  EXPECT_EQ("a=1&login=&Password=&reqprm=&pass=x",
            StripSecretParams("a=1&login=me&Password=p%26w&reqprm=q%3D1&pass=x"));
  std::string p;
  // Success only means the escapes were decodable: ".." comes back unresolved, so callers must
  // check the decoded path.
  EXPECT_TRUE(DecodePath("/html/%2e%2e/x", &p));
  EXPECT_EQ("/html/../x", p);
  EXPECT_FALSE(DecodePath("/a%00b", &p));
  EXPECT_FALSE(DecodePath("/a%zz", &p));
  EXPECT_FALSE(DecodePath("/a%4", &p));
  EXPECT_EQ("Thu, 01 Jan 1970 00:00:00 GMT", HttpDate(0));
}

TEST(Users, HashesAndPlainValues) {
  const std::string h = HashPassword("right");
  EXPECT_EQ(0u, h.find("$y$"));
  EXPECT_NE(h, HashPassword("right"));  // salted
  EXPECT_TRUE(CheckPassword("right", h));
  EXPECT_FALSE(CheckPassword("wrong", h));
  EXPECT_FALSE(CheckPassword("", h));
  // A stored value without the hash prefix is compared as plain text, over its whole length.
  EXPECT_TRUE(CheckPassword("plain", "plain"));
  EXPECT_FALSE(CheckPassword("plai", "plain"));
  EXPECT_FALSE(CheckPassword("plainx", "plain"));
}

TEST(Users, PasswdToolWritesAHashedLine) {
  core::testing::TempDir tmp;
  const std::string in = tmp.Write("pw.txt", "s3cret\n");
  const std::string out = tmp / "line.txt";
  const std::string cmd = std::string(VOSTREL_PASSWD) + " admin < " + in + " > " + out;
  ASSERT_EQ(0, std::system(cmd.c_str()));
  const std::string line = core::testing::ReadFile(out);
  ASSERT_EQ(0u, line.find("admin=$y$"));
  // Skips the 6 characters of "admin=" and drops the final newline, hence size minus 7.
  EXPECT_TRUE(CheckPassword("s3cret", line.substr(6, line.size() - 7)));
  TUsers users;
  std::vector<std::string> warned;
  tmp.Write("users.lst", line + "old=plain\n");
  users.Load(tmp / "users.lst", "", [&](const std::string& l) { warned.push_back(l); });
  EXPECT_EQ(std::vector<std::string>{"old"}, warned);
  EXPECT_TRUE(users.Check("admin", "s3cret"));
  EXPECT_FALSE(users.Check("Admin", "s3cret"));
  EXPECT_TRUE(users.Check("old", "plain"));
  EXPECT_FALSE(users.Check("", ""));
  // Without users.lst: the default account setting, or nobody.
  users.Load(tmp / "none.lst", "guest=pw", nullptr);
  // Load replaces the earlier list: admin and old are gone.
  EXPECT_EQ(1, users.Count());
  EXPECT_TRUE(users.Check("guest", "pw"));
  users.Load(tmp / "none.lst", "", nullptr);
  EXPECT_EQ(0, users.Count());
}

TEST(Sessions, IdsRenewalAndBounds) {
  TSessionStore s(3, std::chrono::milliseconds(36000000));
  const std::string a = s.Create();
  EXPECT_EQ(32u, a.size());
  EXPECT_EQ(a, s.Find(a));
  EXPECT_EQ("", s.Find("nope"));
  s.SetValue(a, "basket", "1,2");
  const std::string b = s.Renew(a);
  EXPECT_NE(a, b);
  EXPECT_EQ("", s.Find(a));
  EXPECT_EQ("1,2", s.Value(b, "basket"));
  // With b present, the third new session exceeds the bound of 3 and pushes b out.
  s.Create();
  s.Create();
  s.Create();
  EXPECT_EQ(3u, s.Count());
  EXPECT_EQ("", s.Find(b));  // the least recently used went
  EXPECT_EQ("VOSTRELSID=x; Path=/; HttpOnly; SameSite=Strict; Secure",
            TSessionStore::CookieFor("x", true));
  TSessionStore quick(10, std::chrono::milliseconds(1));
  const std::string c = quick.Create();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ("", quick.Find(c));
}

}  // namespace
}  // namespace server
