// Completion of type words and feature names, replacement names and tag
// requests over a collection with its data-folder lists and a feature-name
// dictionary.
#include "views/completion.h"

#include <gtest/gtest.h>

#include "views/tests/views_fixture.h"

namespace views {
namespace {

using core::Cp;
using testing::Count;

// Setup builds the whole collection on disk first and opens it last: one indexed document, its
// sorted feature files copied in as the feature-name dictionary, and three data lists. The tests
// then send name=value lines through Complete and compare the returned HTML rows, or call the
// replacement and tag functions directly on the same open collection.
class CompletionTest : public testing::ViewsCollection {
 protected:
  void SetUp() override {
    ViewsCollection::SetUp();
    WriteIndex({tmp_.Write("d/a.htm", Cp("год 2024 и 2025, потом 2031 и тег."))}, true);
    namespace fs = std::filesystem;
    fs::create_directories(main_ + "/FEATS/g1");
    fs::copy_file(main_ + "/IDX_0/idx_feat_srt.dat", main_ + "/FEATS/g1/feat_idx_name.dat");
    fs::copy_file(main_ + "/IDX_0/idx_feat_srt.spg", main_ + "/FEATS/g1/feat_idx_name.spg");
    tmp_.Write("main/FEATS/index.txt", "LAST=g1\nMANUAL=0\n");
    DataFile("feats_syn.lst", Cp("SLF=Слово\nSLF=Тема\n"));
    // Only the first line survives loading: the second repeats its key, NOPE is not a known type,
    // нет is not a word of the indexed text, and the last has no key and value.
    DataFile("feat_rep.lst", Cp("SLF|2024=две тысячи двадцать четыре\nSLF|2024=второе\n"
                                "NOPE|2024=x\nSLF|нет=y\nbad line\n"));
    // The file holds a backslash followed by n, and a doubled backslash; reading a tag turns them
    // into a line feed and a single backslash.
    DataFile("tag_req.lst", Cp("ТЕГ1=год\\nи 2024\nтег2=\"a\\\\b\"\n"));
    ns_ = Open();
    ASSERT_NE(nullptr, ns_->FeatFindIndex);
  }
  std::string Complete(const std::vector<std::string>& params) {
    return GetReqCompliteCode(*ns_, testing::Lines(params), nullptr);
  }
  // Declared in the derived fixture, so it is destroyed before the base's members, tmp_ among
  // them.
  std::unique_ptr<collection::TManyNearSearcher> ns_;
};

TEST_F(CompletionTest, TypeWords) {
  const std::string full = Complete({"ft_mask=[*]"});
  EXPECT_EQ(0u, full.find(Cp("<table class=\"req-completion-tbl\">\n<tr id=\"req_complite_item_0\" "
                             "num=\"0\"><td item_name=\"ТЕГ\">ТЕГ</td></tr>\n")));
  EXPECT_TRUE(full.ends_with("\n</table>"));
  EXPECT_LE(Count(full, "<tr "), 9u);
  // A lower-case mask matches upper-case names; ТЕМА gets its matched letter in bold, while the
  // ТЕГ row carries no mark.
  const std::string t = Complete({"ft_mask=" + Cp("т")});
  SCOPED_TRACE(t);
  EXPECT_NE(std::string::npos, t.find(Cp("<td item_name=\"ТЕГ\">ТЕГ</td>")));
  EXPECT_NE(std::string::npos,
            t.find(Cp("<tr id=\"req_complite_item_2\" num=\"2\"><td item_name=\"ТЕМА\"><b "
                      "class=\"req-complite-part\">Т</b>ЕМА</td></tr>")));
  // The wrong keyboard layout finds the same.
  EXPECT_NE(std::string::npos, Complete({"ft_mask=nt"}).find(Cp("item_name=\"ТЕГ\"")));
  // Four letters never bring the tag word.
  EXPECT_EQ(std::string::npos, Complete({"ft_mask=" + Cp("слов")}).find(Cp("\"ТЕГ\"")));
  // A mask that matches no type word still gives a line end, whereas no parameters at all give an
  // empty string.
  EXPECT_EQ("\n", Complete({"ft_mask=qqqq"}));
  EXPECT_EQ("", Complete({}));
}

TEST_F(CompletionTest, FeatureNames) {
  // 2024, 2025 and 2031 all begin with 20, hence three rows; 2024 is expected in row 1, as rows
  // count from 0.
  const std::string got = Complete({"ft_name=SLF", "feat_mask=20"});
  SCOPED_TRACE(got);
  EXPECT_EQ(3u, Count(got, "<tr "));
  EXPECT_NE(std::string::npos,
            got.find("<tr id=\"req_complite_item_1\" num=\"1\"><td item_name=\"2024\"><b "
                     "class=\"req-complite-part\">20</b>24</td></tr>"));
  EXPECT_EQ("", Complete({"ft_name=SLF", "feat_mask=2*"}));
  EXPECT_EQ("", Complete({"ft_name=SLF", "feat_mask=99"}));
  // Masks that do not compile find nothing and break nothing.
  EXPECT_EQ("", Complete({"ft_name=SLF", "feat_mask=["}));
}

TEST_F(CompletionTest, ReplacementNamesAndTags) {
  TRenameFeats rf;
  EXPECT_EQ(1, LoadRenameFeats(*ns_, rf));
  EXPECT_EQ(Cp("две тысячи двадцать четыре"), rf.Vals[0]);
  // Echoes the request and zone, so the expected strings show exactly what was handed over for
  // translation.
  auto translate = [](const std::string& q, int32_t zone) {
    return "T(" + q + "#" + std::to_string(zone) + ")";
  };
  EXPECT_EQ(Cp("T(год\nи 2024#3)"), CreateTagDocRequest(*ns_, Cp("тег1"), 3, translate));
  EXPECT_EQ("T(\"a\\b\"#0)", CreateTagDocRequest(*ns_, Cp("ТЕГ2"), 0, translate));
  EXPECT_EQ("$L_EMPTY_REQUEST", CreateTagDocRequest(*ns_, "none", 0, translate));
  // The lists are deleted while the collection stays open: both functions must read them again on
  // each call, and rf must lose its earlier entry.
  std::filesystem::remove(prog_ + "/BROMMEL/tag_req.lst");
  std::filesystem::remove(prog_ + "/BROMMEL/feat_rep.lst");
  EXPECT_EQ("$L_EMPTY_REQUEST", CreateTagDocRequest(*ns_, Cp("тег1"), 0, translate));
  EXPECT_EQ(0, LoadRenameFeats(*ns_, rf));
  EXPECT_EQ(0, rf.Vals.Count());
}

}  // namespace
}  // namespace views
