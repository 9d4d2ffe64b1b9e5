// The search service as a real process on 127.0.0.1: start, liveness,
// service actions, static files, login, hostile requests, single instance,
// TLS and exit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <filesystem>
#include <regex>

#include "core/cp1251.h"
#include "index/text/web_text.h"
#include "server/tests/server_fixture.h"
#include "server/users.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using testing::FreePort;
using testing::TServerFolder;
using testing::TServerProcess;

// The result is sorted because directory order is unspecified, so two calls can be compared with
// == to see whether the set of names changed.
std::vector<std::string> Kex(const std::string& dir) {
  std::vector<std::string> out;
  // The size test has to come first. For a path of 7 characters size() - 8 wraps round to npos,
  // which is also what rfind returns when it finds nothing, so an unrelated name would match.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().string().size() > 8 &&
        e.path().string().rfind(".kex.tmp") == e.path().string().size() - 8)
      out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

using ServiceTest = testing::TSharedFolderTest;

// Follows one process from start to exit under a base URL other than "/". The log is read only
// after the process has ended, so the lines written while stopping are in it.
TEST_F(ServiceTest, StartsServesAndExits) {
  folder_->Write("BROMMEL/HTML/page.HTML", "<a href=\"/html/x.css\">x</a>");
  // The length is given explicitly because the bytes start with a NUL; built from the bare literal
  // the string would be empty.
  folder_->Write("BROMMEL/HTML/img/favicon.ico", std::string("\0\1\2", 3));
  // Nine bytes including the closing NUL, so the comparison below also shows that a binary body is
  // neither cut at a NUL nor altered at its line ends.
  folder_->Write("BROMMEL/HTML/pic.png", std::string("\x89PNG\r\n\x1a\n\0", 9));
  // ThreadCount decides how many registration files appear in the index folder: 3 here, 2 in
  // ServiceActions.
  const int port = folder_->WriteIni("ThreadCount=3\nBaseUrl=/s/\n");
  TServerProcess p(*folder_, port);
  // The base has to be passed on, since the liveness test is asked below BaseUrl.
  ASSERT_TRUE(p.WaitReady("/s/")) << p.Log();
  httplib::Client c = p.Client();

  auto r = c.Get("/s/?testzorv=1");
  ASSERT_TRUE(r);
  EXPECT_EQ("OK", r->body);
  EXPECT_EQ("Zemlar/8.00.01", r->get_header_value("Server"));
  // Three collection objects, three registration files naming the port.
  const std::vector<std::string> kex = Kex(folder_->Dir() + "/idx");
  ASSERT_EQ(3u, kex.size());
  // Position 0 is required, not just presence: the KEX line has to open the file.
  for (const std::string& k : kex)
    EXPECT_EQ(0u, core::testing::ReadFile(folder_->Dir() + "/idx/" + k)
                      .find("KEX=localhost:" + std::to_string(port) + "\n"));

  // The base URL is put into links of HTML pages: "/html/x.css" on disk is served as
  // "/s/html/x.css". The image after it has to arrive byte for byte.
  r = c.Get("/s/html/page.HTML");
  ASSERT_TRUE(r);
  EXPECT_EQ(200, r->status);
  EXPECT_EQ("text/html; charset=UTF-8", r->get_header_value("Content-Type"));
  EXPECT_EQ("<a href=\"/s/html/x.css\">x</a>", r->body);
  r = c.Get("/s/html/pic.png");
  ASSERT_TRUE(r);
  EXPECT_EQ("image/png", r->get_header_value("Content-Type"));
  EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n\0", 9), r->body);
  // The icon is stored under HTML/img but is asked for directly below the base URL.
  r = c.Get("/s/favicon.ico");
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string("\0\1\2", 3), r->body);

  // A method other than GET, POST and HEAD is only logged.
  r = c.Put("/s/x?a=1", "body", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(405, r->status);
  // A 100 KB form POST is accepted and decoded.
  r = c.Post("/s/", "testzorv=1&pad=" + std::string(100 * 1024, 'a'),
             "application/x-www-form-urlencoded");
  // The "OK" shows that testzorv is read from a form body just as from a query, with the padding
  // parsed along with it.
  ASSERT_TRUE(r);
  EXPECT_EQ("OK", r->body);

  r = c.Get("/s/?a=1");  // routed: no route answers yet, the frame logs its end
  ASSERT_TRUE(r);
  // Taken before the exit request, so the limit of 10 seconds covers the request and the shutdown
  // together. WaitExit adds up only its own sleeps and is no exact clock.
  const auto t0 = std::chrono::steady_clock::now();
  r = c.Get("/s/?index_action=exit");
  ASSERT_TRUE(r);
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><action>EXIT</action>", r->body);
  // WaitExit gives 128 plus the signal number for a killed process and -1 on timeout, so 0 means a
  // normal exit.
  EXPECT_EQ(0, p.WaitExit(10000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  const std::string log = p.Log();
  EXPECT_NE(std::string::npos, log.find("Runnned! Port: " + std::to_string(port)));
  EXPECT_NE(std::string::npos, log.find("ErrorReq IP: 127.0.0.1; Doc: /s/x?a=1"));
  // The request had no query, yet the logged target ends in "?", which the pattern therefore
  // expects.
  EXPECT_TRUE(std::regex_search(
      log,
      std::regex(
          R"(\[\d+\]<\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+> HTTP: GET IP: 127\.0\.0\.1; Doc: /s/html/pic\.png\?)")));
  EXPECT_NE(std::string::npos, log.find("> request finish"));
  EXPECT_NE(std::string::npos, log.find("Stopped!"));
  // An orderly stop removes the registration files; a leftover would still announce a port where
  // nothing listens.
  EXPECT_TRUE(Kex(folder_->Dir() + "/idx").empty());
}

// A process that simply died of the signal would give 128 + 15 = 143 for SIGTERM or 130 for
// SIGINT, so the status 0 shows that the signal is handled.
TEST_F(ServiceTest, StopSignalsEndTheServiceAsAnExitRequestDoes) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const int port = folder_->WriteIni("");
    // Both rounds use one log name. The file is truncated at each start, so the "Stopped!" of the
    // first round cannot satisfy the second.
    TServerProcess p(*folder_, port, "signal.log");
    ASSERT_TRUE(p.WaitReady()) << p.Log();
    // Checked before the signal, otherwise the empty list at the end would prove nothing.
    ASSERT_FALSE(Kex(folder_->Dir() + "/idx").empty());
    ::kill(p.Pid(), sig);
    EXPECT_EQ(0, p.WaitExit(10000));
    EXPECT_NE(std::string::npos, p.Log().find("Stopped!")) << p.Log();
    EXPECT_TRUE(Kex(folder_->Dir() + "/idx").empty());
  }
}

// Files containing the word "secret" are placed outside the served HTML folder. Each target is
// then checked both for its status and for that word in the body.
TEST_F(ServiceTest, HostileRequests) {
  folder_->Write("BROMMEL/users.lst", "admin=secret\n");
  folder_->Write("BROMMEL/HTML/ok.txt", "fine");
  folder_->Write("outside.txt", "secret file");
  std::error_code ec;
  // With an error code passed, a failure does not throw. If the link cannot be made, its row below
  // still gets 404, as a missing file.
  fs::create_symlink(folder_->Dir() + "/outside.txt", folder_->Dir() + "/BROMMEL/HTML/link.txt",
                     ec);
  const int port = folder_->WriteIni("BaseUrl=/s/\n");
  TServerProcess p(*folder_, port);
  ASSERT_TRUE(p.WaitReady("/s/")) << p.Log();
  // This client has URL encoding switched off, so sequences such as %2e%2e and %00 reach the
  // server as they are spelled in the table.
  httplib::Client c = p.Client();
  struct Case {
    std::string target;
    int status;
  };
  // The first row is the control: it shows that the folder is being served, so the 404 rows are
  // refusals of those particular targets. The last row exceeds the length accepted for a target.
  const Case cases[] = {
      {"/s/html/ok.txt", 200},
      {"/other/html/ok.txt", 404},
      {"/s/html/../BROMMEL/users.lst", 404},
      {"/s/html/%2e%2e/users.lst", 404},
      {"/s/html/..%2fusers.lst", 404},
      {"/s/html/ok.txt%00.png", 404},
      {"/s/html/link.txt", 404},
      {"/s/html/", 404},
      {"/s/html/missing.css", 404},
      {"/s/?" + std::string(9000, 'a'), 414},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.target.substr(0, 60));
    auto r = c.Get(k.target);
    ASSERT_TRUE(r);
    EXPECT_EQ(k.status, r->status);
    EXPECT_EQ(std::string::npos, r->body.find("secret"));
  }
  // The process has to be alive and answering after the whole table, not merely have answered each
  // row.
  EXPECT_TRUE(p.WaitReady("/s/", 1000));
  c.Get("/s/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
  // The folder is shared by the whole suite, so the user list and the link must not stay for the
  // tests that follow.
  fs::remove(folder_->Dir() + "/BROMMEL/users.lst");
  fs::remove(folder_->Dir() + "/BROMMEL/HTML/link.txt");
}

// Walks one server through its states: running, reloaded, failed reload, stopped, started,
// restarted. The names of the registration files serve as evidence, because they change when the
// objects are rebuilt. The steps depend on each other and cannot be reordered freely.
TEST_F(ServiceTest, ServiceActions) {
  const int port = folder_->WriteIni("ThreadCount=2\n");
  TServerProcess p(*folder_, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  httplib::Client c = p.Client();
  const std::string idx = folder_->Dir() + "/idx";
  const std::vector<std::string> before = Kex(idx);
  ASSERT_EQ(2u, before.size());

  // "no answer" keeps a failed connection apart from an empty body, which is a valid answer to
  // "/?a=1" below.
  auto body = [&](const std::string& target) {
    auto r = c.Get(target);
    return r ? r->body : std::string("no answer");
  };
  EXPECT_EQ("OK", body("/?index_action=start"));
  // Marked only: the objects stay until their next use.
  EXPECT_EQ("OK", body("/?index_action=reload_index&now=0"));
  // Same names as before: with now=0 nothing has been rebuilt yet. The reload without it replaces
  // both files, hence the inequality further down.
  EXPECT_EQ(before, Kex(idx));
  EXPECT_EQ("OK", body("/?index_action=reload_index"));
  const std::vector<std::string> after = Kex(idx);
  ASSERT_EQ(2u, after.size());
  EXPECT_NE(before, after);

  // A reload that cannot build the new object keeps the old one.
  folder_->Write("bad_minus.dat", std::string(12, '\0'));
  // Kept for putting back later. The bad setting is appended to this text, so the port and index
  // folder lines stay the same and only the new file can make the reload fail.
  const std::string ini = core::testing::ReadFile(folder_->Dir() + "/Vostrel.ini");
  folder_->Write("Vostrel.ini", ini + "MinusDocsFile=" + folder_->Dir() + "/bad_minus.dat\n");
  EXPECT_EQ("Error", body("/?index_action=reload_index"));
  EXPECT_EQ(after, Kex(idx));
  // An empty body and not the PAUSED error: after the failed reload the server is still in its
  // running state.
  EXPECT_EQ("", body("/?a=1"));
  // Must happen before the start and restart below, which build new objects from the settings.
  folder_->Write("Vostrel.ini", ini);

  // Stopping drops the objects and their registration files but keeps the process. The liveness
  // test goes on answering, searches get the PAUSED error, and a reload is refused until start has
  // built the objects again.
  EXPECT_EQ("OK", body("/?index_action=stop"));
  EXPECT_TRUE(Kex(idx).empty());
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><error>PAUSED!</error>", body("/?a=1"));
  EXPECT_EQ("Error", body("/?index_action=reload_index"));
  EXPECT_EQ("OK", body("/?testzorv=1"));
  EXPECT_EQ("OK", body("/?index_action=start"));
  EXPECT_EQ(2u, Kex(idx).size());
  EXPECT_EQ("OK", body("/?index_action=restart"));
  EXPECT_EQ(2u, Kex(idx).size());
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><error>Path not found: /no/such</error>",
            body("/?create_index=run&dir=/no/such"));

  // The script gets the folder and the id as two arguments, no shell.
  folder_->Write("index_dir.bat",
                 "#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$1\" \"$2\" > \"$(dirname "
                 "\"$0\")/script.out\"\nexit 3\n");
  // The execute bit is needed because the file is started as a program through its "#!" line.
  fs::permissions(folder_->Dir() + "/index_dir.bat", fs::perms::owner_all, fs::perm_options::add);
  // A shell would split this name at the space and the semicolon and substitute $(x). Finding it
  // unchanged in script.out proves that it travelled as a single argument.
  const std::string odd = folder_->Dir() + "/a b;$(x)";
  fs::create_directories(odd);
  // The answer is the script's exit status, 3. The script writes its argument count, the first and
  // the second argument, so this call leaves "2|<folder>|-1".
  EXPECT_EQ("3", body("/?create_index=run&dir=" + idx::URLEncode(odd) + "&min_export_doc_id=-1"));
  EXPECT_EQ("2|" + odd + "|-1", core::testing::ReadFile(folder_->Dir() + "/script.out"));
  // Without min_export_doc_id the second argument is left out entirely and not passed as an empty
  // one: the count is 1 and the last field is blank.
  EXPECT_EQ("3", body("/?create_index=run&dir=" + idx::URLEncode(odd)));
  EXPECT_EQ("1|" + odd + "|", core::testing::ReadFile(folder_->Dir() + "/script.out"));

  body("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
  EXPECT_TRUE(Kex(idx).empty());
}

// The first IPv4 address of this machine that is not loopback; empty when none.
std::string OwnNonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string out;
  // The loop also ends as soon as an address has been stored, which is what makes the result the
  // first match.
  for (ifaddrs* a = list; a != nullptr && out.empty(); a = a->ifa_next) {
    // getifaddrs may list an interface without an address, so the null test comes before the
    // family is read. The family test in turn is what permits the cast to sockaddr_in.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof(buf));
    if (std::string(buf).rfind("127.", 0) != 0) out = buf;
  }
  // The address has already been copied into out, so nothing refers to the list any more.
  freeifaddrs(list);
  return out;
}

// Connecting to the machine's own outer address makes the server see that address as the peer,
// which imitates a remote client without a second machine. Without such an address the test is
// skipped.
TEST_F(ServiceTest, ServiceActionsOnlyFromLoopback) {
  const std::string own = OwnNonLoopbackAddress();
  if (own.empty()) GTEST_SKIP() << "no address other than loopback";
  const int port = folder_->WriteIni("");
  TServerProcess p(*folder_, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  httplib::Client remote(own, port);
  // The liveness test stays open to other addresses; it also shows that the 403 answers below are
  // not a connection problem.
  auto r = remote.Get("/?testzorv=1");
  ASSERT_TRUE(r);
  EXPECT_EQ("OK", r->body);
  for (const char* action : {"/?index_action=exit", "/?index_action=stop",
                             "/?index_action=reload_index", "/?create_index=run&dir=/tmp"}) {
    SCOPED_TRACE(action);
    r = remote.Get(action);
    ASSERT_TRUE(r);
    EXPECT_EQ(403, r->status);
  }
  // The refused "exit" and "stop" must have had no effect either: the process runs and answers,
  // and the same exit request is then accepted from loopback.
  EXPECT_FALSE(p.Exited());
  EXPECT_TRUE(p.WaitReady("/", 2000));
  p.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
}

// A builder on a host the settings trust reloads the server; another
// address is still refused.
TEST_F(ServiceTest, ServiceActionsFromTrustedHosts) {
  const std::string own = OwnNonLoopbackAddress();
  if (own.empty()) GTEST_SKIP() << "no address other than loopback";
  const int port = folder_->WriteIni("ServiceTrustedHosts=192.0.2.1," + own + "/32\n");
  TServerProcess p(*folder_, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  httplib::Client remote(own, port);
  auto r = remote.Get("/?index_action=reload_index&id={G}");
  ASSERT_TRUE(r);
  EXPECT_EQ(200, r->status);
  EXPECT_EQ("OK", r->body);
  p.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
  // The second server differs in that the own address is no longer in the list, so the 403 to the
  // same request comes from the setting.
  const int other = folder_->WriteIni("ServiceTrustedHosts=192.0.2.1\n");
  TServerProcess q(*folder_, other);
  ASSERT_TRUE(q.WaitReady()) << q.Log();
  r = httplib::Client(own, other).Get("/?index_action=reload_index&id={G}");
  ASSERT_TRUE(r);
  EXPECT_EQ(403, r->status);
  q.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, q.WaitExit(10000));
}

// Covers the login page, a failed login, a session cookie and a missing page. One user is stored
// hashed and one in plain text, since both forms of the list are accepted.
TEST_F(ServiceTest, LoginAndSessions) {
  folder_->Write("BROMMEL/users.lst", "admin=" + HashPassword("right") + "\nold=plain\n");
  folder_->Write("BROMMEL/HTML/login.html",
                 "<title>$index_name</title><form><input_params/><bad_login_pass/></form>");
  const int port = folder_->WriteIni("Auth=TRUE\nIndexName=Coll\n");
  TServerProcess p(*folder_, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  httplib::Client c = p.Client();

  auto r = c.Get("/?q=1&x=%22y");
  ASSERT_TRUE(r);
  // The page carries the original request along in a hidden field. From "q=1&x=%22y" the ampersand
  // becomes "&amp;" for HTML, while %22 stays percent-encoded, so no bare quote can end the
  // attribute.
  EXPECT_EQ(
      "<title>Coll</title><form><input name=\"reqprm\" type=\"hidden\" "
      "value=\"q=1&amp;x=%22y\"></form>",
      r->body);
  r = c.Get("/?login=admin&password=wrong");
  ASSERT_TRUE(r);
  EXPECT_NE(std::string::npos,
            r->body.find("<b class=\"bad_login_pass\">Не правильно указан логин или пароль</b>"));
  // The rejected password must not be echoed into the page.
  EXPECT_EQ(std::string::npos, r->body.find("wrong"));
  // Static files too are behind the login.
  folder_->Write("BROMMEL/HTML/ok.txt", "fine");
  // The client keeps no cookies of its own, so a request is logged in only when the Cookie header
  // is passed explicitly.
  r = c.Get("/html/ok.txt");
  ASSERT_TRUE(r);
  EXPECT_NE("fine", r->body);

  r = c.Get("/?login=admin&password=right");
  ASSERT_TRUE(r);
  // The client does not follow redirects by default, which is why the 302 and its cookie can be
  // examined here.
  EXPECT_EQ(302, r->status);
  EXPECT_EQ("/", r->get_header_value("Location"));
  const std::string cookie = r->get_header_value("Set-Cookie");
  EXPECT_NE(std::string::npos, cookie.find("HttpOnly"));
  EXPECT_NE(std::string::npos, cookie.find("SameSite=Strict"));
  // Cuts the attributes off at the first semicolon. What remains is the pair to send back: 11
  // characters of "VOSTRELSID=" plus an id of 32.
  const std::string sid = cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(std::string("VOSTRELSID=").size() + 32, sid.size());
  r = c.Get("/html/ok.txt", {{"Cookie", sid}});
  ASSERT_TRUE(r);
  EXPECT_EQ("fine", r->body);
  // The plain password of an old file still works; a forged id does not.
  r = c.Get("/?login=old&password=plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(302, r->status);
  r = c.Get("/html/ok.txt", {{"Cookie", "VOSTRELSID=00000000000000000000000000000000"}});
  ASSERT_TRUE(r);
  EXPECT_NE("fine", r->body);

  // A missing login page: the general error, an empty body, no crash.
  fs::remove(folder_->Dir() + "/BROMMEL/HTML/login.html");
  r = c.Get("/?a=1");
  ASSERT_TRUE(r);
  EXPECT_EQ("", r->body);
  EXPECT_TRUE(p.WaitReady("/", 2000));

  // Sent without a cookie: from loopback the exit action works even with Auth=TRUE.
  c.Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
  const std::string log = p.Log();
  // Passwords must not reach the log; login requests are logged with both values blanked. The
  // second search includes a line end because the bare word "plain" legitimately occurs in the
  // warning about the user "old".
  EXPECT_EQ(std::string::npos, log.find("right"));
  EXPECT_EQ(std::string::npos, log.find("plain\n"));
  EXPECT_NE(std::string::npos, log.find("Doc: /?login=&password="));
  EXPECT_NE(std::string::npos, log.find("user \"old\" in plain text"));
  fs::remove(folder_->Dir() + "/BROMMEL/users.lst");
}

// Editing needs a session, a user named in Editors and a request that does not come from a foreign
// page. The conditions are tried one after the other, and the tag file shows whether anything was
// written.
TEST_F(ServiceTest, EditingNeedsAnEditorAndTheServersOwnPages) {
  folder_->Write("BROMMEL/users.lst", "ed=pw1\nreader=pw2\n");
  folder_->Write("BROMMEL/HTML/login.html", "<form>login<input_params/></form>");
  const std::string tags = folder_->Dir() + "/BROMMEL/tag_req.lst";
  // The absence of this file is the proof that a refused request changed nothing, so a copy from
  // an earlier run has to go first.
  fs::remove(tags);
  int port = folder_->WriteIni("Auth=TRUE\nEditors=admin, ed\n");
  {
    TServerProcess p(*folder_, port);
    ASSERT_TRUE(p.WaitReady()) << p.Log();
    httplib::Client c = p.Client();
    // Returns the "name=value" pair ready for a Cookie header. It uses EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    auto login = [&](const std::string& user, const std::string& pw) {
      auto r = c.Get("/?login=" + user + "&password=" + pw);
      EXPECT_TRUE(r && r->status == 302);
      const std::string cookie = r ? r->get_header_value("Set-Cookie") : std::string();
      return cookie.substr(0, cookie.find(';'));
    };
    const std::string add = "/edit/tag/?action=add&name=x";
    auto r = c.Get(add);
    ASSERT_TRUE(r);
    EXPECT_NE(std::string::npos, r->body.find("login"));
    // A valid session is not enough: "reader" is missing from Editors and gets 403, not the login
    // page.
    r = c.Get(add, {{"Cookie", login("reader", "pw2")}});
    ASSERT_TRUE(r);
    EXPECT_EQ(403, r->status);
    EXPECT_FALSE(fs::exists(tags));
    const std::string ed = login("ed", "pw1");
    const std::string self = "http://127.0.0.1:" + std::to_string(port);
    r = c.Get(add, {{"Cookie", ed}, {"Origin", "http://evil.example"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(403, r->status);
    // The host here begins with the server's own address, so comparing only a prefix would let it
    // through.
    r = c.Get(add, {{"Cookie", ed}, {"Referer", "http://127.0.0.1.evil.example/x"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(403, r->status);
    EXPECT_FALSE(fs::exists(tags));
    r = c.Get(add, {{"Cookie", ed}, {"Referer", self + "/edit/tag/"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(200, r->status);
    EXPECT_EQ("OK", r->body);
    // The tag name is stored in upper case, so "x" becomes "X=".
    EXPECT_EQ("X=\n", core::testing::ReadFile(tags));
    // Answers name what was asked, as text.
    r = c.Get("/edit/tag/?action=del&name=%3Cb%3E", {{"Cookie", ed}});
    ASSERT_TRUE(r);
    // %3Cb%3E decodes to <b>, is upper-cased to <B> and is then escaped for HTML, giving
    // "&lt;B&gt;".
    EXPECT_EQ("Error: tag &lt;B&gt; not found", r->body);
    // A request names no user but the session's.
    r = c.Get("/set_user_good_docs?user_id=other&docids=1,2", {{"Cookie", ed}});
    ASSERT_TRUE(r);
    // The list is filed under the session's user "ed"; the user_id=other of the request has no
    // effect.
    EXPECT_EQ("1,2", core::testing::ReadFile(folder_->Dir() + "/idx/GoodDocs/user_gd_ed.lst"));
    EXPECT_FALSE(fs::exists(folder_->Dir() + "/idx/GoodDocs/user_gd_other.lst"));
    // Nor the default list of everybody ("-1"), in a query or in a form.
    r = c.Get("/set_user_good_docs?user_id=-1&docids=3", {{"Cookie", ed}});
    ASSERT_TRUE(r);
    // A new request replaces the list and does not extend it: "1,2" becomes "3", and then "4"
    // after the form post.
    EXPECT_EQ("3", core::testing::ReadFile(folder_->Dir() + "/idx/GoodDocs/user_gd_ed.lst"));
    r = c.Post("/set_user_good_docs", {{"Cookie", ed}}, "user_id=-1&docids=4",
               "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ("4", core::testing::ReadFile(folder_->Dir() + "/idx/GoodDocs/user_gd_ed.lst"));
    EXPECT_FALSE(fs::exists(folder_->Dir() + "/idx/GoodDocs/user_gd_default.lst"));
    c.Get("/?index_action=exit");
    EXPECT_EQ(0, p.WaitExit(10000));
  }
  // Without authentication editing is off unless the setting allows it.
  port = folder_->WriteIni("AllowEditWithoutLogin=TRUE\n");
  {
    // The block above has ended the first process. This one finds the tag X left in the file, so
    // the deletion also shows that tags outlive a restart.
    TServerProcess p(*folder_, port);
    ASSERT_TRUE(p.WaitReady()) << p.Log();
    auto r = p.Client().Get("/edit/tag/?action=del&name=x");
    ASSERT_TRUE(r);
    EXPECT_EQ("OK", r->body);
    // Deleting the last tag leaves the file in place, but empty.
    EXPECT_EQ("", core::testing::ReadFile(tags));
    p.Client().Get("/?index_action=exit");
    EXPECT_EQ(0, p.WaitExit(10000));
  }
  fs::remove(folder_->Dir() + "/BROMMEL/users.lst");
  fs::remove(folder_->Dir() + "/BROMMEL/HTML/login.html");
}

TEST_F(ServiceTest, BodiesOverTheLimitGet413) {
  const int port = folder_->WriteIni("");
  TServerProcess p(*folder_, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  // 2 << 20 is 2,097,152 bytes of padding, which is over the body limit.
  const std::string big = "reqtext=x&pad=" + std::string(2 << 20, 'a');
  struct Case {
    const char* name;
    std::string content_type;
  };
  const Case cases[] = {{"form", "application/x-www-form-urlencoded"},
                        {"other type", "application/octet-stream"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each round takes a new client, as the server closes the connection after refusing a body.
    auto r = p.Client().Post("/", big, k.content_type);
    ASSERT_TRUE(r);
    EXPECT_EQ(413, r->status);
    EXPECT_EQ("Request body too large", r->body);
    EXPECT_EQ("close", r->get_header_value("Connection"));
  }
  // Sent in chunks, with no length to refuse it by: cut off at the limit.
  httplib::Client c = p.Client();
  size_t sent = 0;
  auto r = c.Post(
      "/",
      [&sent](size_t, httplib::DataSink& sink) {
        // 64 KB at a time, so 32 chunks make up the 2 MB before done() ends the body. A provider
        // without a length makes the client use chunked encoding.
        const std::string chunk(64 * 1024, 'a');
        if (sent < (2u << 20)) {
          sink.write(chunk.data(), chunk.size());
          sent += chunk.size();
        } else {
          sink.done();
        }
        return true;
      },
      "application/x-www-form-urlencoded");
  if (r) {
    EXPECT_EQ(413, r->status);  // or the connection was closed before all was sent
  }
  // A body at the limit still passes; the server answers on.
  auto ok = p.Client().Post("/", "testzorv=1&pad=" + std::string(kMaxBodyBytes - 15, 'a'),
                            "application/x-www-form-urlencoded");
  // "testzorv=1&pad=" is 15 characters long, so this body was exactly kMaxBodyBytes: the limit
  // itself is still allowed.
  ASSERT_TRUE(ok);
  EXPECT_EQ("OK", ok->body);
  p.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
}

TEST_F(ServiceTest, RequestsOfTooManyParametersGet413) {
  // Builds n parameters, with testzorv counted as the first: params(3) is "testzorv=1&p=1&p=2".
  // The repeated name p counts again each time.
  auto params = [](int n) {
    std::string text = "testzorv=1";
    for (int i = 1; i < n; ++i) text += "&p=" + std::to_string(i);
    return text;
  };
  {
    // The default bound: half a million empty parameters in a 1 MB form.
    TServerProcess p(*folder_, folder_->WriteIni(""));
    ASSERT_TRUE(p.WaitReady()) << p.Log();
    std::string body = "testzorv=1";
    // 499,999 separators after the first parameter make 500,000, the number in the expected
    // message. Empty parameters count as well.
    for (int i = 1; i < 500000; ++i) body += '&';
    auto r = p.Client().Post("/", body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(413, r->status);
    // The text tells this 413 from the one for a body that is too large.
    EXPECT_EQ("Too many request parameters: 500000, MaxRequestParams allows 10000", r->body);
    // The bound is inclusive: exactly 10,000 parameters pass.
    r = p.Client().Post("/", params(10000), "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ("OK", r->body);
    p.Client().Get("/?index_action=exit");
    EXPECT_EQ(0, p.WaitExit(10000));
  }
  TServerProcess p(*folder_, folder_->WriteIni("MaxRequestParams=3\n"));
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  struct Case {
    const char* name;
    bool post;
    int count;
    int status;
    std::string body;
  };
  // Forms and queries obey the same bound, with 3 accepted and 4 refused in both.
  const Case cases[] = {
      {"form at the bound", true, 3, 200, "OK"},
      {"query at the bound", false, 3, 200, "OK"},
      {"form above", true, 4, 413, "Too many request parameters: 4, MaxRequestParams allows 3"},
      {"query above", false, 4, 413, "Too many request parameters: 4, MaxRequestParams allows 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.post ? p.Client().Post("/", params(c.count), "application/x-www-form-urlencoded")
                    : p.Client().Get("/?" + params(c.count));
    ASSERT_TRUE(r);
    EXPECT_EQ(c.status, r->status);
    EXPECT_EQ(c.body, r->body);
  }
  // The service actions are requests too: "exit" with two more parameters.
  auto r = p.Client().Get("/?a=1&b=2&c=3&index_action=exit");
  ASSERT_TRUE(r);
  EXPECT_EQ(413, r->status);
  p.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
}

// Editing is allowed without login and the requests come from loopback, so the 403 answers can
// only be due to the Origin, Referer and Sec-Fetch-Site headers.
TEST_F(ServiceTest, RequestsOfOtherSitesChangeNothing) {
  const int port = folder_->WriteIni("AllowEditWithoutLogin=TRUE\n");
  TServerProcess p(*folder_, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  const std::string self = "http://127.0.0.1:" + std::to_string(port);
  const std::string lists = folder_->Dir() + "/idx/GoodDocs/user_gd_u.lst";
  // Removed first, so that its absence at the end shows that the refused request wrote nothing.
  fs::remove(lists);
  struct Case {
    const char* target;
    httplib::Headers headers;
    int status;
    const char* body;  // of a 200
  };
  // The order of the accepted rows matters: stop, then start, then the reloads, because a stopped
  // server answers a reload with "Error". Among the refused rows, self + ".evil.example/" again
  // starts with the server's own origin, and localhost:1 is a different port.
  const Case cases[] = {
      {"/?index_action=stop", {{"Origin", "http://evil.example"}}, 403, ""},
      {"/?index_action=stop", {{"Origin", "null"}}, 403, ""},
      {"/?index_action=exit", {{"Referer", "http://evil.example/page.html"}}, 403, ""},
      {"/?index_action=exit", {{"Referer", self + ".evil.example/"}}, 403, ""},
      {"/?index_action=restart", {{"Sec-Fetch-Site", "cross-site"}}, 403, ""},
      {"/?index_action=reload_index", {{"Sec-Fetch-Site", "same-site"}}, 403, ""},
      {"/?create_index=run&dir=/no/such", {{"Origin", "http://localhost:1"}}, 403, ""},
      {"/set_user_good_docs?user_id=u&docids=1,2", {{"Origin", "http://evil.example"}}, 403, ""},
      {"/edit/tag/?action=add&name=x", {{"Referer", "https://evil.example/"}}, 403, ""},
      {"/edit/rubricator/", {{"Origin", "http://evil.example"}}, 403, ""},
      {"/basket?action=add&doc_id=1", {{"Origin", "http://evil.example"}}, 403, ""},
      // Reading is not changing: a search from another site is answered.
      {"/?a=1", {{"Origin", "http://evil.example"}}, 200, ""},
      // The server's own pages, an address typed by hand, and programs.
      {"/?index_action=stop", {{"Origin", self}, {"Sec-Fetch-Site", "same-origin"}}, 200, "OK"},
      {"/?index_action=start", {{"Referer", self + "/?a=1"}}, 200, "OK"},
      {"/?index_action=reload_index", {{"Sec-Fetch-Site", "none"}}, 200, "OK"},
      {"/?index_action=reload_index", {}, 200, "OK"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.target);
    auto r = p.Client().Get(k.target, k.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(k.status, r->status);
    if (k.status == 403)
      EXPECT_EQ("Forbidden: the request comes from another site", r->body);
    else
      EXPECT_EQ(k.body, r->body);
    // Checked after each row, so an "exit" that was refused but carried out anyway is caught at
    // the row that caused it.
    EXPECT_FALSE(p.Exited());
  }
  EXPECT_FALSE(fs::exists(lists));
  EXPECT_NE(std::string::npos, p.Log().find("refused a request of another site (Origin: null)"));
  p.Client().Get("/?index_action=exit", {{"Origin", self}});
  EXPECT_EQ(0, p.WaitExit(10000));
}

TEST_F(ServiceTest, ConnectionsCarryManyRequests) {
  const int port = folder_->WriteIni("");
  TServerProcess p(*folder_, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  // Three requests on one connection, the last asking to close it.
  httplib::Client c = p.Client();
  // Without this the client would close the connection after each answer, and the Keep-Alive
  // header could not be tested.
  c.set_keep_alive(true);
  for (int i = 0; i < 3; ++i) {
    auto r = c.Get("/?testzorv=1");
    ASSERT_TRUE(r);
    EXPECT_EQ("OK", r->body);
    EXPECT_NE("close", r->get_header_value("Connection"));
    EXPECT_EQ("timeout=5, max=1000", r->get_header_value("Keep-Alive"));
  }
  // Requests sent back to back are answered in order on the connection.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
  // Both requests go out in one send. The second asks for the connection to be closed, and that is
  // what ends the reading loop below; otherwise it would wait for the server's idle timeout.
  const std::string two =
      "GET /?testzorv=1 HTTP/1.1\r\nHost: localhost\r\n\r\n"
      "GET /html/none.css HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(static_cast<ssize_t>(two.size()), ::send(fd, two.data(), two.size(), 0));
  std::string got;
  char buf[4096];
  // Reads until the server closes (0) or an error occurs (-1). The buffer is not terminated, hence
  // the explicit length in append.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof(buf), 0)) > 0;) got.append(buf, n);
  ::close(fd);
  EXPECT_EQ(0u, got.find("HTTP/1.1 200 OK\r\n")) << got;
  const size_t second = got.find("HTTP/1.1 404 Not Found\r\n");
  EXPECT_NE(std::string::npos, second) << got;
  EXPECT_NE(std::string::npos, got.find("\r\n\r\nOK", 0));
  // The search starts at the second status line, so the header found belongs to the 404 answer. If
  // that line was missing, second is npos and this check fails too.
  EXPECT_NE(std::string::npos, got.find("Connection: close\r\n", second));
  p.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
}

// Three processes share one index folder. The second has to give way to the first; the third,
// under the other setting, has to replace it.
TEST_F(ServiceTest, SingleInstanceOnOneFolder) {
  const int port1 = folder_->WriteIni("OpenOnlyOneOnIndex=TRUE\n");
  TServerProcess first(*folder_, port1, "first.log");
  ASSERT_TRUE(first.WaitReady()) << first.Log();
  // Writes a new free port, so the second process cannot be stopped by a port clash. The port
  // given to its constructor serves only the test's HTTP client, which is not used for it.
  folder_->WriteIni("OpenOnlyOneOnIndex=TRUE\n");
  TServerProcess second(*folder_, FreePort(), "second.log");
  EXPECT_EQ(0, second.WaitExit(30000));
  EXPECT_NE(std::string::npos, second.Log().find("Searcher allready runned!"));

  // With close-old the first is asked to exit and the second takes over.
  const int port3 = folder_->WriteIni("OpenOnlyOneOnIndexWithCloseOld=true\n");
  TServerProcess third(*folder_, port3, "third.log");
  // The exit of the first is awaited before the third is tested for readiness, since the third
  // takes over only once the first has gone.
  EXPECT_EQ(0, first.WaitExit(30000));
  ASSERT_TRUE(third.WaitReady()) << third.Log();
  EXPECT_NE(std::string::npos, third.Log().find("Close\n"));
  third.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, third.WaitExit(10000));
}

// Goes through starts that fail or fall back. Processes a and c overlap on purpose: a has to hold
// the port while b and c try to take it.
TEST_F(ServiceTest, BadStartsEndWithAnError) {
  // A busy port fails at the port test.
  const int port = folder_->WriteIni("");
  TServerProcess a(*folder_, port, "a.log");
  ASSERT_TRUE(a.WaitReady()) << a.Log();
  TServerProcess b(*folder_, port, "b.log");
  EXPECT_EQ(1, b.WaitExit(30000));
  EXPECT_NE(std::string::npos,
            b.Log().find("Could not bind socket on port " + std::to_string(port)));
  // With NeedSearchPort the next free port is taken and announced.
  folder_->WriteIni("NeedSearchPort=true\n", port);
  TServerProcess c(*folder_, port, "c.log");
  // WaitReady would be misleading here: c was given the port that a holds, so a would answer for
  // it. The log is polled instead, for at most 600 * 50 ms = 30 seconds.
  for (int i = 0; i < 600 && c.Log().find("Runnned! Port: ") == std::string::npos && !c.Exited();
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string log = c.Log();
  EXPECT_EQ(std::string::npos, log.find("Runnned! Port: " + std::to_string(port) + "\n")) << log;
  EXPECT_NE(std::string::npos, log.find("Runnned! Port: ")) << log;
  // The registration files announce the port actually taken.
  std::smatch m;
  // The matches in m point into log, so log has to be a named string that outlives them.
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(Runnned! Port: (\d+))")));
  // One matching file is enough, because the registration files of a lie in the same folder and
  // name the other port.
  bool announced = false;
  for (const std::string& k : Kex(folder_->Dir() + "/idx"))
    announced |= core::testing::ReadFile(folder_->Dir() + "/idx/" + k)
                     .find("KEX=localhost:" + m[1].str() + "\n") == 0;
  EXPECT_TRUE(announced);
  // Only a can be stopped over HTTP on this port. The client of c would reach the same port, so c
  // gets a signal.
  a.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, a.WaitExit(10000));
  ::kill(c.Pid(), SIGTERM);
  EXPECT_EQ(0, c.WaitExit(10000));

  // No settings file at all.
  fs::rename(folder_->Dir() + "/Vostrel.ini", folder_->Dir() + "/saved.ini");
  TServerProcess d(*folder_, port, "d.log");
  EXPECT_EQ(1, d.WaitExit(30000));
  EXPECT_NE(std::string::npos, d.Log().find("Ini-file not found!"));
  fs::rename(folder_->Dir() + "/saved.ini", folder_->Dir() + "/Vostrel.ini");

  // A log file that cannot be opened: the service runs without it.
  folder_->Write("plain_file", "");
  // plain_file is an ordinary file, so a path below it cannot be opened as a log.
  const int port_log = folder_->WriteIni("LogFile=" + folder_->Dir() + "/plain_file/x.log\n");
  TServerProcess e(*folder_, port_log, "e.log");
  EXPECT_TRUE(e.WaitReady()) << e.Log();
  e.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, e.WaitExit(10000));
  // A log file that can: every line goes to it too.
  const int port_log2 = folder_->WriteIni("LogFile=service.log\n");
  // The relative name is looked for beside the program, where the check below reads it.
  TServerProcess f(*folder_, port_log2, "f.log");
  EXPECT_TRUE(f.WaitReady()) << f.Log();
  f.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, f.WaitExit(10000));
  EXPECT_NE(
      std::string::npos,
      core::testing::ReadFile(folder_->Dir() + "/service.log").find("HTTP: GET IP: 127.0.0.1"));

  // The help text needs no settings.
  TServerProcess h(*folder_, port, "h.log", {"-?"});
  EXPECT_EQ(0, h.WaitExit(30000));
  const std::string help = h.Log();
  EXPECT_EQ(0u, help.find("For export run: VostrelCns2 -export <feat_type>"));
  // The help has exactly ten lines, so this number has to follow when an option line is added or
  // removed.
  EXPECT_EQ(10, std::count(help.begin(), help.end(), '\n'));
}

TEST_F(ServiceTest, Https) {
  fs::create_directories(folder_->Dir() + "/certs");
  const std::string cert = folder_->Dir() + "/certs/vostrel.cert";
  const std::string key = folder_->Dir() + "/certs/vostrel.key";
  // Makes a self-signed certificate valid for one day. -nodes leaves the key without a passphrase,
  // so the server can load it unattended.
  ASSERT_EQ(
      0, testing::RunWait({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                           "-days", "1", "-subj", "/CN=localhost", "-keyout", key, "-out", cert}));
  const int port = folder_->WriteIni("SSLPath=certs\n");
  TServerProcess p(*folder_, port);
  httplib::SSLClient c("127.0.0.1", port);
  // The certificate is signed by no known authority, so verification would reject it.
  c.enable_server_certificate_verification(false);
  bool up = false;
  // WaitReady speaks plain HTTP and cannot be used on a TLS port. This loop does the same over
  // TLS, with the same limit of 1200 * 50 ms = 60 seconds.
  for (int i = 0; i < 1200 && !up && !p.Exited(); ++i) {
    auto r = c.Get("/?testzorv=1");
    up = r && r->body == "OK";
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(up) << p.Log();
  // Plain HTTP on the TLS port gets no answer.
  EXPECT_FALSE(p.Client().Get("/?testzorv=1"));
  // The exit request has to use the TLS client as well, since the plain one gets no answer on this
  // port.
  c.Get("/?index_action=exit");
  EXPECT_EQ(0, p.WaitExit(10000));
}

}  // namespace
}  // namespace server
