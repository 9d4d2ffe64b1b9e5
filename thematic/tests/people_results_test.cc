// The results for people (ALD result, HTML portrait, document portrait,
// topic lines) and the batch call writing the whole set, over real Russian
// text (PLM from the real morph.so; skipped without VOSTREL_DICTS) and the
// fixture vocabulary. XML and HTML forms are checked with xmllint.
#include "thematic/people_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/console.h"
#include "core/file_util.h"
#include "core/testing/temp_dir.h"
#include "thematic/lem_entrys.h"
#include "thematic/quorvy.h"
#include "thematic/tests/real_morph.h"
#include "thematic/tests/test_util.h"
#include "thematic/tests/text_fixture.h"
#include "thematic/theme_info.h"

namespace thematic {
namespace {

using testing::Fixture;
using testing::W;

const char kText[] =
    "Центральный банк: <script>alert(1)</script> кредит </annotation> банк.\r\n"
    "Центральный банк России выдал кредит. Москва и Берлин обсудили денежные средства.\r\n"
    "Сеть и компьютер. Банк и политика, банк и экономика. Кредит, политика и банк.";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

std::string Lines(const core::TStringList& l) {
  std::string s;
  for (int i = 0; i < l.Count(); ++i) s += l[i] + "\n";
  return s;
}

// Exit status of xmllint over a file (HTML parser with Html).
int XmlLint(const std::string& path, bool Html) {
  const std::string cmd = std::string("xmllint --noout ") + (Html ? "--html " : "") +
                          "--encode windows-1251 '" + path + "' > /dev/null 2>&1";
  return std::system(cmd.c_str());
}

// A configuration like A with extra keys, over the fixture vocabulary.
std::unique_ptr<TQuorvy> MakeQuorvy(const core::testing::TempDir& dir, const std::string& extra) {
  core::TStringList base;
  base.LoadFromFile(Fixture("cfg/a.cfg"));
  std::string cfg = "ConfigName=P\r\nVocsDir=" + Fixture("vocs") + "\r\n" + extra;
  for (int i = 0; i < base.Count(); ++i)
    if (base[i].rfind("ConfigName=", 0) != 0 && base[i].rfind("VocsDir=", 0) != 0)
      cfg += base[i] + "\r\n";
  auto q = std::make_unique<TQuorvy>("", 0, dir.Write("p.cfg", cfg));
  q->FConfigName = "P";
  return q;
}

// A lemma entry of text entries (concept ids each) with its chosen reading.
TLemEntry Entry(std::vector<std::vector<int32_t>> tes, int32_t selTE, int32_t selConcept) {
  TLemEntry e;
  for (size_t j = 0; j < tes.size(); ++j) {
    TTextEntry te;
    te.Id = 100 + static_cast<int32_t>(j);
    te.Name = "TE" + std::to_string(te.Id);
    for (int32_t id : tes[j]) te.Concepts.push_back({id, "C" + std::to_string(id)});
    te.ConcCount = static_cast<int32_t>(te.Concepts.size());
    te.Ambig = tes.size() == 1 && tes[j].size() == 1 && selTE == -1;
    e.TextEntries.push_back(te);
  }
  e.TECount = static_cast<int32_t>(tes.size());
  e.SelTE = selTE;
  e.SelConcept = selConcept;
  return e;
}

// A library object holding a hand-made text whose analysis is cleared for
// the case to fill: concepts of the given ids (index = place in ascending
// order), frequency 1 and rank 10 each.
struct Hand {
  core::testing::TempDir dir;
  std::unique_ptr<TQuorvy> q;
  TThemInfo* ti = nullptr;
  Hand(std::vector<int32_t> ids, std::vector<TLemEntry> entries, const std::string& keys = "",
       int32_t sentences = 0) {
    q = MakeQuorvy(dir, keys);
    testing::Text t({}, ids);
    t.entrys.FItems = std::move(entries);
    for (int32_t s = 0; s < sentences; ++s) t.entrys.FSentTexts.Add("S" + std::to_string(s));
    q->TEST_Adopt(std::make_unique<TLemEntrys>(std::move(t.entrys)),
                  std::make_unique<TConcepts>(std::move(t.concepts)));
    q->Analyse(-1, -1);
    ti = q->TEST_ThemInfo();
    ti->FThemes = TThemes();
    ti->FRubricators = TRubricators();
    ti->FTrees.clear();
    ti->FTreeRanks.clear();
    ti->FTreeInText.clear();
    ti->FAnnotation = TAnnotation();
    ti->FThematicAnnotation = TThematicAnnotation();
    ti->FKeyWords.Clear();
    ti->FKeyWordIds.clear();
    for (TConcItem& it : ti->FConcInfo.Items) {
      it = TConcItem();
      it.Freq = 1;
      it.Rank = 10;
      it.Absent = false;
      it.Weight = 1;
    }
  }
  TConcItem& Item(int32_t index) { return ti->FConcInfo.Items[static_cast<size_t>(index)]; }
  TTextConcept& Concept(int32_t index) {
    return const_cast<TConcepts*>(q->Concepts())->FItems[static_cast<size_t>(index)];
  }
  std::string Result(uint8_t Mode, uint8_t Flag = 0) {
    core::TStringList l;
    q->WriteResult(Mode, Flag, l, -1, -1);
    return Lines(l);
  }
};

// The text between the line Begin and the line End (both excluded).
std::string Section(const std::string& text, const std::string& Begin, const std::string& End) {
  const size_t b = text.find(Begin + "\n");
  if (b == std::string::npos) return "<no " + Begin + ">";
  const size_t from = b + Begin.size() + 1;
  const size_t e = text.find(End + "\n", from);
  return e == std::string::npos ? "<no " + End + ">" : text.substr(from, e - from);
}

TEST(AldResult, TermSelection) {
  // Concepts 10 20 30 40 50 1234567 (indexes 0..5).
  Hand h({10, 20, 30, 40, 50, 1234567},
         {
             Entry({{50}}, 0, 0),                 // chosen: not counted
             Entry({{50}, {1234567, 20}}, 1, 0),  // 50 counted, 20 is a theme term
             Entry({{1234567}}, -1, -1),          // one reading left open: counted
             Entry({{1234567}}, 0, 0),            // chosen elsewhere: not counted
             Entry({{1234567}, {50}}, 0, 0),      // 50 counted again
         });
  for (int32_t i = 0; i < 6; ++i) {
    h.Item(i).Freq = i + 1;
    h.Item(i).Rank = 10 * (i + 1);
  }
  h.ti->FThemes.MainThemes = {{0, 1}};
  h.ti->FThemes.LocalThemes = {{1, 2}};
  h.ti->FThemes.OtherConcepts = {3};
  // A seven-digit id is written whole and breaks the columns.
  EXPECT_EQ(Section(h.Result(4), "<terms>", "</terms>"),
            "10     1      10    \n"
            "20     2      20    \n"
            "30     3      30    \n"
            "40     4      40    \n"
            "50     2      5     \n"
            "1234567 1      5     \n");
  // The topic lines repeat a concept for every row and leave no reading out.
  EXPECT_EQ(h.Result(8), W("Основные тематические линии документа:\n") +
                             "10     1      10    \n20     2      20    \n20     2      20    \n"
                             "30     3      30    \n40     4      40    \n"
                             "20     1      5     \n50     2      5     \n1234567 1      5     \n" +
                             W("Деревья:\n"));
  h.ti->FThemes = TThemes();
  Hand none({10}, {Entry({{10}}, 0, 0)});
  EXPECT_EQ(Section(none.Result(4), "<terms>", "</terms>"), "");
}

TEST(AldResult, TaggedAndXmlForms) {
  for (bool xml : {false, true}) {
    SCOPED_TRACE(xml);
    Hand h({10, 20}, {Entry({{10}}, 0, 0)}, xml ? "XMLDataFile=True\r\n" : "", 8);
    const_cast<TLemEntrys*>(h.q->LemEntrys())->FSentTexts.Put(3, "a  b <script>x</script>");
    const_cast<TLemEntrys*>(h.q->LemEntrys())->FSentTexts.Put(7, "</annotation> & \xAB");
    h.ti->FAnnotation.Sents = {3, 4, 7};
    h.ti->FTrees = {TConceptTree{10, {}}, TConceptTree{30, {}}};
    h.ti->FTreeRanks = {40, 1000};
    h.ti->FTreeInText = {1, 0};
    them::TRubricator empty;
    empty.Name = "Empty";
    them::TRubricator r;
    r.Name = "R";
    them::TRubric rb;
    rb.Id = 7;
    rb.Name = std::string(80, 'n') + "<&>";
    rb.Rank = 1000;
    r.Rubrics.push_back(rb);
    h.ti->FRubricators.Items = {empty, r};
    TAnnotLevels row;
    row.Level = 2;
    row.Concepts = {0, 1};
    h.ti->FThematicAnnotation.Items = {row};
    h.Concept(0).Name = "<b>&";
    const std::string out = h.Result(4);
    if (!xml) {
      EXPECT_EQ(Section(out, "<tree>", "</tree>"), "10       40   1 \n30       1000 0 \n");
      EXPECT_EQ(Section(out, "<annotation>", "</annotation>"),
                "a b <script>x</script>\nS4\n<BR>\n</annotation> & \n");
      EXPECT_EQ(Section(out, "<R>", "</R>"),
                "7. " + std::string(66, 'n') + "  1000\n");  // 69 characters, a blank, 4 digits
      EXPECT_EQ(Section(out, "<Empty>", "</Empty>"), "");
      EXPECT_NE(out.find("<rus_them_annotation>\n <table width=\"100%\" border=\"0\">\n  <tr><td>\n"
                         "    <table width=\"98%\" border=2 cellpadding=5>\n"),
                std::string::npos)
          << out;
      // The summary table is HTML everywhere, so its names are escaped.
      EXPECT_NE(out.find("<b>&lt;b&gt;&amp;;   C20;   </b>"), std::string::npos) << out;
      continue;
    }
    EXPECT_EQ(out.substr(0, out.find('\n')),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?><quorvy_res>");
    EXPECT_EQ(Section(out, "<tree>", "</tree>"),
              "<point><id>10</id><rank>40</rank><pres>1</pres></point>\n"
              "<point><id>30</id><rank>1000</rank><pres>0</pres></point>\n");
    EXPECT_EQ(
        Section(out, "<annotation><BR>", "</BR></annotation>"),
        "a b &lt;script&gt;x&lt;/script&gt;\nS4\n</BR><BR>\n&lt;/annotation&gt; &amp; \xAB\n");
    EXPECT_NE(out.find("<rubricator name=\"Empty\">\n</rubricator>\n"), std::string::npos);
    EXPECT_NE(out.find("<rubric><id>7</id><name>" + std::string(80, 'n') +
                       "&lt;&amp;&gt;</name><weight>1000</weight></rubric>"),
              std::string::npos);
    const std::string f = h.dir.Write("doc.ald", out);
    EXPECT_EQ(XmlLint(f, false), 0) << out;
  }
}

// A concept line under a rubric conjunct, for concept id with name "C" + id.
std::string ConceptLine(int32_t id, int32_t freq, int32_t rank) {
  return "      T" + PadRight(std::to_string(id), 6) + " " +
         PadRight("C" + std::to_string(id), 40) + " " + PadLeft(std::to_string(freq), 3) + " " +
         PadLeft(std::to_string(rank), 3) + "\n";
}

TEST(HtmlPortrait, RubricsTermsAndCut) {
  Hand h({1, 2, 3, 4, 5}, {Entry({{1}}, 0, 0)}, "", 2);
  // Conjunct concepts met as (rank, frequency) (5, 2), (7, 1), (6, 9),
  // (7, 4); 99 is no concept of the text.
  const int32_t rf[4][2] = {{5, 2}, {7, 1}, {6, 9}, {7, 4}};
  for (int32_t i = 0; i < 4; ++i) {
    h.Item(i).Rank = rf[i][0];
    h.Item(i).Freq = rf[i][1];
  }
  h.Item(4).Freq = 0;
  const char* engNames[4] = {"beta", "<script>", "Alpha", "gamma"};
  for (int32_t i = 0; i < 4; ++i) h.Concept(i).EngName = engNames[i];
  them::TRubricator r;
  r.Name = "Topics";
  them::TRubric plain;
  plain.Id = 1;
  plain.Name = "Plain";
  plain.Rank = 12;
  them::TRubric rich = plain;
  rich.Id = 2;
  rich.Name = "Rich";
  them::TDisjunct one, two;
  one.Conjuncts.push_back({11, 0, {1, 2, 3, 4, 99}, 5});
  two.Conjuncts.push_back({12, 0, {5}, 1});
  two.Conjuncts.push_back({13, 0, {1}, 1});
  rich.Disjuncts = {one, two};
  r.Rubrics = {plain, rich};
  h.ti->FRubricators.Items = {r};
  const std::string page = h.Result(3);
  const std::string rubric = [](int32_t id, const char* name) {
    return PadRight(std::to_string(id) + ". " + name, 70) + "  12\n";
  }(2, "Rich");
  EXPECT_EQ(Section(page, W("<A NAME=\"rubr2\">Расшифровка рубрик</A>"), "<A NAME=\"terms\"></A>"),
            "\n" + PadRight("1. Plain", 70) + "  12\n\n" + rubric + "   S11\n" +
                ConceptLine(4, 4, 7) + ConceptLine(2, 1, 7) + ConceptLine(3, 9, 6) +
                ConceptLine(1, 2, 5) + "\n   D12\n" + ConceptLine(5, 0, 10) + "   D13\n" +
                ConceptLine(1, 2, 5) + "\n\n");
  EXPECT_EQ(ConceptLine(5, 0, 10), "      T5      C5" + std::string(41, ' ') + "0  10\n");
  // Frequency 0 leaves concept 5 out; the English names are escaped.
  EXPECT_EQ(Section(page, W("Термины:"), "</PRE>"),
            "\n&lt;script&gt;" + std::string(62, ' ') + "    f=1\n" + PadRight("Alpha", 70) +
                "    f=9\n" + PadRight("beta", 70) + "    f=2\n" + PadRight("gamma", 70) +
                "    f=4\n\n");
  EXPECT_EQ(XmlLint(h.dir.Write("doc.pd1", page), true), 0);

  const std::string terms = h.Result(7);
  EXPECT_EQ(terms.substr(0, terms.find('\n')), W("Термины:"));
  EXPECT_EQ(terms, page.substr(page.find(W("\nТермины:\n")) + 1));
  EXPECT_TRUE(terms.size() > 14 && terms.substr(terms.size() - 15) == "</BODY></HTML>\n");

  Hand eng({1}, {Entry({{1}}, 0, 0)}, "Lang_Out=E\r\n");
  EXPECT_EQ(eng.Result(7), "");
}

TEST(HtmlPortrait, WithoutRubricatorsTheTermsFollowTheLinks) {
  Hand h({1}, {Entry({{1}}, 0, 0)});
  const std::string page = h.Result(3);
  EXPECT_NE(
      page.find(W("<A HREF=\"#tant\">Тематическая аннотация</A>\n\n\n<A NAME=\"terms\"></A>\n")),
      std::string::npos)
      << page;
}

// The ids of the concept lines ("T", "   T" or "      T" + id) of a text.
std::string Ids(const std::string& text) {
  std::string ids;
  for (size_t p = 0, e; (e = text.find('\n', p)) != std::string::npos; p = e + 1) {
    std::string line = text.substr(p, e - p);
    const size_t t = line.find_first_not_of(' ');
    if (t == std::string::npos || line[t] != 'T') continue;
    ids += (ids.empty() ? "" : " ") + line.substr(0, t) + line.substr(t, line.find(' ', t) - t);
  }
  return ids;
}

TEST(DocumentPortrait, LinesAndRelations) {
  // Concepts 1..9 at indexes 0..8.
  Hand h({1, 2, 3, 4, 5, 6, 7, 8, 9}, {Entry({{1}}, 0, 0)});
  TThemes& th = h.ti->FThemes;
  th.MainNodes = {0, 1};
  th.LocalNodes = {2};
  th.AllNodes = {0, 1, 2};
  th.PseudoThemes = {{8}, {}, {}};
  // Attached to head 1: (5, 2), (7, 1), (6, 9), (7, 1) as concepts 4, 5, 6, 7.
  const int32_t rf[4][2] = {{5, 2}, {7, 1}, {6, 9}, {7, 1}};
  for (int32_t i = 0; i < 4; ++i) {
    h.Item(3 + i).Rank = rf[i][0];
    h.Item(3 + i).Freq = rf[i][1];
  }
  h.Item(0).RelIds = {4, 5, 6, 7};
  h.Item(1).RelIds = {4};       // listed under both main heads
  h.Item(2).RelIds = {4, 9};    // 4 was listed under a main head
  h.Item(0).Links = {1, 2, 8};  // 8 is no head
  h.Item(0).LinkWeights = {3, 1, 5};
  const std::string pod = h.Result(0);
  EXPECT_EQ(Ids(Section(pod, W("Основные тематические линии документа:"), W("Другие темы:"))),
            "T1       T9    T7    T5    T6    T4 T2    T4");
  EXPECT_EQ(Ids(Section(pod, W("Другие темы:"), W("Также упоминались:"))), "T3    T9");
  EXPECT_EQ(Section(pod, W("Взаимосвязи тем:"), "</PRE>"),
            "T1.C1\n   T2.C2   3\n   T3.C3   1\n\nT2.C2\n\nT3.C3\n\n");
  // Every weight above 0.21: nothing mentioned.
  EXPECT_NE(pod.find(W("Также упоминались:\nT0.empty 0\n")), std::string::npos) << pod;
  h.Item(5).Weight = 0.21;
  EXPECT_NE(h.Result(0).find(W("Также упоминались:\nT6 ")), std::string::npos);
  EXPECT_EQ(XmlLint(h.dir.Write("doc.pod", pod), true), 0);

  // The plain form: the topics heading alone, no page frame, "</PRE>" and
  // the tables still there.
  const std::string plain = h.Result(0, 1);
  EXPECT_EQ(plain.find("<HTML>"), std::string::npos);
  EXPECT_NE(plain.find(W("Основные темы документа:\n\n")), std::string::npos);
  EXPECT_EQ(plain.find(W("Также упоминались:")), std::string::npos);
  EXPECT_NE(plain.find("\n</PRE>\n"), std::string::npos);
  EXPECT_NE(plain.find("<table width=\"100%\" border=\"0\">"), std::string::npos);
}

TEST(DocumentPortrait, RejectedReadingsAreCounted) {
  // 5 is rejected in three entries; the long entry name does not move the
  // count.
  std::vector<TLemEntry> entries;
  for (int i = 0; i < 3; ++i) entries.push_back(Entry({{4}, {5}}, 0, 0));
  entries.push_back(Entry({{1234567890}}, -1, -1));
  Hand h({4, 5}, entries);
  h.Item(1).Mju = 0.421;
  const std::string pod = h.Result(0);
  EXPECT_NE(pod.find("\n" + PadRight("M5;101", 24) + "f= 3     " + PadRight("C5", 30) + " " +
                     PadRight("   TE101", 30) + "   W= 43\n"),
            std::string::npos)
      << pod;
  // A reading of no concept of the text has no weight; the count stands in
  // the same columns.
  EXPECT_NE(pod.find("\nA1234567890;100" + std::string(9, ' ') + "f= 1     " +
                     PadRight("C1234567890", 30) + " " + PadRight("   TE100", 30) + "\n"),
            std::string::npos)
      << pod;
}

class PeopleResults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::RealMorph::Get() == nullptr)
      GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
    if (std::system("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
  }
  // A configuration like A with extra keys.
  std::unique_ptr<TQuorvy> Make(const std::string& extra) {
    core::TStringList base;
    base.LoadFromFile(Fixture("cfg/a.cfg"));
    std::string cfg = "ConfigName=P\r\nVocsDir=" + Fixture("vocs") + "\r\n" + extra;
    for (int i = 0; i < base.Count(); ++i)
      if (base[i].rfind("ConfigName=", 0) != 0 && base[i].rfind("VocsDir=", 0) != 0)
        cfg += base[i] + "\r\n";
    const std::string path = dir_.Write("p.cfg", cfg);
    auto q = std::make_unique<TQuorvy>("", 0, path);
    q->FConfigName = "P";
    return q;
  }
  bool Load(TQuorvy& q, const std::string& utf8) {
    core::TStringList lines;
    SplitLines(testing::RealMorph::Plm(W(utf8)), lines);
    return q.LoadText(lines) && q.Analyse(0, -1) == 0;
  }
  std::string Result(TQuorvy& q, uint8_t Mode) {
    core::TStringList l;
    q.WriteResult(Mode, 0, l, -1, -1);
    return Lines(l);
  }
  std::string File(const std::string& name, const std::string& text) {
    return dir_.Write(name, text);
  }
  core::testing::TempDir dir_;
};

TEST_F(PeopleResults, EntryWritesTheWholeSet) {
  struct Case {
    const char* name;
    const char* keys;
    std::vector<const char*> files;
  } cases[] = {
      {"new type",
       "OldType=False\r\nShowCIF=True\r\n",
       {".cif", ".out", ".pod", ".pd1", ".dis", ".rel", ".ald"}},
      {"old type",
       "OldType=True\r\nShowOut=True\r\nShowCIF=True\r\nXMLDataFile=True\r\n",
       {".ald", ".out", ".cif"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto q = Make(c.keys);
    const std::string doc = dir_ / (std::string(c.name) + "/doc.txt");
    std::filesystem::create_directories(std::filesystem::path(doc).parent_path());
    q->Entry(testing::RealMorph::Plm(W(kText)), doc);
    size_t escaped = 0;
    for (const char* ext : {".cif", ".out", ".pod", ".pd1", ".dis", ".rel", ".ald"}) {
      const std::string f = core::ChangeFileExt(doc, ext);
      const bool want = std::find_if(c.files.begin(), c.files.end(), [&](const char* e) {
                          return std::string(e) == ext;
                        }) != c.files.end();
      EXPECT_EQ(std::filesystem::exists(f), want) << f;
      if (!want) continue;
      EXPECT_GT(std::filesystem::file_size(f), 0u) << f;
      // The document's markup shows as text.
      const std::string body = core::testing::ReadFile(f);
      EXPECT_EQ(Count(body, "<script>"), 0u) << f;
      // The tagged ALD form (XMLDataFile off) is no markup and keeps its
      // text as it is.
      const bool xml = std::string(c.name) == "old type";
      if (std::string(ext) == ".pod" || std::string(ext) == ".pd1") {
        EXPECT_EQ(Count(body, "</annotation>"), 0u) << f;
      } else if (std::string(ext) == ".ald") {
        EXPECT_EQ(Count(body, "</annotation>"), xml ? 1u : 2u) << f;
      }
      escaped += Count(body, "&lt;/annotation&gt;");
      const std::string ext_s = ext;
      if (ext_s == ".pod" || ext_s == ".pd1") {
        EXPECT_EQ(XmlLint(f, true), 0) << f;
      }
      if (ext_s == ".cif" || (ext_s == ".ald" && xml)) {
        EXPECT_EQ(XmlLint(f, false), 0) << f;
      }
    }
    // The sentence with the markup is in the annotation (the morphology
    // turns the script element into a separator).
    EXPECT_GT(escaped, 0u);
  }
}

}  // namespace
}  // namespace thematic
