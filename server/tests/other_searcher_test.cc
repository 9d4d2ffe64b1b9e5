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
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_.load()));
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

 private:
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
  // A word no document holds: the remote gives nothing.
  EXPECT_EQ("", Remote(*ns, Cp("b:/SLF=\"слон\"")));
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
  EXPECT_EQ("", Remote(*ns, "fake:x"));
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

}  // namespace
}  // namespace server
