// Lemma entries and concepts of real text (PLM from the real morph.so,
// skipped without VOSTREL_DICTS) over the fixture vocabulary.
#include "thematic/lem_entrys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/console.h"
#include "core/cp1251.h"
#include "core/pelgor_dic.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "thematic/ini_params.h"
#include "thematic/quorvy.h"
#include "thematic/quorvy_vocs.h"
#include "thematic/tests/real_morph.h"
#include "thematic/tests/test_util.h"

namespace thematic {
namespace {

using testing::Fixture;
using testing::W;

class LemEntrysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::RealMorph::Get() == nullptr)
      GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
    q_ = std::make_unique<TQuorvy>(Fixture("vocs"), 0, Fixture("cfg/a.cfg"));
  }
  // Loads the text and describes its entries: "begin-end:te/concept,..."
  // per entry, the chosen reading marked with "*".
  std::string Load(const std::string& utf8) {
    core::TStringList lines;
    SplitLines(testing::RealMorph::Plm(W(utf8)), lines);
    EXPECT_TRUE(q_->LoadText(lines));
    std::string s;
    for (const TLemEntry& e : q_->LemEntrys()->FItems) {
      s += (s.empty() ? "" : " ") + std::to_string(e.BegPos) + "-" + std::to_string(e.EndPos) + ":";
      for (int32_t j = 0; j < e.TECount; ++j)
        for (int32_t k = 0; k < e.TextEntries[j].ConcCount; ++k)
          s += (j || k ? "," : "") + std::to_string(e.TextEntries[j].Id) + "/" +
               std::to_string(e.TextEntries[j].Concepts[k].Id) +
               (j == e.SelTE && k == e.SelConcept ? "*" : "");
    }
    return s;
  }
  std::unique_ptr<TQuorvy> q_;
};

TEST_F(LemEntrysTest, Windows) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      // The inner "банк" of the longer entry is not stored.
      {"Центральный банк.", "0-15:20/20*"},
      // A comma does not break a term; a paragraph does.
      {"Центральный, банк.", "0-16:20/20*"},
      {"Центральный\r\n\r\nбанк.", "15-18:2/2*"},
      // Ambiguous "сеть": nothing known decides it, so no choice.
      {"Сеть.", "0-3:17/15,17/17"},
      // The computer of the same text decides.
      {"Сеть и компьютер.", "0-3:17/15*,17/17 7-15:15/15*"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Load(c.text), c.want);
  }
}

TEST_F(LemEntrysTest, ConceptsAndRelationsBothWays) {
  Load("Банк и экономика. Москва, Россия и государство.");
  const TConcepts& cs = *q_->Concepts();
  ASSERT_EQ(cs.FIds, (std::vector<int32_t>{1, 2, 10, 11, 12}));
  const TTextConcept* bank = cs.Find(2);
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->RelIds, std::vector<int32_t>{1});
  EXPECT_EQ(bank->RelKinds, std::vector<int32_t>{10});
  const TTextConcept* eco = cs.Find(1);
  EXPECT_EQ(eco->RelIds, std::vector<int32_t>{2});
  EXPECT_EQ(eco->RelKinds, std::vector<int32_t>{30});  // the reverse of 10
  const TTextConcept* moscow = cs.Find(12);
  EXPECT_EQ(moscow->RelKinds, std::vector<int32_t>{20});
  const TTextConcept* russia = cs.Find(11);
  EXPECT_EQ(russia->RelIds, (std::vector<int32_t>{10, 12}));
  EXPECT_EQ(russia->RelKinds, (std::vector<int32_t>{10, 40}));
  EXPECT_EQ(cs.Find(10)->RelKinds, std::vector<int32_t>{30});
  // Sentences are numbered from 1; the text of each as the PLM holds it.
  const core::TStringList& sents = q_->LemEntrys()->FSentTexts;
  ASSERT_EQ(sents.Count(), 3);
  EXPECT_EQ(sents[0], "");
  EXPECT_EQ(core::AnsiToUtf8(sents[1]), "Банк и экономика.");
  EXPECT_EQ(core::AnsiToUtf8(sents[2]), "Москва, Россия и государство.");
}

TEST(LemEntrys, InfoConceptIds) {
  EXPECT_EQ(ConceptIdsOfInfo("3,17@a"), (std::vector<int32_t>{3, 17}));
  EXPECT_EQ(ConceptIdsOfInfo("5@n"), std::vector<int32_t>{5});
  EXPECT_EQ(ConceptIdsOfInfo("x,4"), (std::vector<int32_t>{-1, 4}));
  EXPECT_EQ(ConceptIdsOfInfo("@n"), std::vector<int32_t>{});
}

// The fast comma-text split reads every text as the string list does.
TEST(LemEntrys, SplitCommaTextAsTheStringList) {
  for (const char* text : {"", "1", "1,2", " 1 , 2 ", "1,,2", "1,", ",1", "a b,c", "\"a b\",c",
                           "1=10,2=50", "  ", ",", "1 ,", "x\ty"}) {
    SCOPED_TRACE(text);
    core::TStringList l;
    l.SetCommaText(text);
    std::vector<std::string> want;
    for (int i = 0; i < l.Count(); ++i) want.push_back(l[i]);
    std::vector<std::string> got;
    SplitCommaText(text, got);
    EXPECT_EQ(got, want);
  }
}

TEST(Quorvy, XmlEscapeAndLines) {
  EXPECT_EQ(TQuorvy::XmlEscape("a<b & c"), "a&lt;b &amp; c");
  EXPECT_EQ(TQuorvy::XmlEscape("&amp;"), "&amp;amp;");
  EXPECT_EQ(TQuorvy::XmlEscape("\"'>"), "&quot;&apos;&gt;");
  core::TStringList l;
  SplitLines("a\r\nb\rc\n\nd", l);
  EXPECT_EQ(l.Count(), 5);
  EXPECT_EQ(l[2], "c");
  EXPECT_EQ(l[3], "");
}

TEST(Quorvy, CreationFailures) {
  struct Case {
    const char* name;
    std::string dir, ini;
    const char* message;
  } cases[] = {
      {"no configuration", Fixture("vocs"), "/nonexistent.cfg", kConfigLoadError},
      {"no folder at all", "/nonexistent", Fixture("cfg/defaults.cfg"), kVocsLoadError3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TQuorvy q(c.dir, 0, c.ini);
      FAIL();
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // The argument folder with a trailing "/" and a configuration naming it
  // without one load one vocabulary.
  TQuorvy q(Fixture("cfg/../vocs/"), 0, Fixture("cfg/b.cfg"));
  EXPECT_EQ(q.CurrentVocs()->VocsDir(), Fixture("cfg/../vocs"));
  q.FConfigName = "nobody";  // the first configuration, the same vocabulary
  EXPECT_EQ(q.CurrentVocs()->VocsDir(), Fixture("cfg/../vocs"));
}

}  // namespace
}  // namespace thematic
