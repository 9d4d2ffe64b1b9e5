// Folder clustering of new documents against the clusters of an index, both
// made from Russian news texts lemmatised by the real morphology library:
// the ".zud" files carry the lemma lines of the library and hand-made
// person, organisation and region lines. The three steps decide, the
// request weights follow the entity positions, names cannot leave their
// terms, and the folder is confined to its root.
#include "analytics/folder_clusters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "analytics/tests/sample_coll.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/testing/real_morph.h"
#include "index/text/web_text.h"

namespace analytics {
namespace {

using core::Cp;
using testing::SampleColl;

struct TLemma {
  std::string Name;  // upper case, as the library gives it
  int32_t Pos = 0;   // word position from 1
  int32_t Sent = 0;
};

// Index documents: topic, text, cluster number, main document of it.
struct TIndexDoc {
  const char* Text;
  int64_t Clust;
  bool Main;
};
const TIndexDoc kIndexDocs[] = {
    {"Выборы мэра прошли в городе. Кандидаты спорили, избиратели голосовали.", 100, true},
    {"Избиратели выбирали мэра. Голосование на выборах было честным.", 100, false},
    {"Кандидаты в мэры встретились с избирателями перед выборами.", 100, false},
    {"Футбольный матч Спартака и Динамо собрал болельщиков на стадионе.", 200, true},
    {"Болельщики Спартака праздновали победу в матче на стадионе.", 200, false},
    {"Снег и мороз пришли в город, метель замела дороги.", 9, true},
    {"Метель и мороз: дороги замело снегом, снег идёт второй день.", 9, false},
    {"Премьера спектакля в театре: актёры и режиссёр вышли на сцену.", 300, true},
};

class FolderClustersTest : public core::testing::RealMorphTest {
 protected:
  static void SetUpTestSuite() {
#ifdef MORPH_SO
    OpenSuite(MORPH_SO);
#endif
    if (binding_ == nullptr) return;
    files_ = new core::testing::TempDir;
    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(kIndexDocs); ++i) {
      std::string text;
      for (const TLemma& l : Lemmas(Cp(kIndexDocs[i].Text))) text += l.Name + " ";
      if (kIndexDocs[i].Main) text += "MAIN";
      files.push_back(files_->Write("i" + std::to_string(i + 1) + ".txt", text));
    }
    coll_ = new SampleColl(SampleColl::TOwnFiles{}, files, nullptr, [](int64_t id) {
      return kIndexDocs[static_cast<size_t>(id - 1)].Clust;
    });
  }
  static void TearDownTestSuite() {
    delete coll_;
    delete files_;
    coll_ = nullptr;
    files_ = nullptr;
    RealMorphTest::TearDownTestSuite();
  }
  void SetUp() override {
    RealMorphTest::SetUp();
    if (IsSkipped()) return;
    ns_ = coll_->Open({"DocZglField=TITLE"});
    root_ = ns_->FClustFolderRoot;
    std::filesystem::create_directories(root_ + "/new");
  }
  void TearDown() override {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  // The lemmas of a text: the first reading of every word.
  static std::vector<TLemma> Lemmas(const std::string& text) {
    std::vector<TLemma> out;
    const auto plm = Plm(text);
    int32_t pos = 0;
    for (int32_t k = 0; k < plm->Count(); ++k) {
      if (plm->GetPropIsShift(k) || !plm->GetPropIsLemmaAndSlujebn(k)) continue;
      const core::TPLMStr* s = plm->GetPlmStrs(k);
      if (s->LemmaStr.empty()) continue;
      out.push_back({s->LemmaStr, ++pos, s->Sentence + 1});
    }
    return out;
  }

  // A ".zud" and its ".hdr" in the folder "new" of the root; extra lines
  // join the lemma lines of the text.
  std::vector<TLemma> WriteZud(const std::string& name, const std::string& id_line,
                               const std::string& text,
                               const std::vector<std::string>& extra = {}) {
    const std::vector<TLemma> lemmas = Lemmas(Cp(text));
    std::string z = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + id_line + "\n<zone>\n";
    z += "<text>" + idx::ReplaceXMLStr(Cp(text)) + "</text>\n<hdr>\nQSTB_TITLE=x\n</hdr>\n";
    z += "<shifts>\n1 0\n</shifts>\n<index>\n";
    for (const TLemma& l : lemmas)
      z += "x\tLEM\t" + l.Name + "\t7\t50\t" + std::to_string(l.Pos) + "|1|" +
           std::to_string(l.Sent) + "\n";
    for (const std::string& e : extra) z += e + "\n";
    z += "</index>\n</zone>\n</doc>\n";
    Put("new/" + name + ".zud", z);
    Put("new/" + name + ".hdr", "QSTB_TITLE             =" + Cp("Заголовок ") + name + "\n");
    return lemmas;
  }
  void Put(const std::string& rel, const std::string& bytes) const {
    std::FILE* f = std::fopen((root_ + "/" + rel).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  std::string Page(const std::vector<std::string>& lines) {
    core::TStringList p;
    for (const auto& l :
         {"dir=new", "clust_docid_ft=CLID", "clust_main_ft=LEM", "soft_or_coef=0.9"})
      p.Add(l);
    for (const auto& l : lines) p.SetValue(l.substr(0, l.find('=')), l.substr(l.find('=') + 1));
    return ClustFolderByIndex(*ns_, p, coll_->Translator(*ns_));
  }
  // The decision lines of the page, one per document.
  static std::vector<std::string> Decisions(const std::string& page) {
    std::vector<std::string> out;
    const std::regex d("<div class=\"dclust-res-clust2\">([^<]*)</div>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), d); it != std::sregex_iterator();
         ++it)
      out.push_back((*it)[1].str());
    return out;
  }

  static inline core::testing::TempDir* files_ = nullptr;
  static inline SampleColl* coll_ = nullptr;
  std::unique_ptr<collection::TManyNearSearcher> ns_;
  std::string root_;
};

const char kElections[] = "Новые выборы мэра: кандидаты и избиратели ждут голосования.";
const char kFootball[] = "Спартак снова выиграл матч, болельщики заполнили стадион.";

TEST_F(FolderClustersTest, ThreeStepsDecide) {
  WriteZud("a", "<doc id=\"1001\">", kElections);
  WriteZud("b", "<doc id=\"3000000000\">", kFootball);
  struct Case {
    std::vector<std::string> params;
    std::vector<std::string> want;
  } cases[] = {
      {{"porog_1=0"}, {"Res cluster(step 1): 100", "Res cluster(step 1): 200"}},
      {{"porog_1=2", "porog_2=0"},
       {"Res cluster(step 2): 100 (3)", "Res cluster(step 2): 200 (2)"}},
      {{"porog_1=2", "porog_2=2"},
       {"NEW Res cluster(step 3): 1001", "NEW Res cluster(step 3): 3000000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params[0] + (c.params.size() > 1 ? " " + c.params[1] : ""));
    const std::string page = Page(c.params);
    EXPECT_EQ(c.want, Decisions(page)) << page;
  }
  // The step 2 block lists the candidates in text order with their counts.
  const std::string page = Page({"porog_1=2", "porog_2=0"});
  EXPECT_NE(std::string::npos, page.find("<div>100&nbsp;&nbsp;&nbsp;&nbsp;3 docs</div>")) << page;
  // Found rows link the found documents and show their cluster numbers.
  EXPECT_NE(std::string::npos, page.find("<a target=\"_blank\" href=\"/doc_text?doc_id=1&zone=0\" "
                                         "class=\"dclust-clid\">100</a>"))
      << page;
  EXPECT_NE(std::string::npos, page.find("doc_id=\"3000000000\"")) << page;
  EXPECT_NE(std::string::npos, page.find(Cp("Заголовок a</a>"))) << page;
}

TEST_F(FolderClustersTest, EntityPositionsKeepTheirWeightQuotesAreDoubled) {
  // A person over words 2 and 3, an organisation over words 5 to 7, a
  // region of rank 0 (no entity); two lemmas holding quotation marks, one
  // of them written to end its term and start another.
  const std::vector<TLemma> lemmas =
      WriteZud("a", "<doc id=\"7\">", kElections,
               {"x\tFIO\t" + Cp("ИВАНОВ") + "\t1\t50\t2|2|1", "x\tORG\tX\t1\t50\t5|3|1",
                "x\tREG\tY\t1\t0\t1|1|1", "x\tLEM\tA\"B\t7\t50\t90|1|1",
                "x\tLEM\tQ\" OR /LEM=\"Z\t7\t50\t91|1|1", "x\tLEM\tR\t7\t0\t92|1|1"});
  const std::string page = Page({"no_fgo_coef=0.5", "porog_1=2", "porog_2=2"});
  std::smatch m;
  const std::regex req_div("<div class=\"dclust_doc_req\">([^<]*)</div>");
  ASSERT_TRUE(std::regex_search(page, m, req_div)) << page;
  const std::string req = idx::ReplaceXMLStrBack(m[1].str());
  std::string want;
  for (const TLemma& l : lemmas) {
    const bool kept = (l.Pos >= 2 && l.Pos <= 3) || (l.Pos >= 5 && l.Pos <= 7);
    want += kept ? " /LEM=\"" + l.Name + "\"" : " (/LEM=\"" + l.Name + "\")*0.5";
  }
  // The rank-0 line is left out.
  want += " (/LEM=\"A\"\"B\")*0.5 (/LEM=\"Q\"\" OR /LEM=\"\"Z\")*0.5";
  EXPECT_EQ(want, req);
  // Doubled, the name stays one term for the parser; as the document wrote
  // it, it would have made an OR of two terms.
  core::TStringList named;
  const TReqTranslator tr = coll_->Translator(*ns_)(0, 0);
  EXPECT_EQ(std::string::npos, tr("(/LEM=\"Q\"\" OR /LEM=\"\"Z\")*0.5", false, named).find("OR"));
  EXPECT_NE(std::string::npos, tr("(/LEM=\"Q\" OR /LEM=\"Z\")*0.5", false, named).find("OR"));
}

TEST_F(FolderClustersTest, SwitchesLimitsAndDocumentsWithoutId) {
  WriteZud("a", "<doc>", kElections);
  WriteZud("b", "<doc id=\"x12\">", kFootball);
  const std::string page = Page({"porog_1=0"});
  EXPECT_TRUE(Decisions(page).empty()) << page;
  EXPECT_NE(std::string::npos, page.find("<div class=\"dclust_doc\" doc_id=\"-1\">")) << page;
  EXPECT_EQ(std::string::npos, page.find("dclust-find-doc-1"));
  // Neither lemmas nor terms: empty requests, no search even with ids.
  WriteZud("a", "<doc id=\"5\">", kElections);
  const std::string off = Page({"porog_1=0", "no_use_lem=1", "no_use_term=1"});
  EXPECT_NE(std::string::npos, off.find("<div class=\"dclust_doc_req\"></div>")) << off;
  EXPECT_TRUE(Decisions(off).empty());
  EXPECT_NE(std::string::npos, off.find("name=\"no_use_lem\" value=\"1\"  checked/>")) << off;
  // first_pos: only the first three lemmas.
  const std::string first = Page({"first_pos=3", "porog_1=2", "porog_2=2", "first_pos_srch=40"});
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(first, m, std::regex("<div class=\"dclust_doc_req\">([^<]*)</div>")));
  EXPECT_EQ(3, std::count(m[1].first, m[1].second, '/')) << m[1].str();
  EXPECT_EQ(0u, m[1].str().find(Cp("ВНАЧАЛЕ40("))) << m[1].str();
}

TEST_F(FolderClustersTest, FolderConfinedToItsRootAndRegularFiles) {
  WriteZud("a", "<doc id=\"1001\">", kElections);
  const std::string outside = files_->Write("out/z.zud", "<doc id=\"1\">\n");
  files_->Write("out/z.hdr", "");
  // A link to a file outside is no regular file of the folder: not read.
  ASSERT_EQ(0, ::symlink(outside.c_str(), (root_ + "/new/link.zud").c_str()));
  const std::string page = Page({"porog_1=2", "porog_2=2"});
  EXPECT_EQ((std::vector<std::string>{"NEW Res cluster(step 3): 1001"}), Decisions(page));
  ASSERT_EQ(0, ::symlink(std::filesystem::path(outside).parent_path().c_str(),
                         (root_ + "/away").c_str()));
  for (const std::string& dir :
       std::vector<std::string>{"../", "/etc", "new/../..", "away", outside}) {
    SCOPED_TRACE(dir);
    EXPECT_THROW(Page({"dir=" + dir}), core::Exception);
  }
  // A missing header file is an error naming it.
  std::filesystem::remove(root_ + "/new/a.hdr");
  try {
    Page({});
    ADD_FAILURE();
  } catch (const core::Exception& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("a.hdr")) << e.what();
  }
}

TEST(ZudDoc, ReadsIdTextAndIndexLines) {
  const std::string zud =
      "<doc id=\"99\">\n<doc id=\"5\">\n<zone>\n<text>a &amp; b</text>\nline <text>2\n<hdr>\n"
      "<zone>\n<index>\nnot\n</index>\n</shifts>\n<index>\nL1\nL2\n</index>\nL3\n";
  const TZudDoc d = ParseZudDoc(zud);
  EXPECT_EQ(5, d.DocId);  // the first line is never read
  EXPECT_EQ("a & b\r\nline 2\r\n", d.Text);
  EXPECT_EQ((std::vector<std::string>{"L1", "L2"}), d.IndexLines);
  EXPECT_EQ(-1, ParseZudDoc("x\n<doc id=\"abc\">\n").DocId);
  EXPECT_EQ(4294967296, ParseZudDoc("x\n<doc id=\"4294967296\">\n").DocId);
  EXPECT_EQ("T =1", ZudTitle("A=1\nQSTB_TITLE             =T =1\n"));
  EXPECT_EQ("", ZudTitle("QSTB=1\n"));
}

}  // namespace
}  // namespace analytics
