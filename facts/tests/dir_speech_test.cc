// Direct and indirect speech over hand-made PLM texts (facts/tests/
// plm_tokens.h): the speaker among the person entries, the quality from
// the pronouns, the stop words, the sequence table and the edges of the
// text.
#include "facts/dir_speech.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "dictionaries/text_entry_list.h"
#include "facts/tests/plm_tokens.h"

namespace {

using core::Cp;
using facts::testing::Plm;

struct Result {
  std::string entries;  // "first-last:ConcId:DopInfo:TEStr" per speech
  std::string listing;
};

Result Speeches(const facts::TDirSpeech& Speech, const std::vector<std::string>& Tokens,
                const std::vector<std::pair<std::pair<int, int>, std::string>>& Persons = {}) {
  const core::TPLMFile p = Plm(Tokens);
  dictionaries::TTextEntryList l;
  for (const auto& [span, name] : Persons)
    l.Add(p.GetPlmStrs(span.first)->Pos, p.GetPlmStrs(span.second)->Pos, "", Cp(name), 20, -1,
          span.first, span.second, "", -1, "", 1, 1);
  core::TStringList listing, html;
  Speech.ProcPLM(p, &listing, &html, "T", &l);
  Result r;
  for (int32_t i = 0; i < l.Count(); ++i) {
    const auto e = l.GetItems(i);
    if (e.GroupId != 60) continue;
    r.entries += std::to_string(e.BegPLMIndex) + "-" + std::to_string(e.EndPLMIndex) + ":" +
                 std::to_string(e.ConcId) + ":" + core::AnsiToUtf8(e.DopInfo) + ":" +
                 core::AnsiToUtf8(e.TEStr) + "\n";
  }
  for (int i = 0; i < listing.Count(); ++i) r.listing += core::AnsiToUtf8(listing[i]) + "\n";
  // The heading goes out once, with the first speech, and only then.
  EXPECT_EQ(html.Count(), r.entries.empty() ? 0 : 1);
  return r;
}

class DirSpeechTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new core::testing::TempDir();
    dir_->Write("D/after.lst", Cp("СКАЗАТЬ\n"));
    dir_->Write("D/mest.lst", Cp("ОН\nОНА\n"));
    dir_->Write("D/stop_fio.lst", Cp("ВЧЕРА\n"));
    dir_->Write("D/koef.ini", "mit=0,5\n");
    dir_->Write("D/posled.lst", Cp("заявил, что=R\nпо словам=L\nзаявил=R\n"));
    speech_ = new facts::TDirSpeech(*dir_ / "D");
    dir_->Write("E/posled.lst", "");
    plain_ = new facts::TDirSpeech(*dir_ / "E");
  }
  static void TearDownTestSuite() {
    delete speech_;
    delete plain_;
    delete dir_;
  }
  static inline core::testing::TempDir* dir_ = nullptr;
  static inline facts::TDirSpeech* speech_ = nullptr;
  static inline facts::TDirSpeech* plain_ = nullptr;
};

// 5 opening quote, 6 "Привет", 8 closing quote, 13 the verb, 15..17 the
// person, 18 the full stop.
std::vector<std::string> Remark(const char* Verb, const char* After, const char* Dash = "d:—") {
  return {"W:Мы", "s",  "w:ждем", "p:.", "|", "p:\"", "W:Привет", "p:!",      "p:\"", "p:,",
          "s",    Dash, "s",      Verb,  "s", After,  "s",        "W:Петров", "p:."};
}

TEST_F(DirSpeechTest, DirectSpeechWithItsSpeaker) {
  const Result r =
      Speeches(*speech_, Remark("w:сказал:СКАЗАТЬ", "W:Иван"), {{{15, 17}, "Иван Петров"}});
  EXPECT_EQ(r.entries, "5-18:1:Иван Петров:\"Привет!\", - сказал Иван Петров.\n");
  EXPECT_EQ(
      r.listing,
      "  <sentence begpos=\"8\" endpos=\"39\">\n"
      "    <speech type=\"direct\" quality=\"1\">\"Привет!\", - сказал Иван Петров.</speech>\n"
      "    <clear_speech>Привет!</clear_speech>\n"
      "    <text>сказал Иван Петров.</text>\n"
      "    <fio>\n      <item>Иван Петров</item>\n    </fio>\n"
      "  </sentence>\n");
}

TEST_F(DirSpeechTest, DirectSpeechTable) {
  struct Case {
    const char* name;
    const facts::TDirSpeech* speech;
    std::vector<std::string> tokens;
    const char* want;
  } cases[] = {
      {"verb not in after.lst", speech_, Remark("w:ушел:УЙТИ", "W:Иван"), ""},
      {"empty after.lst", plain_, Remark("w:ушел:УЙТИ", "W:Иван"),
       "5-18:1:Иван Петров:\"Привет!\", - ушел Иван Петров.\n"},
      // The stop word ends the speaker area before the person.
      {"stop word", speech_, Remark("w:сказал:СКАЗАТЬ", "w:вчера:ВЧЕРА"),
       "5-14:-1::\"Привет!\", - сказал вчера Петров.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Speeches(*c.speech, c.tokens, {{{15, 17}, "Иван Петров"}}).entries, c.want);
  }
  // The morphology writes a dash between words as plain punctuation, a
  // hyphen, an en dash or an em dash; none of them is the hyphen of a word.
  for (const char* dash : {"p:-", "p:–", "p:—"}) {
    SCOPED_TRACE(dash);
    EXPECT_EQ(
        Speeches(*speech_, Remark("w:сказал:СКАЗАТЬ", "W:Иван", dash), {{{15, 17}, "Иван Петров"}})
            .entries,
        "5-18:1:Иван Петров:\"Привет!\", - сказал Иван Петров.\n");
  }
  EXPECT_EQ(Speeches(*speech_, Remark("w:сказал:СКАЗАТЬ", "W:Иван", "p::")).entries, "");
  // No opening quote: nothing, and no indirect speech at that token.
  std::vector<std::string> lone = Remark("w:сказал:СКАЗАТЬ", "W:Иван");
  lone[5] = "W:Эй";
  EXPECT_EQ(Speeches(*speech_, lone).entries, "");
}

TEST_F(DirSpeechTest, QuoteOpeningAParagraph) {
  // After a name that ends the paragraph before it (an author's line under
  // a quotation) a quote opens; after a word of its own paragraph it does
  // not.
  const auto tokens = [](const char* Break) {
    return std::vector<std::string>{
        "W:Иван", "s", "W:Петров",         Break, "p:\"",     "W:Привет", "p:!", "p:\"", "p:,", "s",
        "p:-",    "s", "w:сказал:СКАЗАТЬ", "s",   "W:Андрей", "p:."};
  };
  EXPECT_EQ(Speeches(*speech_, tokens("¶")).entries, "4-15:-1::\"Привет!\", - сказал Андрей.\n");
  EXPECT_EQ(Speeches(*speech_, tokens("s")).entries, "");
}

TEST_F(DirSpeechTest, PronounsLowerTheQuality) {
  const Result one = Speeches(*speech_, Remark("w:сказал:СКАЗАТЬ", "w:он:ОН"));
  EXPECT_NE(one.listing.find("quality=\"0.5\""), std::string::npos) << one.listing;
  std::vector<std::string> two = Remark("w:сказал:СКАЗАТЬ", "w:он:ОН");
  two[6] = "W:Она:ОНА";
  const Result both = Speeches(*speech_, two);
  EXPECT_NE(both.listing.find("quality=\"0.25\""), std::string::npos) << both.listing;
}

// 1 "Итак", 2 ".", then the sentence from 3: 3 "Сегодня", the person
// and the sequence in either order, 17 the full stop.
std::vector<std::string> Reported(bool PersonFirst) {
  std::vector<std::string> t = {"W:Итак", "p:.", "|", "W:Сегодня", "s"};
  const std::vector<std::string> person = {"W:Иван", "s", "W:Петров", "s"};
  const std::vector<std::string> verb = {"w:заявил", "p:,", "s", "w:что", "s"};
  for (const auto* part : PersonFirst ? std::vector{&person, &verb} : std::vector{&verb, &person})
    t.insert(t.end(), part->begin(), part->end());
  for (const char* w : {"w:все", "s", "w:хорошо", "p:."}) t.push_back(w);
  return t;
}

TEST_F(DirSpeechTest, IndirectSpeech) {
  EXPECT_EQ(Speeches(*speech_, Reported(true), {{{5, 7}, "Иван Петров"}}).entries,
            "3-17:1:Иван Петров:Сегодня Иван Петров заявил, что все хорошо.\n");
  // A right-side sequence takes no person after it.
  EXPECT_EQ(Speeches(*speech_, Reported(false), {{{10, 12}, "Иван Петров"}}).entries,
            "3-17:-1::Сегодня заявил, что Иван Петров все хорошо.\n");
  // A left-side one takes the first person after it when none is before.
  const std::vector<std::string> left = {"W:Итак", "p:.",      "|", "W:Сегодня", "s",  "w:по",
                                         "s",      "w:словам", "s", "W:Ивана",   "s",  "W:Петрова",
                                         "s",      "w:все",    "s", "w:хорошо",  "p:."};
  EXPECT_EQ(Speeches(*speech_, left, {{{9, 11}, "Иван Петров"}}).entries,
            "3-16:1:Иван Петров:Сегодня по словам Ивана Петрова все хорошо.\n");
  // A sentence that begins at the first token gives nothing.
  std::vector<std::string> first = Reported(true);
  first.erase(first.begin(), first.begin() + 3);
  EXPECT_EQ(Speeches(*speech_, first).entries, "");
}

TEST_F(DirSpeechTest, SequencesNearTheEnd) {
  // The sequence's fifth token after it is past the text: the last token
  // bounds the sentence.
  const std::vector<std::string> t = {"W:Итак",   "p:.", "|", "W:Иван", "s",
                                      "w:заявил", "p:,", "s", "w:что"};
  EXPECT_EQ(Speeches(*speech_, t, {{{3, 3}, "Иван"}}).entries, "3-6:1:Иван:Иван заявил,\n");
  // A lone closing quote at the very end.
  EXPECT_EQ(Speeches(*speech_, {"W:Итак", "p:\"", "p:,", "s"}).entries, "");
}

TEST_F(DirSpeechTest, SequenceTokens) {
  EXPECT_EQ(
      facts::TDirSpeech::SequenceTokens(Cp("ПО СЛОВАМ—X-1@")),
      (std::vector<std::string>{Cp("ПО"), Cp("@РЗД@"), Cp("СЛОВАМ"), "-", "X-1", Cp("@РЗД@")}));
  // The later of two sequences with one first token is tried first.
  const core::TPLMFile p = Plm({"W:Итак", "p:.", "|", "w:заявил", "p:,", "s", "w:что"});
  bool left = true;
  int32_t count = 0;
  ASSERT_TRUE(speech_->MatchSequence(p, 3, left, count));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(left);
  EXPECT_FALSE(speech_->MatchSequence(p, 99, left, count));
}

TEST(DirSpeechVocabularyTest, CommittedFolder) {
  const facts::TDirSpeech speech(std::string(VOSTREL_SOURCE_DIR) + "/facts/vocab/DirSpeech");
  const core::TPLMFile p = Plm({"W:Итак", "p:.", "|", "W:По", "s", "w:словам", "s", "W:Ивана"});
  bool left = false;
  int32_t count = 0;
  ASSERT_TRUE(speech.MatchSequence(p, 3, left, count));
  EXPECT_TRUE(left);
  EXPECT_EQ(count, 2);
}

}  // namespace
