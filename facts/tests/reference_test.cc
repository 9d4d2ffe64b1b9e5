// Pronoun reference over hand-made PLM texts whose readings carry the real
// grammatical codes (morphology/data/AGRAMTAB.TAB): "аа" masculine noun,
// "га" feminine noun, "ча" and "чж" the pronouns "он" and "она", "кг" a
// verb with person, "яг" a conjunction.
#include "facts/reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/testing/temp_dir.h"
#include "dictionaries/text_entry_list.h"
#include "facts/tests/plm_tokens.h"

namespace {

using core::Cp;
using facts::testing::Plm;

class ReferenceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new core::testing::TempDir();
    dir_->Write("Reference/both.txt", Cp("КНИГА\n"));
    dir_->Write("Reference/human_contexts.txt", Cp("СКАЗАТЬ\n"));
    dir_->Write("Reference/stop_phrases.txt", Cp("ДРУГ\n"));
    std::filesystem::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/morphology/data/AGRAMTAB.TAB",
                               *dir_ / "Reference/AGRAMTAB.TAB");
    ref_ = new facts::TReference(*dir_ / "Reference");
  }
  static void TearDownTestSuite() {
    delete ref_;
    delete dir_;
  }

  // "token:antecedent:span" per reference entry; Persons adds person
  // entries "first-last:name" first.
  static std::string Found(const std::vector<std::string>& Tokens,
                           const std::vector<std::pair<int, std::string>>& Persons = {}) {
    const core::TPLMFile p = Plm(Tokens);
    dictionaries::TTextEntryList l;
    for (const auto& [token, name] : Persons)
      l.Add(p.GetPlmStrs(token)->Pos, p.GetPlmStrs(token)->Pos + 3, "", Cp(name), 20, -1, token,
            token, "", -1, "", 1, 1);
    ref_->ProcPLM(p, nullptr, nullptr, false, &l);
    std::string out;
    for (int32_t i = 0; i < l.Count(); ++i) {
      const auto e = l.GetItems(i);
      if (e.GroupId != 140) continue;
      out += std::to_string(e.BegPLMIndex) + ":" + core::AnsiToUtf8(e.TEStr) + ":" + e.LEStr + "\n";
    }
    return out;
  }

  static inline core::testing::TempDir* dir_ = nullptr;
  static inline facts::TReference* ref_ = nullptr;
};

// Tokens: 1 "Иван" (0-3), 3 "работает", 4 ".", 5 "Он" (14-15), 7 "устал".
const std::vector<std::string> kIvan = {"W:Иван:ИВАН:аа", "s", "w:работает:РАБОТАТЬ:кг", "p:.", "|",
                                        "W:Он:ОН:ча",     "s", "w:устал:УСТАТЬ"};

TEST_F(ReferenceTest, PronounTakesTheWordBeforeTheBoundary) {
  EXPECT_EQ(Found(kIvan), "5:ИВАН:0;3\n");
  // A person entry on the word names the antecedent.
  EXPECT_EQ(Found(kIvan, {{1, "Иван Петров"}}), "5:Иван Петров:0;3\n");
}

TEST_F(ReferenceTest, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> tokens;
    const char* want;
  } cases[] = {
      {"gender differs", {"W:Книга:КНИГА:га", "p:.", "|", "W:Она:ОНА:чж"}, "3:КНИГА:0;4\n"},
      {"gender differs, not in both.txt", {"W:Лампа:ЛАМПА:га", "p:.", "|", "W:Он:ОН:ча"}, ""},
      {"no boundary in between", {"W:Иван:ИВАН:аа", "s", "w:он:ОН:ча"}, ""},
      {"stop phrase", {"W:Друг:ДРУГ:аа", "p:.", "|", "W:Он:ОН:ча"}, ""},
      {"three sentences back",
       {"W:Иван:ИВАН:аа", "p:.", "|", "W:Да", "p:.", "|", "W:Нет", "p:.", "|", "W:Он:ОН:ча"},
       ""},
      {"two sentences back",
       {"W:Иван:ИВАН:аа", "p:.", "|", "W:Да", "p:.", "|", "W:Он:ОН:ча"},
       "5:ИВАН:0;3\n"},
      {"который keeps to its sentence", {"W:Дом:ДОМ:аа", "p:.", "|", "W:Который:КОТОРЫЙ:ша"}, ""},
      {"который in its sentence",
       {"W:Дом:ДОМ:аа", "p:,", "s", "w:который:КОТОРЫЙ:ша"},
       "4:ДОМ:0;2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Found(c.tokens), c.want);
  }
}

TEST_F(ReferenceTest, QuotedSpans) {
  struct Case {
    const char* name;
    std::vector<std::string> tokens;
    const char* want;
  } cases[] = {
      // A quoted pronoun looks back only to the start of its quote (the
      // text model marks the words between quotes, not brackets).
      {"pronoun quoted",
       {"W:Иван:ИВАН:аа", "p:.", "|", "W:Все", "s", "w:ждут", "s", "p:\"", "W:Он:ОН:ча", "s",
        "w:придет", "p:\""},
       ""},
      {"pronoun not quoted",
       {"W:Иван:ИВАН:аа", "p:.", "|", "W:Все", "s", "w:ждут", "p:,", "s", "W:Он:ОН:ча", "s",
        "w:придет"},
       "8:ИВАН:0;3\n"},
      // A pronoun outside passes over the words inside.
      {"candidate quoted",
       {"W:Иван:ИВАН:аа", "s", "w:читал:ЧИТАТЬ:кг", "s", "p:\"", "W:Дом:ДОМ:аа", "p:\"", "p:.", "|",
        "W:Он:ОН:ча"},
       "9:ИВАН:0;3\n"},
      {"candidate not quoted",
       {"W:Иван:ИВАН:аа", "s", "w:читал:ЧИТАТЬ:кг", "s", "W:Дом:ДОМ:аа", "p:.", "|", "W:Он:ОН:ча"},
       "7:ДОМ:11;13\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Found(c.tokens), c.want);
  }
}

TEST_F(ReferenceTest, HumanContextPrefersAnEntity) {
  // "сказал" before the pronoun in its sentence makes the person beat the
  // nearer "дом" (the document's last hit, after the pronoun, is never read
  // forwards).
  const auto tokens = [](const char* Verb) {
    return std::vector<std::string>{"W:Иван:ИВАН:аа",
                                    "s",
                                    "w:купил:КУПИТЬ:кг",
                                    "s",
                                    "w:дом:ДОМ:аа",
                                    "p:.",
                                    "|",
                                    "W:Вчера:ВЧЕРА",
                                    "s",
                                    Verb,
                                    "s",
                                    "w:он:ОН:ча",
                                    "s",
                                    "w:сказал:СКАЗАТЬ:кг"};
  };
  EXPECT_EQ(Found(tokens("w:сказал:СКАЗАТЬ:кг"), {{1, "Иван Петров"}}), "11:Иван Петров:0;3\n");
  EXPECT_EQ(Found(tokens("w:видел:ВИДЕТЬ:кг"), {{1, "Иван Петров"}}), "11:ДОМ:11;13\n");
}

TEST_F(ReferenceTest, ResolvedPronounPassesItsAntecedentOn) {
  // The nearer "Он" of the same sentence wins and gives its own antecedent.
  std::vector<std::string> tokens = kIvan;
  for (const char* t : {"p:,", "s", "w:и", "s", "w:он:ОН:ча", "s", "w:спит"}) tokens.push_back(t);
  EXPECT_EQ(Found(tokens), "5:ИВАН:0;3\n12:ИВАН:0;3\n");
}

TEST_F(ReferenceTest, EntityAfterAnEarlierReference) {
  // The reference written for the first "Он" goes into the list before the
  // second person; the second "Он" still names that person.
  std::vector<std::string> tokens = kIvan;
  for (const char* t : {"p:.", "|", "W:Петр:ПЕТР:аа", "s", "w:спит:СПАТЬ:кг", "p:.", "|",
                        "W:Он:ОН:ча", "s", "w:храпит:ХРАПЕТЬ"})
    tokens.push_back(t);
  EXPECT_EQ(Found(tokens, {{1, "Иван Петров"}, {9, "Петр Сидоров"}}),
            "5:Иван Петров:0;3\n13:Петр Сидоров:23;26\n");
}

TEST_F(ReferenceTest, ScanStopsAfter999Tokens) {
  for (int filler : {900, 1100}) {
    SCOPED_TRACE(filler);
    std::vector<std::string> tokens = {"W:Иван:ИВАН:аа"};
    for (int i = 0; i < filler; ++i) tokens.push_back("p:,");
    tokens.push_back("W:Он:ОН:ча");
    EXPECT_EQ(Found(tokens), filler < 999 ? std::to_string(filler + 2) + ":ИВАН:0;3\n" : "");
  }
}

}  // namespace
