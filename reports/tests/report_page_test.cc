// The whole report over documents of real Russian text written at test
// time: the XML form checked by xmllint, the JSON form by a JSON parser,
// the HTML form bare and inside the search page; rubric groups, the other
// group, clusters from a replaying clusterizer, the error forms and the
// escaping of every text that comes from documents or the request.
#include "reports/report_page.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "collection/rubricator.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/text_buffer.h"
#include "core/trth_format.h"
#include "index/dop_ind_format.h"
#include "reports/report_window_walk.h"
#include "views/tests/views_fixture.h"

namespace reports {
namespace {

using core::Cp;

// Three documents; a title between the markers, a source in brackets.
const char* const kDocs[] = {
    "<title>Пакет &amp; <b>сборка</b></title> [src:<i>Лента</i> & \"Ко\"]"
    "Пакет собран вчера. Сборка шла долго. Новый пакет лежит в архиве. "
    "Архив открыт всем. Погода была хорошей. Пакет проверен вручную.",
    "<title>Обзор</title> [src:Вести] Утром пришёл пакет. Его открыли быстро. "
    "Внутри лежали книги. Они были старые. Вечером пакет унесли.",
    "<title></title> [src:Вести] Книги и архив. Никто не знал. Пакет нашёлся "
    "позже.",
};

class ReportPageTest : public views::testing::ViewsCollection {
 protected:
  void SetUp() override {
    ViewsCollection::SetUp();
    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(kDocs); ++i)
      files.push_back(tmp_.Write("docs/d" + std::to_string(i + 1) + ".htm", kDocs[i]));
    WriteIndex(files, true);
    // Dates in a value index: the first document newest, the second oldest.
    std::string dates;
    for (int64_t id = 1; id <= 3; ++id) {
      idx::TDopValue v;
      v.F = core::EncodeDate(2020, 1, id == 1 ? 3 : id == 2 ? 1 : 2);
      dates += idx::EncodeDopSingleRecord('D', id, v);
    }
    tmp_.Write("main/IDX_0/" + idx::DopIndFileName(61), dates);
    collection::testing::AppendDescr(main_ + "/IDX_0", {"FEAT_TYPE=61,DT,D,"});
    ns_ = Open({"DocZglBegStr=<title>", "DocZglEndStr=</title>",
                "DocSrcBegStr=[src:", "DocSrcEndStr=]", "DocDateFeatTypes=DT"});
    calls_.Translate = [this](const std::string& text, core::TStringList& named) {
      return Translate(text, named);
    };
  }

  // The user language of these tests: words, brackets, AND and OR.
  std::string Translate(const std::string& text, core::TStringList& named) {
    if (text.find("#bad") != std::string::npos) throw core::Exception("Bad request: " + text);
    size_t at = 0;
    const std::string r = Expr(text, at, named);
    return r;
  }
  std::string Expr(const std::string& s, size_t& at, core::TStringList& named) {
    std::string left = Operand(s, at, named);
    for (;;) {
      while (at < s.size() && s[at] == ' ') ++at;
      const char* op = s.compare(at, 3, "AND") == 0  ? "AND"
                       : s.compare(at, 2, "OR") == 0 ? "OR"
                                                     : nullptr;
      if (op == nullptr) return left;
      at += std::string(op).size();
      left = std::string(op) + "(" + left + ", " + Operand(s, at, named) + ")";
    }
  }
  std::string Operand(const std::string& s, size_t& at, core::TStringList& named) {
    while (at < s.size() && s[at] == ' ') ++at;
    if (at < s.size() && s[at] == '(') {
      ++at;
      std::string e = Expr(s, at, named);
      while (at < s.size() && s[at] == ' ') ++at;
      if (at < s.size() && s[at] == ')') ++at;
      return e;
    }
    size_t b = at;
    while (at < s.size() && s[at] != ' ' && s[at] != '(' && s[at] != ')') ++at;
    std::string w = core::AnsiLowerCaseN(s.substr(b, at - b));
    // The root concept's expanded term: documents of the word "пакет".
    if (w.rfind(core::AnsiLowerCaseN(Cp("/ТЕРМ_РАСШ=")), 0) == 0) w = Cp("пакет");
    const int32_t id = WordId(w);
    if (id < 0) return "$L_EMPTY_REQUEST";
    named.Add("30_" + std::to_string(id) + "=" + w);
    return "$30_" + std::to_string(id);
  }

  std::string Report(std::vector<std::string> params, core::TStringList* feats = nullptr) {
    core::TStringList sl;
    for (std::string& p : params) sl.Add(Cp(p));
    const TReportParams p = ReadReportParams(sl, false);
    return GetReportDocs(*ns_, p, feats, sl, calls_);
  }

  // Runs a program over the text written as UTF-8; its exit status.
  int Check(const std::string& cmd, const std::string& text) {
    const std::string f = tmp_.Write("out.txt", core::AnsiToUtf8(text));
    return std::system((cmd + " " + f + " > " + tmp_.path() + "/check.log 2>&1").c_str());
  }
  std::string CheckLog() { return core::testing::ReadFile(tmp_.path() + "/check.log"); }

  std::unique_ptr<collection::TManyNearSearcher> ns_;
  TReportCalls calls_;
};

// Every fragment text of the XML form, in order.
std::vector<std::string> XmlTexts(const std::string& xml) {
  std::vector<std::string> out;
  static const std::regex re("<rep_item_block_text[^>]*>([^<]*)</rep_item_block_text>");
  for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

TEST_F(ReportPageTest, XmlFragmentsAreWholeSentencesOfRealDocuments) {
  core::TStringList feats;
  const std::string xml = Report({"reqtext=пакет", "show=xml", "report_sent=1"}, &feats);
  ASSERT_EQ(0, Check("/usr/bin/xmllint --noout", xml)) << CheckLog() << xml;
  EXPECT_EQ(0u, xml.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<report>"));
  EXPECT_NE(std::string::npos, xml.find("</report>"));
  const std::vector<std::string> texts = XmlTexts(xml);
  // Six sentences hold the word: one window of one sentence each.
  ASSERT_EQ(6u, texts.size()) << xml;
  for (const std::string& t : texts)
    EXPECT_NE(std::string::npos, core::AnsiLowerCaseN(t).find(Cp("пакет"))) << t;
  EXPECT_EQ(1, feats.Count());
  // The title and the source keep their markup as text.
  EXPECT_NE(std::string::npos, xml.find("src=\"&lt;i&gt;" + Cp("Лента") +
                                        "&lt;/i&gt; &amp; &quot;" + Cp("Ко") + "&quot;\""))
      << xml;
  EXPECT_NE(std::string::npos, xml.find(Cp("zgl=\"Пакет &amp;amp; &lt;b&gt;сборка&lt;/b&gt;\"")));
}

// The documents of the blocks of an XML report, in order.
std::vector<std::string> XmlDocs(const std::string& xml) {
  std::vector<std::string> out;
  static const std::regex re("<rep_item_block fr_id=\"\\d+\" doc_id=\"(\\d+)\"");
  for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

TEST_F(ReportPageTest, OrderByRankOrByDate) {
  // One fragment a document (windows of ten sentences).
  const std::vector<std::string> by_date =
      XmlDocs(Report({"reqtext=пакет", "show=xml", "report_sent=10", "report_order=2"}));
  EXPECT_EQ((std::vector<std::string>{"1", "3", "2"}), by_date);
  EXPECT_EQ((std::vector<std::string>{"2", "3", "1"}),
            XmlDocs(Report({"reqtext=пакет", "show=xml", "report_sent=10", "report_order=3"})));
  // Equal ranks: the later-ranked document first.
  const std::string by_rank = Report({"reqtext=пакет", "show=xml", "report_sent=10"});
  EXPECT_EQ(3u, XmlDocs(by_rank).size());
  EXPECT_NE(std::string::npos, by_rank.find("dt=\"03.01.2020\"")) << by_rank;
  EXPECT_NE(by_date, XmlDocs(by_rank)) << by_rank;
}

TEST_F(ReportPageTest, JsonRubricGroupsOtherGroupAndCaseEqualNames) {
  // Every window holds the request and some rubric; "alpha" and "ALPHA"
  // share one group, written once.
  const std::string cls =
      Cp("<rubricator name=\"R\">\n"
         "<item name=\"Книги & <i\" duplicate_wt=\"-1\" mu=\"1\">книги</item>\n"
         "<item name=\"alpha\" duplicate_wt=\"-1\" mu=\"1\">архив</item>\n"
         "<item name=\"ALPHA\" duplicate_wt=\"-1\" mu=\"1\">позже</item>\n</rubricator>");
  core::TStringList sl;
  // Joins of requests rank 0 in this index: no weight threshold.
  for (const char* p :
       {"reqtext=пакет", "show=json", "report_sent=3", "report_other_rubr=1", "report_min_wt=-1"})
    sl.Add(Cp(p));
  sl.Add("report_cls_data=" + cls);
  TReportParams p = ReadReportParams(sl, false);
  const std::string json = GetReportDocs(*ns_, p, nullptr, sl, calls_);
  const char* script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "names=[r['rname'] for r in d['rows']]\n"
      "print(names)\n"
      "assert d['total']==len(d['rows'])==2, d['total']\n"
      "assert sorted(names)==sorted(['Книги & <i','alpha']), names\n"
      "for r in d['rows']:\n"
      "  for b in r['rdata']:\n"
      "    assert b['clusterdata'][0]['wt2']=='1' and 'пакет' in b['text'].lower()\n";
  const std::string py = tmp_.Write("check.py", script);
  ASSERT_EQ(0, Check("/usr/bin/python3 " + py, json)) << CheckLog() << json;
}

// A table of four fragments of two documents, each its own cluster.
TReportFragTable Table() {
  TReportFragTable t;
  for (int32_t f = 0; f < 4; ++f) {
    t.TxtSL.Add("x");
    t.SLHL.Add(Cp("текст <b>") + std::to_string(f) + "</b> & <");
    t.SL3.Add(f < 2 ? Cp("Заголовок <i>\"1\"</i>") : "");
    t.SL4.Add("2020.01.0" + std::to_string(f + 1) + " <12>");
    t.SL6.Add(Cp("Источник & \"Ко\""));
    t.SL5.Add("");
    t.SLRnk.Add("0.256");
    t.TxtClSL.Add("x");
    t.SLDocId.Add(f < 2 ? 5000000000LL : 7);
    t.SLFrPos.push_back(10 * f + 1);
    t.SLFrLen.push_back(9);
    t.SL7.push_back(f == 1 ? 1 : 0);
    t.SLSDV.push_back(f);
    t.SLFrNum.push_back(f < 2 ? f + 1 : f - 1);
    t.SLClId.AddDbl(f, 1);
    t.SLClDocWt.Add(100);
    t.SLClInfo.Add("");
    t.SLOrder.Add(static_cast<float>(f), f);
  }
  t.Labels = {{0, 1}, {kOtherRubric}, {2}, {}};
  MakeClusterMemberLists(t);
  return t;
}

TEST_F(ReportPageTest, GroupsOfTwoRubricsTheOtherGroupAndCaseEqualNames) {
  // Fragment 0 sits under two rubrics, fragment 1 in the other group,
  // fragment 2 under "ALPHA", which shares the group of "alpha"; fragment
  // 3 has no label and no group a rubricator writes.
  const collection::TRubricator rql(views::testing::Lines(
      {"<rubricator name=\"R\">", Cp("<item name=\"Книги & <i\">a</item>"),
       "<item name=\"alpha\">b</item>", "<item name=\"ALPHA\">c</item>", "</rubricator>"}));
  const TReportFragTable t = Table();
  for (const char* show : {"json", "xml", "html"}) {
    SCOPED_TRACE(show);
    const TReportParams p =
        ReadReportParams(views::testing::Lines({std::string("show=") + show}), false);
    core::TStringList out;
    WriteReportGroups(*ns_, p, &rql, t, out);
    const std::string text = out.Text();
    if (p.Json) {
      const std::string py = tmp_.Write(
          "groups.py",
          "import json,sys\n"
          "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
          "assert d['total']==3 and d['maxdocid']=='3', d\n"
          "rows=[(r['rname'],[b['fr_id'] for b in r['rdata']]) for r in d['rows']]\n"
          "assert rows==[('alpha',[0,2]),('Книги & <i',[0]),('&lt; ПРОЧЕЕ &gt;',[1])], rows\n"
          "b=d['rows'][1]['rdata'][0]\n"
          "assert b['doc_id']=='5000000000' and b['wt']=='0.26' and b['dt']=='2020.01.01 <12>'\n"
          "assert b['zgl']=='Заголовок <i>\"1\"</i>' and b['text']=='текст 0 & <', b\n");
      ASSERT_EQ(0, Check("/usr/bin/python3 " + py, text)) << CheckLog() << text;
    } else if (p.Xml) {
      ASSERT_EQ(0, Check("/usr/bin/xmllint --noout", "<r>" + text + "</r>")) << CheckLog() << text;
      EXPECT_EQ(1u, views::testing::Count(text, "name=\"alpha\""));
      EXPECT_EQ(0u, views::testing::Count(text, "ALPHA"));
      EXPECT_NE(std::string::npos, text.find(Cp("name=\"Книги &amp; &lt;i\"")));
      EXPECT_NE(std::string::npos, text.find("dt=\"2020.01.01 &lt;12&gt;\""));
    } else {
      EXPECT_NE(std::string::npos, text.find(Cp(">Книги &amp; &lt;i<span")));
      EXPECT_NE(std::string::npos, text.find(Cp("[Источник &amp; &quot;Ко&quot;]")));
      EXPECT_NE(std::string::npos, text.find("(0.26 !!!)"));
      EXPECT_EQ(std::string::npos, text.find("<i>")) << text;
      EXPECT_EQ(1u, views::testing::Count(text, Cp(">&lt; ПРОЧЕЕ &gt;<span")));
    }
  }
  // Without a rubricator the unnamed group's blocks stand without heading.
  const TReportParams p =
      ReadReportParams(views::testing::Lines({"show=xml", "report_type=2"}), false);
  core::TStringList out;
  WriteReportGroups(*ns_, p, nullptr, t, out);
  ASSERT_EQ(0, Check("/usr/bin/xmllint --noout", "<r>" + out.Text() + "</r>")) << CheckLog();
  EXPECT_EQ(std::string::npos, out.Text().find("<class"));
  EXPECT_EQ(2u, views::testing::Count(out.Text(), "<rep_item_block "));
  EXPECT_EQ(4u, views::testing::Count(out.Text(), "<fragment_block "));
}

TEST_F(ReportPageTest, HtmlBareAndInsideTheSearchPage) {
  const std::string bare = Report({"reqtext=пакет", "show=html", "show_only_report_body=1",
                                   "rep_dop_reqtext=<script>x</script>", "report_type=2"});
  EXPECT_EQ(std::string::npos, bare.find("<html")) << bare;
  EXPECT_EQ(std::string::npos, bare.find("<script>"));
  EXPECT_NE(std::string::npos, bare.find(Cp("Дополнительный запрос: &lt;script&gt;")));
  EXPECT_NE(std::string::npos, bare.find(Cp("<br />Формирование отчета: по документам")));
  EXPECT_NE(std::string::npos, bare.find("<div class=\"rep-clust-block\">"));
  EXPECT_NE(std::string::npos, bare.find(Cp("*** Без заголовка ***")));
  EXPECT_NE(std::string::npos, bare.find("&lt;i&gt;")) << "source markup escaped";
  const std::string page = Report({"reqtext=пакет", "show=html"});
  EXPECT_NE(std::string::npos, page.find("<html"));
  EXPECT_EQ(std::string::npos, page.find("<search_result/>"));
  EXPECT_NE(std::string::npos, page.find("rep-item-block-text"));
}

TEST_F(ReportPageTest, ClustersTypeOneAndTwoAndUnclusteredFragments) {
  // The clusterizer puts fragments 1 and 3 together (main 3) and leaves
  // the others out.
  std::string answer =
      "<clusters>\n<cluster id=\"7\">\n<doc id=\"4\" weight=\"90\"/>\n"
      "<doc id=\"2\" weight=\"40\"/>\n</cluster>\n</clusters>";
  calls_.Clp = [&](const core::TStringList&, core::TStringList* out, int32_t) {
    out->SetText(answer);
    return 0;
  };
  const std::string x1 = Report({"reqtext=пакет", "show=xml", "report_sent=1", "report_clust=1"});
  ASSERT_EQ(0, Check("/usr/bin/xmllint --noout", x1)) << CheckLog() << x1;
  // One block: the main fragment with its one member.
  EXPECT_EQ(1u, XmlTexts(x1).size()) << x1;
  EXPECT_NE(std::string::npos, x1.find("<rep_item_others cnt=\"1\"><rep_item_other wt2=\"0.4\""));
  const std::string x2 =
      Report({"reqtext=пакет", "show=xml", "report_sent=1", "report_clust=1", "report_type=2"});
  ASSERT_EQ(0, Check("/usr/bin/xmllint --noout", x2)) << CheckLog() << x2;
  // The fragments outside clusters form the cluster shown as number 0.
  EXPECT_NE(std::string::npos, x2.find("clust_id=\"0\"")) << x2;
  EXPECT_NE(std::string::npos, x2.find("clust_id=\"4\""));
  const std::string j2 =
      Report({"reqtext=пакет", "show=json", "report_sent=1", "report_clust=1", "report_type=2"});
  ASSERT_EQ(0, Check("/usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1]))'", j2))
      << CheckLog() << j2;
  const std::string h1 = Report(
      {"reqtext=пакет", "show=html", "report_sent=1", "report_clust=1", "show_only_report_body=1"});
  EXPECT_NE(std::string::npos, h1.find(Cp("<p><b><u>Кластер: 4</u></b>"))) << h1;
  EXPECT_NE(std::string::npos, h1.find(Cp("<br/>кластеризация: <b>")));
}

TEST_F(ReportPageTest, ConceptGroupingWinsOverARubricator) {
  // A thesaurus: ЖИВОТНОЕ (1) > КОШКА (2), СОБАКА (3).
  std::string data = core::EncodeTrth(
      {{1, 0, false, Cp("ЖИВОТНОЕ")}, {2, 0, false, Cp("КОШКА")}, {3, 0, false, Cp("СОБАКА")}},
      {{1, 2, 30, 0}, {2, 1, 10, 0}, {1, 3, 30, 0}, {3, 1, 10, 0}});
  core::ScrambleTrth(data);
  tmp_.Write("prog/BROMMEL/DB/_trth.dat", data);
  ns_.reset();
  ns_ = Open({"DocDateFeatTypes=DT"});
  core::TStringList sl;
  for (const char* p :
       {"reqtext=пакет", "show=html", "show_only_report_body=1", "report_sent=1",
        "report_cls_type=2", "thes_rep_conc_id=1", "tree_checked_list=3", "report_min_wt=-1"})
    sl.Add(Cp(p));
  sl.Add(
      Cp("report_cls_data=<rubricator name=\"R\">\n<item name=\"Рубрика\">книги</item>\n"
         "</rubricator>"));
  const std::string html = GetReportDocs(*ns_, ReadReportParams(sl, false), nullptr, sl, calls_);
  // Every fragment holds the root concept's request; no rubric group.
  EXPECT_EQ(std::string::npos, html.find(Cp("Рубрика"))) << html;
  EXPECT_EQ(6u, views::testing::Count(html, "<div class=\"rep-item-block "));
  EXPECT_NE(std::string::npos, html.find(Cp("<br />Рубрицирование по тезаурусу: "))) << html;
  EXPECT_NE(std::string::npos, html.find(Cp("<h4>Шаг 1:</h4>")));
  EXPECT_NE(std::string::npos, html.find(Cp("<br /><b>Выбран: ")));
  // The concept tree, with the fragments under the root.
  EXPECT_NE(std::string::npos, html.find("<div class=\"rep-tree-block\">"));
  EXPECT_NE(std::string::npos, html.find("<span class=\"docid-in-tree\">"));
  // A divisor of 0 takes the first candidate; no division by zero.
  sl.SetValue("thes_rep_doc_cnt", "0");
  EXPECT_NE(std::string::npos, GetReportDocs(*ns_, ReadReportParams(sl, false), nullptr, sl, calls_)
                                   .find(Cp("<br /><b>Выбран: ")));
}

TEST_F(ReportPageTest, SavedFragmentsWithTheirNote) {
  core::TStringList sl;
  for (const char* p : {"reqtext=пакет", "report_sent=1", "report_frsave=1", "report_clust=1"})
    sl.Add(Cp(p));
  // Saving is on only where the collection allows it.
  sl.Add("show=xml");
  const std::string xml = GetReportDocs(*ns_, ReadReportParams(sl, true), nullptr, sl, calls_);
  ASSERT_EQ(0, Check("/usr/bin/xmllint --noout", xml)) << CheckLog() << xml;
  EXPECT_EQ(6u, XmlTexts(xml).size());
  size_t pages = 0;
  for (const auto& dir : std::filesystem::directory_iterator(prog_ + "/BROMMEL/SAVEDOC"))
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
      pages += f.path().extension() == ".htm" ? 1 : 0;
  EXPECT_EQ(6u, pages);
  sl.SetValue("show", "html");
  sl.Add("show_only_report_body=1");
  const std::string html = GetReportDocs(*ns_, ReadReportParams(sl, true), nullptr, sl, calls_);
  EXPECT_EQ(0u, html.find(Cp("<i>Фрагменты сохранены: BROMMEL/SAVEDOC/R_"))) << html;
  EXPECT_EQ(std::string::npos, html.find(prog_)) << "no path of the server's own";
  EXPECT_EQ(std::string::npos, html.find("rep-header"));
}

TEST_F(ReportPageTest, ErrorFormsFollowTheOutputForm) {
  // No clusterizer: the clustering error, in the form of the output.
  const std::string x = Report({"reqtext=пакет", "show=xml", "report_clust=1"});
  EXPECT_EQ(0u, x.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error message=\"RepErr part "
                       "20: Clusterization Error: "))
      << x;
  ASSERT_EQ(0, Check("/usr/bin/xmllint --noout", x)) << CheckLog();
  const std::string j = Report({"reqtext=пакет", "show=json", "report_clust=1"});
  EXPECT_EQ(0u, j.find("{\"error\": {\"message\": \"RepErr part 20: Clusterization Error: ")) << j;
  ASSERT_EQ(0, Check("/usr/bin/python3 -c \"import json,sys; json.load(open(sys.argv[1]))\"", j))
      << CheckLog();
  const std::string h =
      Report({"reqtext=пакет", "show=html", "report_clust=1", "show_only_report_body=1"});
  EXPECT_EQ(0u, h.find("<table><tr><td>Error: RepErr part 20: ")) << h;
  // A request that does not parse is the caller's to answer.
  EXPECT_THROW(Report({"reqtext=#bad <x>", "show=xml"}), core::Exception);
  // Another report type writes no blocks, only the frame.
  const std::string t3 = Report({"reqtext=пакет", "show=xml", "report_type=3"});
  EXPECT_TRUE(XmlTexts(t3).empty());
  ASSERT_EQ(0, Check("/usr/bin/xmllint --noout", t3)) << CheckLog() << t3;
}

// The answer written into a buffer the caller keeps (the server's
// connection buffer): appended after what it holds, the same bytes as the
// answer of its own, again the same after the buffer is emptied for the
// next request, and an error answer drops only what its own request wrote.
TEST_F(ReportPageTest, AnswerIntoAKeptBufferIsAppended) {
  core::TTextBuffer kept;
  kept.Append("earlier answer|");
  for (const std::vector<std::string>& params : std::vector<std::vector<std::string>>{
           {"reqtext=пакет", "show=xml"},
           {"reqtext=пакет", "show=json", "report_type=2"},
           {"reqtext=пакет", "show=html", "show_only_report_body=1"},
           {"reqtext=пакет", "show=xml", "report_clust=1"}}) {
    core::TStringList sl;
    for (const std::string& p : params) sl.Add(Cp(p));
    const TReportParams p = ReadReportParams(sl, false);
    const std::string alone = GetReportDocs(*ns_, p, nullptr, sl, calls_);
    SCOPED_TRACE(sl.CommaText());
    const std::string before(kept.View());
    GetReportDocs(*ns_, p, nullptr, sl, calls_, kept);
    ASSERT_EQ(before, kept.View().substr(0, before.size()));
    // The HTML frame and the clustering error carry the time: compared up
    // to it.
    auto fixed = [](std::string_view text) {
      for (const std::string& m : {Cp("Дата отчета: "), std::string("Clusterization Error: ")})
        if (const size_t at = text.find(m); at != std::string_view::npos)
          text = text.substr(0, at + m.size());
      return std::string(text);
    };
    const std::string got(kept.View().substr(before.size()));
    EXPECT_EQ(fixed(alone), fixed(got));
    EXPECT_EQ(alone.size(), got.size());
    const char* memory = kept.Data();
    kept.Clear();
    GetReportDocs(*ns_, p, nullptr, sl, calls_, kept);
    EXPECT_EQ(fixed(got), fixed(kept.View()));
    EXPECT_EQ(memory, kept.Data());  // the memory was kept
  }
}

// A realistic table: fragments of three documents in clusters of one to
// four, rubric labels, group labels equal but for case, texts carrying the
// markup the writer strips, the characters every form escapes and weights
// written in every way the window walk and callers write them.
TReportFragTable MixedTable() {
  static const char* const kRanks[] = {"0.256",      "0,5", "",      "1e2",  "-0.004",
                                       "123456.789", "x",   "0.995", "-1.5", "7"};
  static const int32_t kCluster[] = {0, 0, 2, 0, 4, 2, 6, 0, 8, 8, 10, 11, 12, 12};
  TReportFragTable t;
  for (int32_t f = 0; f < 14; ++f) {
    const std::string n = std::to_string(f);
    t.TxtSL.Add(f == 11 ? "" : "x");
    t.SLHL.Add(Cp("Пакет <b>собран</b> ") + n + " & <CENTER>\"q\"</CENTER> 'a' CIR_HDR>\x01\t" +
               (f % 3 == 0 ? "<<b>b>" : "cirpar><h2>x</h2>") + Cp(" ёЁ\\ конец"));
    t.SL3.Add(f % 4 == 3 ? "  " : Cp(" Заголовок <i>\"") + n + "\"</i> ");
    t.SL4.Add("2020.01.0" + std::to_string(f % 9 + 1) + " <12>");
    t.SL6.Add(f % 2 == 0 ? Cp("Источник & \"Ко\"") : "");
    t.SL5.Add(f == 12 || f == 13 ? "Beta" : f == 10 ? "beta" : "");
    t.SLRnk.Add(kRanks[f % 10]);
    t.TxtClSL.Add("x");
    t.SLDocId.Add(f < 5 ? 1 : f < 10 ? 2 : 5000000000LL);
    t.SLFrPos.push_back(10 * f + 1);
    t.SLFrLen.push_back(9 + f);
    t.SL7.push_back(f % 5 == 1 ? 1 : 0);
    t.SLSDV.push_back(f);
    t.SLFrNum.push_back(f % 3 + 1);
    t.SLClId.AddDbl(kCluster[f], 1);
    t.SLClDocWt.Add(f % 3 == 0 ? 100 : static_cast<float>(33.335 * f));
    t.SLClInfo.Add("");
    t.SLOrder.Add(static_cast<float>(f % 4), f);
    t.Labels.push_back(f % 4 == 0   ? std::vector<int32_t>{0, 1}
                       : f % 4 == 1 ? std::vector<int32_t>{kOtherRubric}
                       : f % 4 == 2 ? std::vector<int32_t>{2}
                                    : std::vector<int32_t>{});
  }
  MakeClusterMemberLists(t);
  return t;
}

// Every byte the forms escape or pass through: control bytes (NUL, BS, FF,
// CR, LF, DEL), the markup characters, quotes and backslashes, Windows-1251
// letters and its unassigned 0x98, in titles, dates, sources, group names
// and texts long and short, next to and away from the tags the writer
// strips; ranks and weights of every sign and size.
TReportFragTable AwkwardTable() {
  static const char* const kRanks[] = {"1e15", "-0.005", "0.005", "99.999", "0,125", "-7", "3"};
  static const std::string kBytes[] = {
      std::string("a\0b", 3) + "\b\f\r\n\x7f\x1f",
      Cp("ёЁяЯ") +
          "\xA0\x98"
          "&&<<>>\"\"''\\\\",
      "<b></b><<h1>h1>>&amp;&lt;",
      std::string(200, 'z') + "\"" + std::string(70, '&') + Cp("щ"),
      "",
      " \t ",
  };
  TReportFragTable t;
  for (int32_t f = 0; f < 12; ++f) {
    const std::string& a = kBytes[f % 6];
    const std::string& b = kBytes[(f + 1) % 6];
    t.TxtSL.Add("x");
    t.SLHL.Add(a + "<CENTER>" + b + "</CENTER>" + a);
    t.SL3.Add(f % 5 == 4 ? "" : b + a);
    t.SL4.Add(a);
    t.SL6.Add(b);
    t.SL5.Add(f % 4 == 3 ? a + "G" : "");
    t.SLRnk.Add(kRanks[f % 7]);
    t.TxtClSL.Add("x");
    t.SLDocId.Add(f % 3 == 0 ? 9223372036854775807LL : f + 1);
    t.SLFrPos.push_back(f % 2 == 0 ? 1 : 2147483647LL * f);
    t.SLFrLen.push_back(f);
    t.SL7.push_back(f % 3 == 1 ? 1 : 0);
    t.SLSDV.push_back(-f);
    t.SLFrNum.push_back(f + 1);
    t.SLClId.AddDbl(f - f % 4, 1);
    t.SLClDocWt.Add(f % 2 == 0 ? -12.345f : 1e9f);
    t.SLClInfo.Add("");
    t.SLOrder.Add(static_cast<float>(f % 3), f);
    t.Labels.push_back(f % 3 == 0 ? std::vector<int32_t>{1, kOtherRubric, 0}
                                  : std::vector<int32_t>{static_cast<int32_t>(f % 2)});
  }
  MakeClusterMemberLists(t);
  return t;
}

// The groups of a table, byte for byte, in every form, report type, with
// and without a rubricator, against the files of folder.
// VOSTREL_UPDATE_GOLDEN=1 rewrites the files.
void ExpectGroupGoldens(collection::TManyNearSearcher& ns, const TReportFragTable& t,
                        const std::string& folder) {
  const bool update = std::getenv("VOSTREL_UPDATE_GOLDEN") != nullptr;
  const collection::TRubricator rql(views::testing::Lines(
      {"<rubricator name=\"R\">", Cp("<item name=\"Книги & <i\">a</item>"),
       "<item name=\"alpha\">b</item>", "<item name=\"ALPHA\">c</item>", "</rubricator>"}));
  for (const char* show : {"json", "xml", "html"}) {
    for (const char* type : {"1", "2"}) {
      for (const bool with_rql : {true, false}) {
        const std::string name =
            folder + "/" + show + "_type" + type + (with_rql ? "_rubrics" : "_plain") + ".txt";
        SCOPED_TRACE(name);
        const TReportParams p = ReadReportParams(
            views::testing::Lines({std::string("show=") + show, std::string("report_type=") + type,
                                   "other_show_fields=title,\"a b\""}),
            false);
        core::TStringList out;
        WriteReportGroups(ns, p, with_rql ? &rql : nullptr, t, out);
        const std::string path = std::string(TESTDATA_DIR) + "/" + name;
        if (update) {
          std::filesystem::create_directories(std::filesystem::path(path).parent_path());
          core::testing::WriteFile(path, out.Text());
        }
        EXPECT_EQ(core::testing::ReadFile(path), out.Text());
      }
    }
  }
}

TEST_F(ReportPageTest, GroupsOfAMixedTableAreByteIdenticalToTheirGoldens) {
  ExpectGroupGoldens(*ns_, MixedTable(), "report_groups");
}

TEST_F(ReportPageTest, GroupsOfAwkwardBytesAreByteIdenticalToTheirGoldens) {
  ExpectGroupGoldens(*ns_, AwkwardTable(), "report_groups_awkward");
}

// A fragment that no block shows may lack the window walk's fields (the
// writer reads every other fragment's fields ahead): the groups are those
// of the table without it. One that a block shows and that lacks them is
// refused by the list that lacks it, in every form.
TEST_F(ReportPageTest, FragmentsMissingFieldsAreReadOnlyWhenShown) {
  TReportFragTable shorter = MixedTable();
  shorter.TxtSL.Add("");
  shorter.SL5.Add("");
  shorter.SLDocId.Add(7);
  shorter.Labels.emplace_back();
  TReportFragTable shown_lacking = MixedTable();
  shown_lacking.SLHL.Delete(shown_lacking.SLHL.Count() - 1);
  for (const char* show : {"json", "xml", "html"}) {
    for (const char* type : {"1", "2"}) {
      SCOPED_TRACE(std::string(show) + " type " + type);
      const TReportParams p = ReadReportParams(
          views::testing::Lines({std::string("show=") + show, std::string("report_type=") + type}),
          false);
      core::TStringList want, got;
      WriteReportGroups(*ns_, p, nullptr, MixedTable(), want);
      WriteReportGroups(*ns_, p, nullptr, shorter, got);
      EXPECT_EQ(want.Text(), got.Text());
      core::TStringList refused;
      EXPECT_THROW(WriteReportGroups(*ns_, p, nullptr, shown_lacking, refused), core::ListError);
    }
  }
}

}  // namespace
}  // namespace reports
