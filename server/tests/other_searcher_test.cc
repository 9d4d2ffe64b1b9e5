// Sub-requests to other search servers: a real server process over an index
// of 1200 documents answers a collection object of this process in both
// id-count regimes; a search of a second server process reports a remote
// that is down; a fake server gives damaged, oversized and late answers;
// https servers answer with a trusted certificate only.
#include "collection/other_searcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "search/list_docs_reader.h"
#include "server/tests/pembrik_index.h"
#include "server/tests/server_fixture.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using core::Cp;
using testing::TServerFolder;
using testing::TServerProcess;

// A server on 127.0.0.1 that answers every GET with a body chosen by the test,
// after an optional pause.
class TFakeServer {
 public:
  // With a certificate and its key the server speaks https.
  explicit TFakeServer(const std::string& cert = "", const std::string& key = "")
      : srv_(cert.empty() ? std::make_unique<httplib::Server>()
                          : std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())) {
    srv_->Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      if (in_flight_ != nullptr) {
        const int now = ++*in_flight_;
        for (int seen = max_in_flight_->load(); now > seen;)
          max_in_flight_->compare_exchange_weak(seen, now);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_.load()));
      if (in_flight_ != nullptr) --*in_flight_;
      std::lock_guard<std::mutex> lock(mu_);
      res.set_content(body_, "text/xml");
    });
    port_ = srv_->bind_to_any_port("127.0.0.1");
    th_ = std::thread([this] { srv_->listen_after_bind(); });
  }
  ~TFakeServer() {
    srv_->stop();
    th_.join();
  }
  void Answer(const std::string& body, int delay_ms = 0) {
    std::lock_guard<std::mutex> lock(mu_);
    body_ = body;
    delay_ms_ = delay_ms;
  }
  int Port() const { return port_; }
  // Requests of this and other servers sharing the counters are counted
  // while they are answered.
  void CountInFlight(std::atomic<int>* in_flight, std::atomic<int>* max_in_flight) {
    in_flight_ = in_flight;
    max_in_flight_ = max_in_flight;
  }

 private:
  std::atomic<int>* in_flight_ = nullptr;
  std::atomic<int>* max_in_flight_ = nullptr;
  std::unique_ptr<httplib::Server> srv_;
  std::mutex mu_;
  std::string body_;
  std::atomic<int> delay_ms_{0};
  int port_ = 0;
  std::thread th_;
};

size_t Count(const std::string& s, const std::string& sub) {
  size_t n = 0;
  for (size_t p = s.find(sub); p != std::string::npos; p = s.find(sub, p + sub.size())) ++n;
  return n;
}

std::string Hex(const std::string& bytes) { return collection::DocListStreamToString(bytes); }

// A self-signed certificate and its key for subject_alt_name ("IP:..." or
// "DNS:..."), made by the openssl tool.
void MakeCertificate(const std::string& cert, const std::string& key,
                     const std::string& subject_alt_name) {
  ASSERT_EQ(0,
            testing::RunWait({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                              "-days", "1", "-subj", "/CN=vostrel test", "-addext",
                              "subjectAltName=" + subject_alt_name, "-keyout", key, "-out", cert}));
}

// A full document list: count, then id difference and three more integers.
std::string FullList(const std::vector<int64_t>& ids) {
  std::string s(4, '\0');
  const int32_t n = static_cast<int32_t>(ids.size());
  std::memcpy(s.data(), &n, 4);
  int64_t prev = 0;
  for (int64_t id : ids) {
    s += static_cast<char>(id - prev);
    s += std::string("\x01\x02\x03", 3);
    prev = id;
  }
  return s;
}

class OtherSearcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    collection::TManyNearSearcher::TEST_SetFolderLockWaitMs(50);
    main_ = tmp_.path() + "/main";
    prog_ = tmp_.path() + "/prog";
    fs::create_directories(prog_ + "/BROMMEL");
    ASSERT_TRUE(collection::testing::WriteIndex(
        main_ + "/IDX_0", {tmp_.Write("a/1.htm", Cp("кот")), tmp_.Write("a/2.htm", Cp("пёс"))}));
  }
  std::unique_ptr<collection::TManyNearSearcher> Open(const std::vector<std::string>& ini) {
    return std::make_unique<collection::TManyNearSearcher>(
        prog_ + "/Vostrel.ini", collection::testing::Lines(ini),
        collection::testing::Lines({"KEX=localhost:1414", "PID=42"}), 100, main_, prog_);
  }
  // The sub-request with a local callback that must not be called.
  static std::string Remote(collection::TManyNearSearcher& ns, const std::string& req,
                            core::TStringList* warnings = nullptr) {
    return collection::CreateOtherSearcherResultReq(
        ns,
        [](const std::string&, double, int32_t) -> std::unique_ptr<search::TNearSearchRes> {
          throw std::logic_error("local run");
        },
        "SLF", req, 1.0, 3, warnings);
  }
  core::testing::TempDir tmp_;
  std::string main_, prog_;
};

TEST_F(OtherSearcherTest, RealServerInBothIdCountRegimes) {
  TServerFolder b;
  std::vector<std::pair<int64_t, std::string>> docs;
  for (int64_t i = 1; i <= 1200; ++i)
    docs.emplace_back(i, testing::PreText(i <= 999 ? std::vector<std::string>{Cp("кот"), Cp("пёс")}
                                                   : std::vector<std::string>{Cp("кот")}));
  ASSERT_TRUE(testing::BuildPembrikIndex(b, docs));
  const int port = b.WriteIni("");
  TServerProcess p(b, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();

  auto ns = Open({"EXTERNAL_SEARCHER=b|127.0.0.1:" + std::to_string(port) + "/"});
  // 999 documents: typed terms in ascending order inside OR( ).
  const std::string few = Remote(*ns, Cp("b: /SLF=\"пёс\" "));
  ASSERT_EQ(0u, few.rfind("OR($SLF_\"1\"#3, $SLF_\"2\"#3, ", 0)) << few.substr(0, 200);
  EXPECT_EQ(999u, Count(few, "$SLF_"));
  EXPECT_EQ(few.size() - 13, few.rfind("$SLF_\"999\"#3)"));
  // 1200 documents: one coded list term of the ids 1..1200.
  const std::string many = Remote(*ns, Cp("b:/SLF=\"кот\""));
  std::vector<int64_t> all;
  for (int64_t i = 1; i <= 1200; ++i) all.push_back(i);
  EXPECT_EQ("$SLF_[" + Hex(collection::DocListStream(all)) + "]#3", many);
  // A word no document holds: a term that matches nothing.
  EXPECT_EQ("$SLF_\"-1\"#3", Remote(*ns, Cp("b:/SLF=\"слон\"")));
}

TEST_F(OtherSearcherTest, OnlyConfiguredServersAndTheirErrors) {
  TFakeServer fake;
  const std::string addr = "http://127.0.0.1:" + std::to_string(fake.Port()) + "/";
  const int down = testing::FreePort();
  auto ns = Open({"EXTERNAL_SEARCHER=fake|" + addr,
                  "EXTERNAL_SEARCHER=down|127.0.0.1:" + std::to_string(down) + "/",
                  "SubReqTimeoutMs=300", "SubReqMaxBytes=100000"});
  fake.Answer("<doclist><full_doc_list>" + Hex(FullList({5, 7})) + "</full_doc_list></doclist>");
  EXPECT_EQ("OR($SLF_\"5\"#3, $SLF_\"7\"#3)", Remote(*ns, "fake:x"));
  EXPECT_EQ("OR($SLF_\"5\"#3, $SLF_\"7\"#3)", Remote(*ns, "$" + addr + "$: x"));

  struct Case {
    const char* name;
    std::string req, body;
    int delay_ms;
    std::string message;  // the start of the error's text
  } cases[] = {
      {"unknown name", "other:x", "", 0, "Error External Searcher: other"},
      {"address not in the list", "$http://127.0.0.1:1/$:x", "", 0,
       "Error External Searcher: http://127.0.0.1:1/"},
      {"empty request", "fake: ", "", 0, "Error Request: fake: "},
      {"remote down", "down:x", "", 0, "Could not connect"},
      {"no list", "fake:x", "<doclist></doclist>", 0, "Empty Request from URL: fake:x"},
      {"empty list", "fake:x", "<full_doc_list></full_doc_list>", 0, "Empty Request from URL"},
      {"odd length", "fake:x", "<full_doc_list>020000000</full_doc_list>", 0, "Odd length"},
      {"not hex", "fake:x", "<full_doc_list>0200000G</full_doc_list>", 0, "Bad digit"},
      {"count beyond the bytes", "fake:x",
       "<full_doc_list>" + Hex(FullList({5, 7})).substr(0, 16) + "</full_doc_list>", 0,
       "Coded document list: count 2"},
      {"negative count", "fake:x", "<full_doc_list>FFFFFFFF</full_doc_list>", 0,
       "Coded document list: count -1"},
      {"packed integer cut", "fake:x", "<full_doc_list>0100000001020380</full_doc_list>", 0, ""},
      {"oversized", "fake:x", "<full_doc_list>" + std::string(200000, '0') + "</full_doc_list>", 0,
       "Answer too large"},
      {"timeout", "fake:x", "<full_doc_list>00000000</full_doc_list>", 1000, "Read timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.Answer(c.body, c.delay_ms);
    try {
      Remote(*ns, c.req);
      ADD_FAILURE() << "no error";
    } catch (const core::Exception& e) {
      EXPECT_EQ(0u, std::string(e.what()).rfind(c.message, 0)) << e.what();
    }
  }
  fake.Answer("<full_doc_list>00000000</full_doc_list>");
  EXPECT_EQ("$SLF_\"-1\"#3", Remote(*ns, "fake:x"));
}

// https servers: a real server process with its own certificate answers
// when the collection trusts that certificate; a fake https server shows
// the refusals (untrusted certificate, another host's certificate, plain
// http to a TLS port) and the timeout.
TEST_F(OtherSearcherTest, HttpsServersWithTheirCertificates) {
  TServerFolder b;
  fs::create_directories(b.Dir() + "/certs");
  const std::string cert = b.Dir() + "/certs/vostrel.cert";
  MakeCertificate(cert, b.Dir() + "/certs/vostrel.key", "IP:127.0.0.1");
  std::vector<std::pair<int64_t, std::string>> docs;
  for (int64_t i = 1; i <= 1200; ++i)
    docs.emplace_back(i, testing::PreText(i % 2 == 0 ? std::vector<std::string>{Cp("кот")}
                                                     : std::vector<std::string>{Cp("пёс")}));
  ASSERT_TRUE(testing::BuildPembrikIndex(b, docs));
  const int port = b.WriteIni("SSLPath=certs\n");
  TServerProcess p(b, port);
  const std::string https = "https://127.0.0.1:" + std::to_string(port) + "/";
  auto ns = Open({"EXTERNAL_SEARCHER=b|" + https, "SubReqCAFile=" + cert});
  std::string few;
  for (int i = 0; i < 1200 && few.empty() && !p.Exited(); ++i) {
    try {
      few = Remote(*ns, Cp("b:/SLF=\"пёс\""));
    } catch (const core::Exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // 600 odd ids: typed terms; 600 is below the coded list's 1,000.
  ASSERT_EQ(0u, few.rfind("OR($SLF_\"1\"#3, $SLF_\"3\"#3, ", 0)) << few.substr(0, 200) << p.Log();
  EXPECT_EQ(600u, Count(few, "$SLF_"));

  const std::string cert2 = tmp_.path() + "/fake.cert", key2 = tmp_.path() + "/fake.key";
  MakeCertificate(cert2, key2, "IP:127.0.0.1");
  const std::string other = tmp_.path() + "/other.cert", other_key = tmp_.path() + "/other.key";
  MakeCertificate(other, other_key, "DNS:elsewhere.example");
  TFakeServer fake(cert2, key2);
  fake.Answer("<full_doc_list>" + Hex(FullList({5, 7})) + "</full_doc_list>");
  const std::string at = "127.0.0.1:" + std::to_string(fake.Port()) + "/";
  auto trusting = Open({"EXTERNAL_SEARCHER=f|https://" + at, "EXTERNAL_SEARCHER=plain|http://" + at,
                        "SubReqCAFile=" + cert2, "SubReqTimeoutMs=300"});
  EXPECT_EQ("OR($SLF_\"5\"#3, $SLF_\"7\"#3)", Remote(*trusting, "f:x"));
  auto untrusting = Open({"EXTERNAL_SEARCHER=f|https://" + at});
  auto wrong_host = Open({"EXTERNAL_SEARCHER=f|https://" + at, "SubReqCAFile=" + other});
  struct Case {
    const char* name;
    collection::TManyNearSearcher* ns;
    std::string req;
    int delay_ms;
    std::string message;
  } cases[] = {
      {"not trusted", untrusting.get(), "f:x", 0, "TLS handshake with https://"},
      {"another host's certificate", wrong_host.get(), "f:x", 0, "TLS handshake with https://"},
      {"plain http to the TLS port", trusting.get(), "plain:x", 0, "No HTTP answer"},
      {"timeout", trusting.get(), "f:x", 1000, "Read timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.Answer("<full_doc_list>00000000</full_doc_list>", c.delay_ms);
    try {
      Remote(*c.ns, c.req);
      ADD_FAILURE() << "no error";
    } catch (const core::Exception& e) {
      EXPECT_EQ(0u, std::string(e.what()).rfind(c.message, 0)) << e.what();
    }
  }
}

TEST_F(OtherSearcherTest, LocalSubRequestsAndTheirLimit) {
  auto ns = Open({"MaxSubReqItems=3"});
  auto local = [](std::vector<int64_t> ids) {
    return [ids](const std::string&, double, int32_t) -> std::unique_ptr<search::TNearSearchRes> {
      auto l = new core::TDocIdList();
      for (int64_t id : ids) l->Add(id);
      return std::make_unique<search::TListDocsReader>(l, true);
    };
  };
  core::TStringList w;
  EXPECT_EQ("$T_\"-1\"#0",
            collection::CreateOtherSearcherResultReq(*ns, local({}), "T", ":q", 1, 0, &w));
  EXPECT_EQ("$T_\"4\"#0",
            collection::CreateOtherSearcherResultReq(*ns, local({4}), "T", " : q", 1, 0, &w));
  EXPECT_EQ(
      "OR($T_\"1\"#0, $T_\"2\"#0, $T_\"3\"#0)",
      collection::CreateOtherSearcherResultReq(*ns, local({1, 2, 3, 4, 5}), "T", ":q", 1, 0, &w));
  ASSERT_EQ(1, w.Count());
  EXPECT_EQ(Cp("Обрезана выдача по запросу [q] на 3 сущностей"), w[0]);
  EXPECT_EQ("00AB", collection::DocListStreamToString(std::string("\0\xAB", 2)));
}

TEST_F(OtherSearcherTest, SearchOfAServerProcessWarnsOfARemoteThatIsDown) {
  TServerFolder a;
  const int down = testing::FreePort();
  const int port =
      a.WriteIni("EXTERNAL_SEARCHER=down|http://127.0.0.1:" + std::to_string(down) + "/\n");
  TServerProcess p(a, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  auto r = p.Client().Get("/?show=xml&reqtext=" +
                          std::string("%2FSLF%3D%5Bdown%3Ax%5D"));  // /SLF=[down:x]
  ASSERT_TRUE(r);
  EXPECT_NE(std::string::npos, r->body.find("Could not connect")) << r->body;
}

// A front server over every document, each named in its own index by its
// number (an SLF name), asks a second server process: answers of 1,000 ids
// and more count whole, documents the front lacks are counted in the
// warning of every output form, and a phrase reaches the other server.
TEST_F(OtherSearcherTest, FrontUsesWholeAnswersAndCountsWhatItLacks) {
  TServerFolder b, front;
  std::vector<std::pair<int64_t, std::string>> docs, named;
  for (int64_t i = 1; i <= 1200; ++i) {
    docs.emplace_back(i, testing::PreText(i <= 999 ? std::vector<std::string>{Cp("кот"), Cp("пёс")}
                                                   : std::vector<std::string>{Cp("кот")}));
    if (i <= 1100 || i > 1150) named.emplace_back(i, testing::PreText({std::to_string(i)}));
  }
  ASSERT_TRUE(testing::BuildPembrikIndex(b, docs));
  ASSERT_TRUE(testing::BuildPembrikIndex(front, named));
  const int b_port = b.WriteIni("");
  TServerProcess pb(b, b_port);
  const int port =
      front.WriteIni("EXTERNAL_SEARCHER=b|127.0.0.1:" + std::to_string(b_port) + "/\n");
  TServerProcess pf(front, port);
  ASSERT_TRUE(pb.WaitReady()) << pb.Log();
  ASSERT_TRUE(pf.WaitReady()) << pf.Log();
  auto ask = [&](const std::string& req, const std::string& show) {
    auto r = pf.Client().Get("/?show=" + show +
                             "&doccnt=2000&reqtext=" + testing::UrlEncode(core::AnsiToUtf8(req)));
    return r ? r->body : std::string("no answer");
  };
  const std::string xml = ask(Cp("/SLF=[b: /SLF=\"кот\"]"), "xml");
  EXPECT_EQ(1150u, testing::XmlIds(xml).size()) << xml.substr(0, 300);
  const std::string lacks = core::AnsiToUtf8(Cp("50 из 1200"));
  EXPECT_NE(std::string::npos, xml.find(lacks)) << xml.substr(0, 600);
  const std::string json = ask(Cp("/SLF=[b: /SLF=\"кот\"]"), "json");
  EXPECT_NE(std::string::npos, json.find("\"fullcount\":1150,")) << json.substr(0, 200);
  EXPECT_NE(std::string::npos, json.find("\"warnings\":[{\"type\":")) << json.substr(0, 200);
  EXPECT_NE(std::string::npos, json.find(lacks));
  // 999 documents hold the phrase; none of them is missing in the front.
  const std::string phrase =
      ask(Cp("(/SLF=[b: /SLF=\"кот\" & /SLF=\"пёс\"]) OR (/SLF=[b: /SLF=\"слон\"])"), "xml");
  EXPECT_EQ(999u, testing::XmlIds(phrase).size()) << phrase.substr(0, 300);
  EXPECT_EQ(std::string::npos, phrase.find("<warnings>")) << phrase.substr(0, 400);
}

// A server that answers late: the front leaves it out with the warning
// after SubReqTimeoutMs, asks the servers of one query at once over kept
// connections, and its only collection object stays free for other
// queries while it waits.
TEST_F(OtherSearcherTest, SlowServersNeitherHoldTheFrontNorWaitInTurn) {
  TFakeServer slow1, slow2;
  std::atomic<int> in_flight{0}, max_in_flight{0};
  slow1.CountInFlight(&in_flight, &max_in_flight);
  slow2.CountInFlight(&in_flight, &max_in_flight);
  const std::string list = "<full_doc_list>" + Hex(FullList({1, 2})) + "</full_doc_list>";
  slow1.Answer(list, 600);
  slow2.Answer(list, 600);
  TServerFolder front;
  const int port =
      front.WriteIni("ThreadCount=1\nSubReqTimeoutMs=3000\nEXTERNAL_SEARCHER=s1|127.0.0.1:" +
                     std::to_string(slow1.Port()) +
                     "/\nEXTERNAL_SEARCHER=s2|127.0.0.1:" + std::to_string(slow2.Port()) + "/\n");
  TServerProcess pf(front, port);
  ASSERT_TRUE(pf.WaitReady()) << pf.Log();
  const std::string both = "/?show=json&reqtext=" + testing::UrlEncode("/SLF=[s1:x] /SLF=[s2:y]");
  auto r = pf.Client().Get(both);
  ASSERT_TRUE(r);
  EXPECT_EQ(2, max_in_flight.load()) << "the two servers were asked one after the other";
  // Both answered (their documents are not in the front's index).
  EXPECT_EQ(std::string::npos, r->body.find("Read timed out")) << r->body;
  EXPECT_NE(std::string::npos, r->body.find("[s2:y]: 2 ")) << r->body;

  // 5 s late against a 3 s timeout: while the query waits, plain queries
  // are answered; then it ends with the warning in its JSON answer.
  slow1.Answer(list, 5000);
  std::atomic<bool> late_done{false};
  std::string late_body;
  std::thread late([&] {
    auto lr = pf.Client().Get("/?show=json&reqtext=" + testing::UrlEncode("/SLF=[s1:z]"));
    late_body = lr ? lr->body : "no answer";
    late_done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 3; ++i) {
    auto plain = pf.Client().Get("/?show=xml&reqtext=" + testing::UrlEncode("a"));
    ASSERT_TRUE(plain);
    // Answered, not left waiting for a slot: a word of no document is the
    // request's own fault (400), never the server's.
    EXPECT_TRUE(plain->status == 200 || plain->status == 400) << plain->status;
  }
  EXPECT_FALSE(late_done.load()) << "plain queries waited for the late server";
  late.join();
  EXPECT_NE(std::string::npos, late_body.find("Read timed out")) << late_body;
  EXPECT_NE(std::string::npos, late_body.find("\"warnings\":[")) << late_body;
}

// The coded list a sub-request puts in the query reads back whole; a damaged
// one is refused.
TEST(CodedDocList, ReadsBackAndRefusesDamage) {
  const std::vector<int64_t> ids{3, 200, 201, 1000000};
  const std::string hex = Hex(collection::DocListStream(ids));
  EXPECT_EQ(ids, collection::ParseDocListHex(hex));
  EXPECT_EQ(std::vector<int64_t>{}, collection::ParseDocListHex("00000000"));
  for (const std::string& bad : {hex + "00", hex.substr(0, hex.size() - 2), std::string("0100"),
                                 std::string("FFFFFFFF"), "0100000" + std::string("G0")}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(collection::ParseDocListHex(bad), core::CorruptionError);
  }
}

// The sub-requests a query's text names, asked before the parse: the
// configured servers only, each request once, nested ones left to the
// server whose request holds them.
TEST(SubRequestScan, FindsTheServersToAsk) {
  const core::TStringList ini = collection::testing::Lines(
      {"EXTERNAL_SEARCHER=q2|h2:80/", "EXTERNAL_SEARCHER=q1|http://h1:80/", "OTHER=x"});
  core::TStringList names, addresses;
  collection::ReadExternalSearchers(ini, names, addresses);
  const auto url = [](const std::string& a, const std::string& r) {
    return collection::SubRequestUrl("http", a, r, 0.5);
  };
  EXPECT_EQ(
      "http://h2:80/?soft_or_coef=0.5&doccnt=0&show=xml&informer=0&min_wt=0&getfull=1000000"
      "&reqtext=a+%26+b",
      url("h2:80/", "a & b"));
  const struct {
    std::string text;
    std::vector<std::string> urls;
  } cases[] = {
      {"/X=[q1: a & b] OR (/Y=[q2:c])", {url("http://h1:80/", "a & b"), url("h2:80/", "c")}},
      {"/X=[q1: /Z=[q2: a]] /X=[q1: /Z=[q2: a]]", {url("http://h1:80/", "/Z=[q2: a]")}},
      {"/X=[$h2:80/$: d]", {url("h2:80/", "d")}},
      {"/X=[other: a] /X=[: local] /X=[q1: ] /X=[no colon] /X=[q1: open", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.urls, collection::FindRemoteSubRequests(c.text, names, addresses, "http", 0.5));
  }
}

TEST_F(OtherSearcherTest, ConnectionsAreKeptOpen) {
  TFakeServer fake;
  fake.Answer("<full_doc_list>" + Hex(FullList({5, 7})) + "</full_doc_list>");
  auto ns = Open({"EXTERNAL_SEARCHER=fake|127.0.0.1:" + std::to_string(fake.Port()) + "/"});
  const size_t before = core::IdleHttpConnections();
  for (int i = 0; i < 3; ++i) EXPECT_EQ("OR($SLF_\"5\"#3, $SLF_\"7\"#3)", Remote(*ns, "fake:x"));
  EXPECT_EQ(before + 1, core::IdleHttpConnections());

  // A chunked answer ends at its last chunk: the connection stays usable.
  httplib::Server chunked;
  const std::string body = "<full_doc_list>" + Hex(FullList({5, 7})) + "</full_doc_list>";
  chunked.Get(".*", [&body](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/xml", [&body](size_t, httplib::DataSink& sink) {
      sink.write(body.data(), 10);
      sink.write(body.data() + 10, body.size() - 10);
      sink.done();
      return true;
    });
  });
  const int port = chunked.bind_to_any_port("127.0.0.1");
  std::thread t([&] { chunked.listen_after_bind(); });
  while (!chunked.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(body, core::HttpGet(url, 2000, 100000, "", true));
  EXPECT_EQ(before + 2, core::IdleHttpConnections());
  chunked.stop();
  t.join();
}

}  // namespace
}  // namespace server
