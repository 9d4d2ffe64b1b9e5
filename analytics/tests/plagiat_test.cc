// The text-reuse report through the real morphology library: a submitted
// text of two sentences copied from a sample page and one invented sentence,
// against a collection whose document holds the copies as lemma words. The
// query language is stood in for by a translator of the window request into
// operator text over the lemma features.
#include "analytics/plagiat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "core/testing/real_morph.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"

namespace analytics {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using core::Cp;

// Two sentences of data/sample/debian-faq/basic-defs.ru.html.
const std::string kCopy1 =
    Cp("Таким же образом он может найти исходный код многих приложений, собрать программы и "
       "установить их на своей системе.");
const std::string kCopy2 =
    Cp("Чтобы избежать этого, пользователи часто используют операционную систему и пакеты "
       "приложений, предлагаемые одним из распространителей Linux.");
const std::string kInvented = Cp("Кошка спит на старом подоконнике.");

class PlagiatTest : public core::testing::RealMorphTest {
 protected:
  static void SetUpTestSuite() {
#ifdef MORPH_SO
    OpenSuite(MORPH_SO);
#endif
  }
  // The first lemma of every word of text, lower-cased, blank-separated.
  static std::string LemmaText(const std::string& text) {
    std::unique_ptr<core::TPLMFile> plm = Plm(text);
    std::string out;
    for (int32_t k = 0; k < plm->Count(); ++k)
      if (plm->GetPropIsLemma(k) && !plm->GetPropIsShift(k))
        out += (out.empty() ? "" : " ") + core::AnsiLowerCaseN(plm->GetPlmStrs(k)->LemmaStr);
    return out;
  }
  core::testing::TempDir tmp_;
};

// "/LEM=\"X\"" terms, "(... OR ...)" groups and the window "ВОКНЕn(...)"
// as operator text; a lemma the index lacks makes its term find nothing.
std::string Translate(TManyNearSearcher& ns, const std::string& req) {
  const std::string win = Cp("ВОКНЕ");
  EXPECT_EQ(0u, req.find(win));
  const size_t open = req.find('(');
  const std::string n = req.substr(win.size(), open - win.size());
  std::vector<std::string> items, group;
  bool in_group = false;
  for (size_t p = open + 1; p < req.size(); ++p) {
    if (req.compare(p, 6, "/LEM=\"") == 0) {
      const size_t end = req.find('"', p + 6);
      // The test index names its features in lower case.
      const int32_t id =
          ns.GetFeatIdWithAdd(10, core::AnsiLowerCaseN(req.substr(p + 6, end - p - 6)));
      const std::string term = "$10_" + std::to_string(id < 0 ? 2000000000 : id);
      (in_group ? group : items).push_back(term);
      p = end;
    } else if (req[p] == '(') {
      in_group = true;
      group.clear();
    } else if (req[p] == ')' && in_group) {
      in_group = false;
      std::string g = "OR(";
      for (size_t i = 0; i < group.size(); ++i) g += (i ? ", " : "") + group[i];
      items.push_back(g + ")");
    }
  }
  std::string q = "AND(";
  for (size_t i = 0; i < items.size(); ++i) q += (i ? ", " : "") + items[i];
  return "POS_WINDOW(" + n + ", " + q + "))";
}

TEST_F(PlagiatTest, TwoCopiedSentencesGiveTwoElementsPointingAtTheCopies) {
  const std::string intro = Cp("вступление. "), middle = Cp(". середина. ");
  const std::string l1 = LemmaText(kCopy1), l2 = LemmaText(kCopy2);
  const std::string doc = intro + l1 + middle + l2 + Cp(". финал.");
  idx::test_support::TTestIndexRecord rec;
  rec.FeatType = 10;
  rec.FeatTypeName = "LEM";
  rec.StoreShifts = true;
  idx::test_support::WriteTestIndex(tmp_ / "main/IDX_0", {tmp_.Write("src/source.txt", doc)}, rec);
  for (const char* ext : {".dat", ".spg"})
    fs::copy_file(tmp_ / (std::string("main/IDX_0/idx_feat_srt") + ext),
                  tmp_ / (std::string("main/feat_idx_name") + ext));
  fs::create_directories(tmp_ / "prog/BROMMEL");
  TManyNearSearcher ns(tmp_ / "prog/Vostrel.ini", {}, collection::testing::Lines({"KEX=l:1"}), 100,
                       tmp_ / "main", tmp_ / "prog");
  const std::string text = kCopy1 + " " + kInvented + " " + kCopy2;
  views::TMorphSlProc mf = [](const core::TStringList* in, core::TStringList* out,
                              core::TStringList*, core::TStringList*) {
    char* sts = nullptr;
    const char* plm = binding_->MorphPChrProc(in->Text().c_str(), &sts);
    if (plm == nullptr) return -1;
    out->SetText(plm);
    return 0;
  };
  TTranslatorFor tr = [&ns](double coef, int32_t zone) -> TReqTranslator {
    EXPECT_DOUBLE_EQ(0.8, coef);
    EXPECT_EQ(0, zone);
    return [&ns](const std::string& req, bool, core::TStringList&) { return Translate(ns, req); };
  };
  const std::string report =
      PlagiatTextProc(ns, collection::testing::Lines({"text=" + text}), mf, tr, nullptr);
  std::regex re(
      "<feature name=\"plagiarism\" obfuscation=\"...\" source_language=\"ru\" "
      "source_length=\"(\\d+)\" source_offset=\"(\\d+)\" source_reference=\"source.txt\" "
      "this_language=\"ru\" this_length=\"(\\d+)\" this_offset=\"(\\d+)\" "
      "txt_extraction_err=\"0\" type=\"tembrin\">\n<req>[^\n]*</req>\n<fnd>[^\n]*</fnd>\n"
      "</feature>\n");
  std::vector<std::smatch> found;
  for (std::sregex_iterator it(report.begin(), report.end(), re), end; it != end; ++it)
    found.push_back(*it);
  ASSERT_EQ(2u, found.size()) << report;
  EXPECT_EQ(0u, report.find("<?xml version=\"1.0\" ?>\n<document reference=\"input\">\n"));
  EXPECT_EQ(report.size() - 12, report.rfind("</document>\n"));
  // Shifts count characters from 1: each element points at its copy.
  const size_t at1 = intro.size(), at2 = doc.find(l2);
  EXPECT_EQ(std::to_string(at1 + 1), found[0][2].str());
  EXPECT_EQ(std::to_string(at2 + 1), found[1][2].str());
  // From the first to the last word's start.
  EXPECT_EQ(std::to_string(l1.rfind(' ') + 1), found[0][1].str());
  EXPECT_EQ(std::to_string(l2.rfind(' ') + 1), found[1][1].str());
  EXPECT_EQ("0", found[0][4].str());
  const size_t t2 = text.find(kCopy2);
  EXPECT_EQ(std::to_string(t2), found[1][4].str());
  // The sentence's last record is the separator that follows it.
  EXPECT_EQ(std::to_string(kCopy1.size() + 1), found[0][3].str());
  EXPECT_EQ(std::to_string(kCopy2.size() + 1), found[1][3].str());
  // The window is one and a half times the word count, halves to even.
  EXPECT_NE(std::string::npos, found[0][0].str().find("<req>" + Cp("ВОКНЕ")));
}

TEST_F(PlagiatTest, ATextWithoutSentencesGivesTheBareDocument) {
  idx::test_support::TTestIndexRecord rec;
  idx::test_support::WriteTestIndex(tmp_ / "main/IDX_0", {tmp_.Write("src/a.txt", "x y")}, rec);
  fs::create_directories(tmp_ / "prog/BROMMEL");
  TManyNearSearcher ns(tmp_ / "prog/Vostrel.ini", {}, collection::testing::Lines({"KEX=l:1"}), 100,
                       tmp_ / "main", tmp_ / "prog");
  views::TMorphSlProc none = [](const core::TStringList*, core::TStringList*, core::TStringList*,
                                core::TStringList*) { return 0; };
  EXPECT_EQ("<?xml version=\"1.0\" ?>\n<document reference=\"input\">\n</document>\n",
            PlagiatTextProc(ns, collection::testing::Lines({"text="}), none, nullptr, nullptr));
  views::TMorphSlProc failing = [](const core::TStringList*, core::TStringList*, core::TStringList*,
                                   core::TStringList*) { return -1; };
  EXPECT_THROW(
      PlagiatTextProc(ns, collection::testing::Lines({"text=a"}), failing, nullptr, nullptr),
      core::Exception);
}

TEST_F(PlagiatTest, TheWindowIsOneAndAHalfTimesTheWordsHalvesToEven) {
  idx::test_support::TTestIndexRecord rec;
  idx::test_support::WriteTestIndex(tmp_ / "main/IDX_0", {tmp_.Write("src/a.txt", "x y")}, rec);
  fs::create_directories(tmp_ / "prog/BROMMEL");
  TManyNearSearcher ns(tmp_ / "prog/Vostrel.ini", {}, collection::testing::Lines({"KEX=l:1"}), 100,
                       tmp_ / "main", tmp_ / "prog");
  views::TMorphSlProc mf = [](const core::TStringList* in, core::TStringList* out,
                              core::TStringList*, core::TStringList*) {
    char* sts = nullptr;
    out->SetText(binding_->MorphPChrProc(in->Text().c_str(), &sts));
    return 0;
  };
  std::vector<std::string> reqs;
  TTranslatorFor tr = [&reqs](double, int32_t) -> TReqTranslator {
    return [&reqs](const std::string& req, bool, core::TStringList&) {
      reqs.push_back(req);
      return std::string("$10_2000000000");
    };
  };
  PlagiatTextProc(ns,
                  collection::testing::Lines(
                      {"text=" + Cp("Кошка спит дома. Старая кошка спит у окна. Спит. — !!! ?")}),
                  mf, tr, nullptr);
  // The sentence of signs alone asks nothing.
  ASSERT_EQ(3u, reqs.size());
  EXPECT_EQ(0u, reqs[0].find(Cp("ВОКНЕ4( ")));  // 4.5
  EXPECT_EQ(0u, reqs[1].find(Cp("ВОКНЕ8( ")));  // 7.5
  EXPECT_EQ(0u, reqs[2].find(Cp("ВОКНЕ2( ")));  // 1.5
}

}  // namespace
}  // namespace analytics
