// Smoke test on the vocabulary generated from the real thesaurus data
// (thematic/tools/make_vocs.py); skipped when it has not been generated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/string_list_n.h"
#include "thematic/concept_index.h"
#include "thematic/ini_params.h"
#include "thematic/quorvy_vocs.h"
#include "thematic/rubric_index.h"
#include "thematic/tests/test_util.h"

namespace thematic {
namespace {

using testing::W;

std::string GeneratedDir() {
  if (const char* d = std::getenv("VOSTREL_THEMATIC_VOCS")) return d;
  return std::string(VOSTREL_BINARY_DIR) + "/thematic_vocs";
}

TEST(GeneratedVocs, LoadsAndAnswers) {
  const std::string dir = GeneratedDir();
  if (!std::filesystem::exists(dir + "/vocs/Concepts.lst"))
    GTEST_SKIP() << "no generated vocabulary in " << dir;
  TIniParams params(dir + "/quorvy.cfg");
  TIniParam* p = params.GetParamByName("Real");
  ASSERT_EQ(p->FailedKey(), "");
  ASSERT_EQ(p->RubricatorDets.size(), 2u);
  // Both rubricators carry their post-rubrication rules, and the polysemy
  // library is bound with the thesaurus generated beside the vocabulary.
  EXPECT_NE(p->RubricatorDets[0].PostRubr, nullptr);
  EXPECT_NE(p->RubricatorDets[1].PostRubr, nullptr);
  if (std::filesystem::exists(dir + "/thes/RelFile.lst")) {
    EXPECT_NE(p->ResPolysemy, nullptr);
  }
  TQuorvyVocs v(p->VocsDir, p->VocsType);
  ASSERT_TRUE(v.HasIndexes());
  EXPECT_GT(v.ConceptIndex()->Count(), 1000);

  const int32_t germany = v.GetConceptIdByName(W("ГЕРМАНИЯ"));
  ASSERT_GT(germany, 0);
  std::string name, eng, rel;
  int32_t dom = 0;
  ASSERT_TRUE(v.GetConceptInfo(germany, name, eng, dom, rel));
  EXPECT_EQ(eng, "Germany");
  EXPECT_EQ(dom, 2);

  // The country is a concept rubric of the geography rubricator...
  core::TIntegerList rubrics;
  ASSERT_TRUE(v.GetConceptRubrics(2, germany, rubrics));
  std::string rubric;
  v.GetRubricName(rubric, 2, rubrics.Get(0), true);
  EXPECT_EQ(rubric, W("c:DE Германия"));
  int32_t rr = 0;
  EXPECT_EQ(v.FindRubricByCode("c:DE", rr), 276);
  EXPECT_EQ(rr, 2);
  // ...scored through the formula rubric that carries the country's code,
  // which is what classification can choose.
  core::TIntegerList formulas;
  ASSERT_TRUE(v.GetRubricConjIds(2, 276, formulas));
  ASSERT_EQ(formulas.Count(), 1);
  EXPECT_EQ(formulas.Get(0), 1276);
  EXPECT_EQ(v.FindRubricByCode("DE", rr), 1276);
  core::TStringList lines;
  ASSERT_TRUE(v.GetRubricMarks(2, 1276, lines));
  ASSERT_EQ(lines.Count(), 1);
  EXPECT_EQ(lines[0], "276");
  // ...and its lemma finds it as a text entry.
  core::TStringListN lemmas;
  lemmas.AddObject(W("ГЕРМАНИЯ"), v.GetWordId(W("ГЕРМАНИЯ")));
  std::vector<core::TStringListN*> window{&lemmas};
  core::TIntegerList ids, wcnts;
  core::TStringList strs, infos;
  ASSERT_TRUE(v.FindTextEntries(window, ids, wcnts, strs, infos, 'R'));
  EXPECT_NE(infos[0].find(std::to_string(germany)), std::string::npos);

  // The source rubricator has one rubric per sample folder, numbered by the
  // folder's size (the aphorisms are the largest).
  EXPECT_EQ(v.FindRubricByCode("fortunes", rr), 15);  // scored through concept rubric 5
  EXPECT_EQ(rr, 1);
  // Function words of the stop list name no concept and are no entry of
  // their own (phrases may hold them);
  // the hand-made senses stand under their field.
  for (const char* word : {"ИЛИ", "ЗДЕСЬ", "КАКОЙ-НИБУДЬ"}) {
    SCOPED_TRACE(word);
    EXPECT_LE(v.GetConceptIdByName(W(word)), 0);
    core::TStringListN alone;
    alone.AddObject(W(word), v.GetWordId(W(word)));
    std::vector<core::TStringListN*> at{&alone};
    core::TIntegerList found_ids, found_wcnts;
    core::TStringList found_strs, found_infos;
    EXPECT_FALSE(v.FindTextEntries(at, found_ids, found_wcnts, found_strs, found_infos, 'R'));
  }
  const int32_t folder = v.GetConceptIdByName(W("ПАПКА (КАТАЛОГ ФАЙЛОВ)"));
  const int32_t file = v.GetConceptIdByName(W("ФАЙЛ"));
  ASSERT_GT(folder, 0);
  v.GetConceptRelStr(rel, folder);
  EXPECT_NE(rel.find(std::to_string(file) + "=10"), std::string::npos) << rel;
  // A WordNet concept with its hypernym chain.
  const int32_t dog = v.GetConceptIdByName("dog");
  if (dog > 0) {
    v.GetConceptRelStr(rel, dog);
    EXPECT_NE(rel.find("=10"), std::string::npos) << rel;
  }
}

}  // namespace
}  // namespace thematic
