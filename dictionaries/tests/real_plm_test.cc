// Matching over PLM text from the real morphology library (morph.so with
// the dictionaries named by VOSTREL_DICTS; skipped without them): entry
// lists made by running their texts through the same library, matched in
// real sample documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/pelgor_dic.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/testing/real_morph.h"
#include "core/testing/temp_dir.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"

namespace dictionaries {
namespace {

using core::Cp;

class RealPlmTest : public core::testing::RealMorphTest {
 protected:
  static void SetUpTestSuite() {
#ifdef MORPH_SO
    OpenSuite(MORPH_SO);
#endif
  }

  // The first lemma of every word of a text, joined by blanks: an entry
  // text in lemmas, as the lists of the system are written.
  static std::string Lemmas(const std::string& text) {
    const auto p = Plm(text);
    std::string out;
    for (int32_t i = 0; i < p->Count(); ++i)
      if (p->GetPropIsLemma(i)) out += (out.empty() ? "" : " ") + p->GetPlmStrs(i)->LemmaStr;
    return out;
  }

  static std::string Hits(const TLERes& r) {
    std::string s;
    for (int32_t i = 0; i < r.Count(); ++i) {
      const TLEFind f = r.GetLEItems(i);
      s += std::to_string(f.BegPos) + "-" + std::to_string(f.EndPos) + " s" +
           std::to_string(f.Sent) + " #" + std::to_string(f.LEIndex) + " " +
           core::AnsiToUtf8(f.LEStr) + "\n";
    }
    return s;
  }
};

TEST_F(RealPlmTest, HandMadeListInASentence) {
  const std::string text =
      Cp("Мы гуляли по Красной площади в Москве. Красная площадь была пуста, а Москва спала.");
  TLEDic d(131072);
  d.AddLemEntry(Lemmas(Cp("Красная площадь")), "place@1", 0, false, 0);
  d.AddLemEntry(Lemmas(Cp("Москва")), "city@2", 1, false, 0);
  const auto p = Plm(text);
  TLERes res;
  d.ProcPLM(*p, res);
  ASSERT_EQ(4, res.Count()) << Hits(res);
  const char* spans[] = {"Красной площади", "Москве", "Красная площадь", "Москва"};
  const int32_t sentences[] = {1, 1, 2, 2};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TLEFind f = res.GetLEItems(i);
    EXPECT_EQ(Cp(spans[i]), text.substr(static_cast<size_t>(f.BegPos), static_cast<size_t>(f.Len)));
    EXPECT_EQ(sentences[i], f.Sent);
    EXPECT_EQ(i % 2 == 0 ? 0 : 1, f.LEIndex);
    EXPECT_EQ(core::AnsiUpperCaseN(Cp(spans[i])), f.FEStr);
  }
  // The lemmas the text gives, not those of the list (here they are the same).
  EXPECT_EQ(Lemmas(Cp("Красной площади")), res.GetLEItems(0).LEStr);
  EXPECT_EQ(Lemmas(Cp("Красная площадь")), res.GetLEItems(0).LEStr);
}

// A thesaurus list (mythes-ru phrases, lemmatised) over sample documents:
// both layouts give the same hits, and every hit's span, sentence and
// strings agree with the PLM text it came from.
TEST_F(RealPlmTest, ThesaurusListOverSamplePages) {
  core::TStringList phrases;
  phrases.LoadFromFile(std::string(TESTDATA_DIR) + "/phrases.txt");
  TLEDic hash(131072), list(0);
  for (int i = 0; i < phrases.Count(); ++i) {
    const std::string entry = Lemmas(phrases.Strings(i));
    hash.AddLemEntry(entry, phrases.Strings(i), 0, false, 0);
    list.AddLemEntry(entry, phrases.Strings(i), 0, false, 0);
  }
  // Words of the sample that begin phrases of the list, so there is
  // something to find: every third phrase written into a text of its own.
  std::string made;
  for (int i = 0; i < phrases.Count(); i += 3) made += phrases.Strings(i) + ". ";
  std::vector<std::string> texts = {made};
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(
           std::string(VOSTREL_SOURCE_DIR) + "/data/sample"))
    if (e.is_regular_file() && e.path().filename() != "NOTICE") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (size_t i = 0; i < files.size(); i += 40)
    texts.push_back(core::testing::ReadFile(files[i].string()));
  int32_t total = 0;
  for (const std::string& text : texts) {
    const auto p = Plm(text);
    TLERes a, b;
    hash.ProcPLM(*p, a);
    list.ProcPLM(*p, b);
    ASSERT_EQ(Hits(a), Hits(b));
    for (int32_t i = 0; i < a.Count(); ++i) {
      const TLEFind f = a.GetLEItems(i);
      const core::TPLMStr& beg = *p->GetPlmStrs(f.PLMBegIndex);
      const core::TPLMStr& end = *p->GetPlmStrs(f.PLMEndIndex);
      ASSERT_EQ(beg.Pos, f.BegPos);
      ASSERT_EQ(end.Pos + end.FLen - 1, f.EndPos);
      ASSERT_EQ(beg.Sentence, f.Sent);
      ASSERT_EQ(end.Sentence, f.Sent);
      ASSERT_EQ(static_cast<int32_t>(std::count(f.LEStr.begin(), f.LEStr.end(), ' ')) + 1,
                f.WordCount);
      // The lemmas found are the entry's own.
      std::string entry;
      for (int32_t id : hash.GetEntryLemIds(f.LEIndex))
        entry += (entry.empty() ? "" : " ") + hash.LemStr().GetString(id);
      ASSERT_EQ(entry, f.LEStr);
      // The span starts with the first form and ends with the last.
      const std::string span = core::AnsiUpperCaseN(
          text.substr(static_cast<size_t>(f.BegPos), static_cast<size_t>(f.Len)));
      ASSERT_EQ(0u, span.find(beg.UpperFirstStr));
      ASSERT_EQ(span.size() - end.UpperFirstStr.size(), span.rfind(end.UpperFirstStr));
    }
    total += a.Count();
  }
  EXPECT_GE(total, phrases.Count() / 3 - 20);
}

}  // namespace
}  // namespace dictionaries
