// The name look-ups over a collection whose feature-name dictionary is
// written here (upper-case names, as the index builder stores them): typed
// terms with zones, masks, synonyms, quotes, date ranges and periods, the
// short lemma, form and rubric terms and the free-text requests.
#include "query/name_lookup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "collection/many_near_searcher.h"
#include "core/date_time.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/feat_find_index.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/index_dir.h"
#include "query/tests/query_fixture.h"

namespace query {
namespace {

using core::Cp;

class NameLookupTest : public testing::QueryTest {
 protected:
  void BeforeOpen() override {
    const std::string feats = tmp_ / "main/FEATS";
    std::filesystem::create_directories(feats + "/g1");
    std::map<std::pair<int, std::string>, int32_t> names = {
        {{10, Cp("ДОМ")}, 1},       {{10, Cp("ЗДАНИЕ")}, 2},     {{10, Cp("ЖИЛИЩЕ")}, 3},
        {{10, Cp("ДОМИК")}, 4},     {{10, Cp("САД")}, 5},        {{10, Cp("ДОМ#2")}, 6},
        {{30, Cp("ДОМА")}, 7},      {{80, Cp("ТЕМА/СПОРТ")}, 9}, {{71, "$D2015.03.02"}, 11},
        {{71, "$D2015.03.04"}, 12}, {{73, "A\"B"}, 13},          {{73, "C&QUOT;D"}, 14},
        {{72, "17"}, 15},
    };
    idx::TFeatNameFileWriter w(feats + "/g1/" + idx::kFeatIdxNameFile, false);
    for (const auto& [key, id] : names) w.Add(static_cast<uint16_t>(key.first), id, key.second);
    w.Finish(feats + "/g1/feat_idx_name.spg");
    tmp_.Write(std::string("main/FEATS/") + idx::ReadyDataFile, "LAST=g1\nMANUAL=0\n");
  }
  void SetUp() override {
    QueryTest::SetUp();
    ASSERT_NE(nullptr, ns_->FeatFindIndex);
    AddFeatType("LEM", 10);
    AddFeatType("SLF", 30);
    AddFeatType("RUBR", 80);
    AddFeatType("DT", 71, "", "D");
    AddFeatType("NUM", 72, "", "I");
    AddFeatType("Q", 73);
    const int at = ns_->Synonyms.Add(Cp("ДОМ"));
    ns_->SynonymsList.Insert(at, Cp("ЖИЛИЩЕ,ЗДАНИЕ, НЕТ"));
  }
  std::string Feat(const std::string& q, core::TStringList* res = nullptr) {
    return core::AnsiToUtf8(FindFeatNames(*ns_, Cp(q), res, DopIndexVal));
  }
  // A stand-in of the view unit's value-range text: dates "yyyy", "yyyy.mm"
  // or "yyyy.mm.dd" as day numbers, whole numbers as they are.
  static std::string DopIndexVal(const std::string& lo, const std::string& hi,
                                 const std::string& kind) {
    if (kind != "D") return lo + "-" + hi;
    auto day = [](const std::string& s, bool high) -> std::string {
      int y = 0, m = high ? 12 : 1, d = 1;
      if (std::sscanf(s.c_str(), "%4d.%2d.%2d", &y, &m, &d) < 1) return "";
      if (s.size() == 4 && high) return std::to_string(core::EncodeDate(y, 12, 31));
      return std::to_string(static_cast<int>(core::EncodeDate(y, m, d)));
    };
    const std::string a = day(lo, false), b = day(hi, true);
    return a.empty() || b.empty() ? "" : a + "-" + b;
  }
};

TEST_F(NameLookupTest, TypedTerms) {
  const struct {
    const char* q;
    const char* expected;
  } cases[] = {
      {"$LEM_САД#2", "$10_5#2"},
      {"$LEM_сад", "$10_5"},
      {"$LEM_\"сад\"#0", "$10_5#0"},
      {"$LEM_НЕТУ#1", "$10_0#1"},
      {"$LEM_EMPTY_REQUEST", "$10_0"},
      // A mask: every match with the term's zone.
      {"$LEM_ДОМ*#3", "SOFT_OR_VAR($10_1#3, $10_6#3, $10_4#3)"},
      {"$LEM_ЯЯ*", "$10_0"},
      // A synonym group of three members (one unknown): four ids, no blanks.
      {"$LEM_ДОМ#0", "SOFT_OR_VAR($10_1#0,$10_3#0,$10_2#0,$10_0#0)"},
      // Doubled quotes are looked up single, then as "&QUOT;".
      {"$Q_\"a\"\"b\"", "$73_13"},
      {"$Q_\"c\"\"d\"#1", "$73_14#1"},
      {"$Q_[x y]", "$73_[X Y]"},
      {"$SLF_дома", "$30_7"},
      {"$RUBR_\"Тема/Спорт\"#0", "$80_9#0"},
      // Whole numbers: a known name, a range, an unknown value.
      {"$NUM_17#0", "$72_15#0"},
      {"$NUM_3-9", "$72_3-9#0"},
      {"$NUM_abc#4", "$72_0#4"},
      // Several terms and the text around them stay in place.
      {"AND(SOFT_OR(0.5, $LEM_САД#0, $SLF_ДОМА#0), DOC_ID(3))",
       "AND(SOFT_OR(0.5, $10_5#0, $30_7#0), DOC_ID(3))"},
      {"no terms here", "no terms here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    EXPECT_EQ(c.expected, Feat(c.q));
  }
}

TEST_F(NameLookupTest, FoundFeatureLines) {
  core::TStringList res;
  Feat("$LEM_ДОМ#0 $LEM_ДОМИ* $SLF_НЕТ", &res);
  EXPECT_EQ(Cp("10_1=ДОМ\n10_3=ЖИЛИЩЕ\n10_2=ЗДАНИЕ\n10_0=НЕТ\n10_4=ДОМИК\n30_0=НЕТ\n"), res.Text());
}

TEST_F(NameLookupTest, DatePeriodsAndRanges) {
  const std::string y2015 = DopIndexVal("2015", "2015", "D");
  const std::string march = DopIndexVal("2015.03", "2015.03", "D");
  EXPECT_EQ("$71_" + y2015 + "#0", Feat("$DT_2015#3"));
  EXPECT_EQ("$71_" + march + "#0", Feat("$DT_2015.03"));
  // Five days: the day features that exist.
  EXPECT_EQ("OR($71_11#0, $71_12#0)", Feat("$DT_2015.03.01-2015.03.05"));
  // Fifteen days or more: one range term.
  EXPECT_EQ("$71_" + DopIndexVal("2015.03.01", "2015.03.20", "D") + "#0",
            Feat("$DT_2015.03.01-2015.03.20"));
  // No day feature in the range: the range term.
  EXPECT_EQ("$71_" + DopIndexVal("2016.03.01", "2016.03.05", "D") + "#0",
            Feat("$DT_2016.03.01-2016.03.05"));
  // Without the view unit's range text the value is a plain name.
  EXPECT_EQ("$71_0#0", core::AnsiToUtf8(FindFeatNames(*ns_, "$DT_2015#0", nullptr)));
}

TEST_F(NameLookupTest, ShortTerms) {
  EXPECT_EQ("SOFT_OR_VAR($10_1,$10_3,$10_2,$10_0) $10_5",
            core::AnsiToUtf8(FindLemNames(*ns_, Cp("$L_дом $L_сад"))));
  // No zone suffix: "#2" belongs to the name.
  EXPECT_EQ("OR($10_6, $10_0)", core::AnsiToUtf8(FindLemNames(*ns_, Cp("OR($L_ДОМ#2, $L_НЕТ)"))));
  EXPECT_EQ("SOFT_OR_VAR($10_1, $10_6, $10_4)",
            core::AnsiToUtf8(FindLemNames(*ns_, Cp("$L_ДОМ*"))));
  EXPECT_EQ("$30_7,$30_0", core::AnsiToUtf8(FindFormNames(*ns_, Cp("$S_ДОМА,$S_EMPTY_REQUEST"))));
  // A rubric mask goes through the dictionary's mask search.
  EXPECT_EQ("$80_9 SOFT_OR_VAR($80_9) $80_0",
            core::AnsiToUtf8(FindRubrNames(*ns_, Cp("$R_тема/спорт $R_ТЕМА* $R_Я*"))));
  EXPECT_EQ("$10_0", FindLemNames(*ns_, "$L_EMPTY_REQUEST"));
}

// A mask needs MinMaskPrefix letters before "*" and may stand for at most
// MaxMaskTerms names; a refused mask names the setting that refused it.
TEST_F(NameLookupTest, MaskBounds) {
  struct Case {
    int32_t min_prefix, max_terms;
    const char* q;
    const char* expected;  // the translation, or the beginning of the error
  } cases[] = {
      {1, 10000, "$LEM_ДОМ*", "SOFT_OR_VAR($10_1, $10_6, $10_4)"},
      {1, 10000, "$LEM_*", "The mask \"*\" needs at least 1 letters before \"*\" (MinMaskPrefix)"},
      {1, 10000, "$L_*", "The mask \"*\" needs at least 1 letters"},
      {1, 10000, "$LEM_*ОМ*", "The mask \"*ОМ*\" needs at least 1 letters"},
      {0, 10000, "$LEM_*", "SOFT_OR_VAR($10_1, $10_6, $10_4, $10_3, $10_2, $10_5)"},
      {4, 10000, "$LEM_ДОМ*", "The mask \"ДОМ*\" needs at least 4 letters"},
      {1, 3, "$LEM_ДОМ*", "SOFT_OR_VAR($10_1, $10_6, $10_4)"},
      {1, 2, "$LEM_ДОМ*",
       "The mask \"ДОМ*\" matches more than 2 names (MaxMaskTerms): type more letters"},
      {1, 2, "$L_ДОМ*", "The mask \"ДОМ*\" matches more than 2 names"},
      {1, 0, "$LEM_ДОМ*", "SOFT_OR_VAR($10_1, $10_6, $10_4)"},  // 0: no bound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.q) + " " + std::to_string(c.min_prefix) + " " +
                 std::to_string(c.max_terms));
    ns_->MinMaskPrefix = c.min_prefix;
    ns_->MaxMaskTerms = c.max_terms;
    std::string got;
    try {
      got = std::string(c.q).rfind("$L_", 0) == 0 ? core::AnsiToUtf8(FindLemNames(*ns_, Cp(c.q)))
                                                  : Feat(c.q);
    } catch (const std::exception& e) {
      got = core::AnsiToUtf8(e.what());
    }
    EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected) << got;
  }
}

TEST_F(NameLookupTest, FreeTextRequests) {
  EXPECT_EQ("$10_0 x $10_0",
            FindTextReq(*ns_, "$TEXT_REQ_\"\" x $TEXT_REQ_\"empty_request\"", 0.5, nullptr));
  // Keywords of the text are read; doubled quotes undoubled.
  EXPECT_EQ("OR(SOFT_OR(0.5, DOC_ID(4), DOC_ID(5)))",
            FindTextReq(*ns_, "OR($TEXT_REQ_\"/DOCID=\"\"4\"\" /DOCID=\"\"5\"\"\")", 0.5, nullptr));
}

TEST_F(NameLookupTest, WithoutADictionaryEveryNameIsZero) {
  ns_->FeatFindIndex.reset();
  EXPECT_EQ(-1, ns_->GetFeatId(10, Cp("ДОМ")));
  EXPECT_EQ("$10_0", Feat("$LEM_САД"));
}

TEST(FindFeatByMask, NamesOfTheCache) {
  core::TStringList names;
  names.SetSorted(true);
  for (const char* n : {"AB", "ABC", "B"}) names.Add(n);
  core::TIntegerList ids, freqs;
  for (int i : {1, 2, 3}) ids.Add(i);
  for (int i : {5, 1, 9}) freqs.Add(i);
  const TFeatNameCache cache{&names, &ids, &freqs};
  core::TIntegerList res_ids, res_cnt;
  core::TStringList res_names;
  FindFeatByMask(cache, "AB*", 100, res_ids, res_cnt, res_names);
  EXPECT_EQ("AB,ABC", res_names.CommaText());
  FindFeatByMask(cache, "B", 8, res_ids, res_cnt, res_names);
  FindFeatByMask(cache, "ABC", 1, res_ids, res_cnt, res_names);  // count not above 1
  EXPECT_EQ("AB,ABC,B", res_names.CommaText());
  ASSERT_EQ(3, res_cnt.Count());
  EXPECT_EQ(9, res_cnt[2]);
}

}  // namespace
}  // namespace query
