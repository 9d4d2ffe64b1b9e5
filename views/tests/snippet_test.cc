// Snippets and annotations over index folders written from real sample
// documents and from small texts whose sentences are known.
#include "views/snippet.h"

#include <gtest/gtest.h>

#include "views/doc_text.h"
#include "views/tests/views_fixture.h"

namespace views {
namespace {

using core::Cp;

class SnippetTest : public testing::ViewsCollection {};

TEST_F(SnippetTest, WindowInALongDocument) {
  const auto files = testing::SampleFiles("debian-faq", 1);
  WriteIndex(files, true);
  auto ns = Open();
  // The most frequent word of at least five letters.
  std::string word;
  int32_t id = -1;
  for (const auto& [w, i] : rec_.Ids)
    if (w.size() >= 5 &&
        (id < 0 || rec_.Occurrences.at(i).size() > rec_.Occurrences.at(id).size())) {
      word = w;
      id = i;
    }
  ASSERT_GT(id, 0);
  const auto& occ = rec_.Occurrences.at(id);
  ASSERT_GT(occ.size(), 1u);
  const int32_t pos = occ[occ.size() / 2].Pos;
  core::TStringList req =
      testing::Lines({"30_" + std::to_string(id) + "=" + word, "junk=1", "30_x=2", "=3"});
  const std::string snip = GetDocSnippet(*ns, 1, 0, pos, 1, &req, 300);
  SCOPED_TRACE(snip);
  const std::string bold =
      "<span class=\"spn-bold\"  title=\"30_" + std::to_string(id) + ": " + word + " Wt=99\">";
  EXPECT_NE(std::string::npos, snip.find(bold));
  // The markup of the page is gone, and the passage stays near the limit.
  EXPECT_EQ(std::string::npos, snip.find("<a "));
  EXPECT_EQ(std::string::npos, snip.find("<p>"));
  std::string plain = snip;
  for (size_t p; (p = plain.find("<span")) != std::string::npos;)
    plain.erase(p, plain.find('>', p) - p + 1);
  for (size_t p; (p = plain.find("</span>")) != std::string::npos;) plain.erase(p, 7);
  EXPECT_LT(plain.size(), 700u);
  EXPECT_GT(plain.size(), 100u);
  const char last = plain.back();
  EXPECT_TRUE(plain.ends_with("...") || last == '.' || last == '!' || last == '?' || last == ';');
}

TEST_F(SnippetTest, CasesOfTheCut) {
  const std::string short_text = Cp("<p>Кот спит. Пёс лает.</p>");
  std::string long_text = "<html><body><p>";
  for (int i = 0; i < 60; ++i)
    long_text += Cp("Фраза номер ") + std::to_string(i) + Cp(" стоит 3.5 рубля и всё. ");
  long_text += "</p></body></html>";
  WriteIndex({tmp_.Write("d/short.htm", short_text), tmp_.Write("d/long.htm", long_text)}, true);
  auto ns = Open();
  const int32_t cat = WordId(Cp("кот"));
  core::TStringList req = testing::Lines({"30_" + std::to_string(cat) + "=v"});
  const std::string bold_cat = "<span class=\"spn-bold\"  title=\"30_" + std::to_string(cat) +
                               ": v Wt=99\">" + Cp("Кот") + "</span>";
  struct Case {
    const char* name;
    int64_t doc;
    int32_t win_pos, max_len;
    std::string want;
  } cases[] = {
      {"short, highlighted", 1, 1, 300, bold_cat + Cp(" спит. Пёс лает.")},
      {"short, window 0: nothing bold", 1, 0, 300, Cp("Кот спит. Пёс лает.")},
      {"no window: cleaned and cut", 1, -1, 12, Cp("Кот спит.")},
      {"limit below 1", 1, 1, 0, ""},
      {"window word without shift: first characters cleaned", 2, 100000, 40,
       std::string(15, ' ') + Cp("Фраза номер 0 стоит 3.5 р")},
      {"no document", 999, 1, 300, Cp("Файл не найден!    /.htm")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, GetDocSnippet(*ns, c.doc, 0, c.win_pos, 1, &req, c.max_len));
  }
  // In the middle of the long text: begins after a sentence end (never at
  // "3.5"), ends at a blank or sentence end.
  const int32_t w = rec_.Occurrences.at(WordId("30")).at(0).Pos;
  const std::string mid = GetDocSnippet(*ns, 2, 0, w, 1, nullptr, 80);
  SCOPED_TRACE(mid);
  EXPECT_EQ(0u, mid.rfind(Cp("Фраза номер"), 0));
  EXPECT_TRUE(mid.ends_with(Cp("всё.")));
  EXPECT_NE(std::string::npos, mid.find(Cp("номер 30 стоит")));
  EXPECT_LE(mid.size(), 100u);
}

class AnnoTest : public testing::ViewsCollection {
 protected:
  void SetUp() override {
    ViewsCollection::SetUp();
    WriteIndex({tmp_.Write("d/a.htm", Cp("Первое предложение про кошку и собаку. Второе "
                                         "предложение тоже про кошку здесь. Третье совсем "
                                         "другое без нее вообще. Кошка спит."))},
               true);
    ns_ = Open();
    req_ = {(int64_t{30} << 32) + WordId(Cp("кошку"))};
  }
  std::unique_ptr<collection::TManyNearSearcher> ns_;
  std::vector<int64_t> req_;
};

TEST_F(AnnoTest, ChoosesByWeightWithThePenaltyAndFilters) {
  const std::string s1 = Cp("Первое предложение про кошку и собаку.");
  const std::string s2 = Cp("Второе предложение тоже про кошку здесь.");
  const std::string s3 = Cp("Третье совсем другое без нее вообще.");
  const std::string s4 = Cp("Кошка спит.");
  EXPECT_EQ(s1, GetDocAnno(*ns_, 1, 0, 1, 0.6, req_));
  // Sentence 2 fails the overlap test (3 of 6 words), then the second pass
  // takes it for its weight.
  EXPECT_EQ(s1 + " " + s2, GetDocAnno(*ns_, 1, 0, 2, 0.6, req_));
  // The last sentence runs to its final full stop.
  EXPECT_EQ(s1 + " " + s2 + " " + s3 + " " + s4, GetDocAnno(*ns_, 1, 0, 9, 0.6, req_));
  EXPECT_EQ(s1, GetDocAnno(*ns_, 1, 0, 0, 0.6, req_));
  EXPECT_EQ(s1, GetDocAnno(*ns_, 1, 0, -3, 0.6, req_));
  EXPECT_EQ("", GetDocAnno(*ns_, 1, 0, 2, 0.6, {}));
  EXPECT_EQ("", GetDocAnno(*ns_, 999, 0, 2, 0.6, req_));
  ns_->AnnoBadSentBeg.Add(Cp("ПЕРВОЕ"));
  EXPECT_EQ(s2, GetDocAnno(*ns_, 1, 0, 1, 0.6, req_));
  // With no sentence asked for, the one candidate fails and nothing is left.
  EXPECT_EQ("", GetDocAnno(*ns_, 1, 0, 0, 0.6, req_));
  // Every candidate fails: the second pass still fills the annotation.
  ns_->AnnoBadSentInclude.Add(Cp("КОШКУ"));
  EXPECT_EQ(s1, GetDocAnno(*ns_, 1, 0, 1, 0.6, req_));
}

}  // namespace
}  // namespace views

namespace views {
namespace {

class BadInputTest : public testing::ViewsCollection {};

TEST_F(BadInputTest, MoreSentencesThanTheTablesHold) {
  std::string text;
  for (int i = 0; i < 50010; ++i) text += i % 2 ? "b c d e f. " : "a c d e f. ";
  WriteIndex({tmp_.Write("d/many.htm", text)}, true);
  auto ns = Open();
  const std::vector<int64_t> req = {(int64_t{30} << 32) + WordId("a")};
  const std::string anno = GetDocAnno(*ns, 1, 0, 3, 0.6, req);
  EXPECT_EQ("a c d e f.", anno.substr(0, 10));
  EXPECT_LE(anno.size(), 3 * 11u);
}

TEST_F(BadInputTest, IndexWithoutShiftTables) {
  idx::test_support::TTestIndexRecord rec;
  idx::test_support::WriteTestIndex(main_ + "/IDX_0", {tmp_.Write("d/a.htm", "one two. three")},
                                    rec);
  auto ns = Open();
  core::TStringList req = testing::Lines({"30_1=1"});
  // No shift table: nothing can be placed, nothing is highlighted.
  const std::string page = GetDocText(*ns, 1, 0, 1, 2, 0, "", &req, true, false, false, "SLF");
  EXPECT_NE(std::string::npos, page.find("one two. three"));
  EXPECT_EQ(std::string::npos, page.find("<span"));
  EXPECT_EQ("one two. three", GetDocSnippet(*ns, 1, 0, 1, 1, &req, 300));
  EXPECT_EQ("", GetDocAnno(*ns, 1, 0, 2, 0.6, {(int64_t{30} << 32) + 1}));
}

}  // namespace
}  // namespace views
