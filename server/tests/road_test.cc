// The main road end to end on part of the bundled sample: the documents
// packed into archives, analysed by Tolvask, indexed by Pembrik_cns (merge
// off), served by VostrelCns2 and searched over HTTP in the user language.
// The documents found for a Russian word must hold that very form and may
// hold only words that begin like it (the forms of its lemma do). Skips
// without the dictionaries named by VOSTREL_DICTS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "server/tests/sample_road.h"
#include "server/tests/server_fixture.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using testing::RunWait;
using testing::TServerFolder;
using testing::TServerProcess;
using testing::UrlEncode;
using testing::XmlIds;

class RoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = std::getenv("VOSTREL_DICTS");
    if (d == nullptr || !fs::exists(std::string(d) + "/morph.cfg"))
      GTEST_SKIP() << "VOSTREL_DICTS does not name built dictionaries";
    dicts_ = d;
  }
  std::string dicts_;
};

TEST_F(RoadTest, ArchivesPipelineBuilderServerSearch) {
  TServerFolder srv;
  // A part of the sample: fortunes and FAQ pages.
  std::vector<std::string> files;
  testing::BuildSampleRoad(srv, dicts_, {"fortunes", "debian-faq"}, 15, files);
  if (HasFatalFailure()) return;
  const int port =
      srv.WriteIni(std::string("MorphDLLPath=Pelgor\nMorphVocsPath=dicts\nOneUserThreadCount=2\n") +
                   testing::RoadServerSettings(srv));
  TServerProcess p(srv, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();

  // The documents holding a word (exact form) or a word beginning with a
  // stem, lower-cased as the test index writer reads the files.
  auto docs_with = [&](const std::string& utf8, bool prefix) {
    const std::string word = core::Utf8ToAnsi(utf8);
    std::set<int64_t> out;
    for (size_t i = 0; i < files.size(); ++i)
      for (const auto& t : idx::test_support::SplitTestText(core::testing::ReadFile(files[i])))
        if (prefix ? t.Word.rfind(word, 0) == 0 : t.Word == word) out.insert(int64_t(i) + 1);
    return out;
  };
  struct Case {
    const char* word;
    const char* stem;
  } cases[] = {{"пакеты", "пакет"}, {"ошибки", "ошибк"}, {"debian", "debian"}};
  // The console search over the same folder finds what HTTP finds.
  {
    auto r = p.Client().Get("/?reqtext=" + UrlEncode("пакеты") + "&show=xml&doccnt=1000");
    ASSERT_TRUE(r);
    const std::string out = srv.Dir() + "/find.xml";
    TServerProcess find(srv, 0, "find.log", {"-find", "-req", "пакеты", "-utf8", "-out", out});
    ASSERT_EQ(0, find.WaitExit(60000)) << find.Log();
    EXPECT_NE(std::string::npos, find.Log().find("-----------\nxml result:\n"));
    const std::string body = core::testing::ReadFile(out);
    EXPECT_FALSE(XmlIds(body).empty()) << body;
    EXPECT_EQ(XmlIds(r->body), XmlIds(body));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    auto r = p.Client().Get("/?reqtext=" + UrlEncode(c.word) + "&show=xml&doccnt=1000");
    ASSERT_TRUE(r);
    const std::set<int64_t> found = XmlIds(r->body);
    const std::set<int64_t> exact = docs_with(c.word, false), stem = docs_with(c.stem, true);
    ASSERT_FALSE(exact.empty());
    EXPECT_TRUE(std::includes(found.begin(), found.end(), exact.begin(), exact.end())) << r->body;
    EXPECT_TRUE(std::includes(stem.begin(), stem.end(), found.begin(), found.end())) << r->body;
    EXPECT_NE(std::string::npos,
              r->body.find("fullcount=\"" + std::to_string(found.size()) + "\""));
    const std::string xml = srv.Write("road.xml", r->body);
    EXPECT_EQ(0, RunWait({"/usr/bin/xmllint", "--noout", xml}));
    auto j = p.Client().Get("/?reqtext=" + UrlEncode(c.word) + "&show=json&doccnt=3");
    ASSERT_TRUE(j);
    const std::string json = srv.Write("road.json", j->body);
    EXPECT_EQ(0, RunWait({"/usr/bin/python3", "-c",
                          "import json,sys\nd=json.load(open(sys.argv[1]))\n"
                          "assert d['fullcount']==int(sys.argv[2])\n"
                          "assert len(d['rows'])==min(3,d['fullcount'])\n",
                          json, std::to_string(found.size())}))
        << j->body;
  }
  // Name masks: a prefix finds what its words give; a bare "*" (every lemma
  // of the collection) is refused by name of the setting.
  auto search = [&](TServerProcess& server, const std::string& reqtext) {
    auto r = server.Client().Get("/?reqtext=" + UrlEncode(reqtext) + "&show=xml&doccnt=1000");
    EXPECT_TRUE(r);
    return r ? r->body : std::string();
  };
  const std::set<int64_t> paket = XmlIds(search(p, "/LEM=\"ПАКЕТ*\""));
  const std::set<int64_t> exact = docs_with("пакеты", false), stem = docs_with("пакет", true);
  EXPECT_TRUE(std::includes(paket.begin(), paket.end(), exact.begin(), exact.end()));
  EXPECT_TRUE(std::includes(stem.begin(), stem.end(), paket.begin(), paket.end()));
  const std::string bare = search(p, "/LEM=\"*\"");
  EXPECT_NE(std::string::npos,
            bare.find("The mask &quot;*&quot; needs at least 1 letters before &quot;*&quot; "
                      "(MinMaskPrefix)"))
      << bare;
  EXPECT_TRUE(XmlIds(bare).empty());
  p.Client().Get("/?index_action=exit");
  ASSERT_EQ(0, p.WaitExit(10000));
  // With a bound of 20 names a one-letter mask is refused, a long one passes.
  TServerProcess few(srv, srv.WriteIni(std::string("MorphDLLPath=Pelgor\nMorphVocsPath=dicts\n"
                                                   "MaxMaskTerms=20\nMinMaskPrefix=0\n") +
                                       testing::RoadServerSettings(srv)));
  ASSERT_TRUE(few.WaitReady()) << few.Log();
  const std::string narrow = search(few, "/LEM=\"ПАКЕТ*\"");
  EXPECT_EQ(paket, XmlIds(narrow)) << narrow;
  const std::string wide = search(few, "/LEM=\"П*\"");
  EXPECT_NE(std::string::npos,
            wide.find(core::AnsiToUtf8("The mask &quot;" + core::Cp("П") +
                                       "*&quot; matches more than 20 names (MaxMaskTerms)")))
      << wide;
  EXPECT_TRUE(XmlIds(wide).empty());
  few.Client().Get("/?index_action=exit");
  EXPECT_EQ(0, few.WaitExit(10000));
}

}  // namespace
}  // namespace server
