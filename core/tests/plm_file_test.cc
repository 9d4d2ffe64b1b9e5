#include "core/plm_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/stream.h"
#include "core/string_list.h"

namespace core {
namespace {

// One token line in the morphology writer's layout: text padded to 32
// columns (at least one space), length, offset, source length, fields, and
// for words the reading: two spaces, sign, lemma padded to 30, code.
std::string Tok(std::string_view text_utf8, int off, int slen, std::string_view fields_utf8,
                std::string_view lemma_utf8 = {}, std::string_view code_utf8 = {},
                bool variant = false) {
  // "SEP" stands for the separator byte 0x81, which cannot be written as a UTF-8 literal for Cp.
  const std::string text = text_utf8 == "SEP" ? std::string("\x81") : Cp(text_utf8);
  // Two leading spaces mark a further reading of the word on the line before.
  std::string line = variant ? "  " : "";
  // Padding counts CP1251 bytes, not UTF-8 ones; otherwise Cyrillic text would shift the number
  // columns.
  line += text + std::string(text.size() < 32 ? 32 - text.size() : 1, ' ');
  // The length comes from the text, but the source length is the caller's, because they can
  // differ: a separator may stand for three source bytes and a quote for a six-byte entity.
  line += std::to_string(text.size()) + " " + std::to_string(off) + " " + std::to_string(slen) +
          " " + Cp(fields_utf8);
  if (!lemma_utf8.empty()) {
    const std::string lemma = Cp(lemma_utf8);
    line += "  + " + lemma + std::string(lemma.size() < 30 ? 30 - lemma.size() : 1, ' ') +
            Cp(code_utf8);
  }
  return line;
}

// As it begins with spaces, the reader takes this line for a variant line with empty text.
const std::string kHeader = std::string(32, ' ') + "0 -1 0 " + Cp("НЧТ");

TStringList Lines(std::initializer_list<std::string> lines) {
  TStringList sl;
  for (const auto& l : lines) sl.Add(l);
  return sl;
}

// The tests use fixed record numbers of the fixture, so a line added to or removed from it shifts
// the expected values in several tests.
TStringList LoadFixture(const std::string& name) {
  TStringList sl;
  sl.LoadFromFile(std::string(TESTDATA_DIR) + "/" + name);
  return sl;
}

// Sentence 0 exists even without any record. Its range runs from 0 to -1, which is empty, and
// asking for text beyond it gives an empty string.
TEST(PLMFileTest, EmptyTextHasOneSentence) {
  TStringList none;
  TPLMFile f(none, 5);
  EXPECT_EQ(0, f.Count());
  EXPECT_EQ(std::vector<int32_t>{0}, f.SentNum());
  EXPECT_EQ(std::vector<int32_t>{0}, f.SentBegInd());
  EXPECT_EQ(std::vector<int32_t>{-1}, f.SentEndInd());
  EXPECT_EQ(0, f.WordsCount());
  EXPECT_EQ(0, f.MaxSentNum());
  EXPECT_EQ("", f.GetSentText(0, 10));
}

TEST(PLMFileTest, HeaderLineIsAnEmptyVariantRecord) {
  TPLMFile f(Lines({kHeader}), 5);
  const TPLMStr* r = f.GetPlmStrs(0);
  EXPECT_EQ("", r->FirstStr);
  EXPECT_EQ(0, r->FLen);
  EXPECT_EQ(-1, r->Pos);
  EXPECT_EQ(0, r->SLen);
  EXPECT_EQ(PrmIsShift, r->Prms);
  EXPECT_EQ(-1, r->PosInSent);
}

// Each line is read alone. A line that is skipped still yields a record with zeroed fields, which
// keeps record and line indexes equal.
TEST(PLMFileTest, LineRules) {
  struct Case {
    std::string name;
    std::string line;
    std::string first;
    int flen, pos, slen;
    uint32_t prms;
    std::string lemma, code;
    char znak, letter;
  };
  const std::string long_text(31, 'x');
  // A number that cannot be read becomes -2. The two lengths are unsigned 16-bit values, so there
  // -2 shows as 65534 and a given -5 as 65531, while the position stays -2. "12x" is refused as a
  // whole and not read as 12.
  const Case cases[] = {
      {"29 chars skipped", std::string(29, 'a'), "", 0, 0, 0, 0, "", "", 0, 0},
      {"30 chars read", std::string(30, 'a'), std::string(30, 'a'), 65534, -2, 65534, 0, "", "", 0,
       0},
      {"three spaces then text skipped", "   x" + std::string(40, ' ') + "1 2 3", "", 0, 0, 0, 0,
       "", "", 0, 0},
      {"word with reading", Tok("мама", 0, 4, "ЛЕ бб", "МАМА", "СЕ"), Cp("мама"), 4, 0, 4,
       PrmLe | BBSS | PrmIsLemma, Cp("МАМА"), Cp("СЕ"), '+', 0},
      {"class letter before the sign",
       Tok("дом", 5, 3, "ЛЕ бб") + "  S * " + Cp("ДОМ") + "  X  " + Cp("ЛЖ?"), Cp("дом"), 3, 5, 3,
       PrmLe | BBSS | PrmIsLemma, Cp("ДОМ"), "X", '*', 'S'},
      // The column after the code is skipped: ЛЖ? there is not a marker,
      // the next one is.
      {"column after code skipped", Tok("дом", 5, 3, "ЛЕ") + "  = " + Cp("ДОМ X ЛЖ? КОД"),
       Cp("дом"), 3, 5, 3, PrmLe | PrmIsLemma | PrmKod, Cp("ДОМ"), "X", '=', 0},
      {"number", Tok("1999", 3, 4, "ЦК"), "1999", 4, 3, 4, PrmCk | PrmIsLemma | PrmCk2, "", "", 0,
       0},
      {"service token", Tok("a@b.ru", 3, 6, "ЕМЛ"), "a@b.ru", 6, 3, 6, PrmIsSlujebn, "", "", 0, 0},
      {"quote 0xAB", Tok("«", 1, 1, "ЗПР"), "\xAB", 1, 1, 1, PrmZpr | PrmQuot, "", "", 0, 0},
      {"0x94 is no quote", "\x94" + std::string(31, ' ') + "1 1 1 " + Cp("ЗПР"), "\x94", 1, 1, 1,
       PrmZpr, "", "", 0, 0},
      {"separator quote is no quote", "\"" + std::string(31, ' ') + "1 1 1 " + Cp("ЗПР РЗД"), "\"",
       1, 1, 1, PrmZpr | PrmRzd, "", "", 0, 0},
      {"markers whole columns only", Tok("x", 1, 1, "ДЕ1&2 ДЕ1 ОБ2 ПРБ КСТ ЛЕX"), "x", 1, 1, 1,
       PrmDe12 | PrmDe1 | PrmObor | PrmPrb | PrmKst, "", "", 0, 0},
      {"31-char text", long_text + " 31 7 31 " + Cp("ИЛЕ"), long_text, 31, 7, 31,
       PrmIle | PrmIsLemma, "", "", 0, 0},
      {"bad numbers", Tok("x", 0, 0, "").substr(0, 32) + "a 12x -5", "x", 65534, -2, 65531, 0, "",
       "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPLMFile f(Lines({c.line}), 5);
    ASSERT_EQ(1, f.Count());
    const TPLMStr* r = f.GetPlmStrs(0);
    EXPECT_EQ(c.first, r->FirstStr);
    EXPECT_EQ(c.flen, r->FLen);
    EXPECT_EQ(c.pos, r->Pos);
    EXPECT_EQ(c.slen, r->SLen);
    EXPECT_EQ(c.prms, r->Prms) << std::hex << r->Prms;
    EXPECT_EQ(c.lemma, r->LemmaStr);
    EXPECT_EQ(c.code, r->CodeMorphInf);
    EXPECT_EQ(c.znak, r->Znak);
    EXPECT_EQ(c.letter, r->Letter);
  }
}

TEST(PLMFileTest, SentenceAndParagraphMarks) {
  TPLMFile f(Lines({kHeader, Tok("а", 0, 1, "ЛЕ бб СТС12&13 АБЗ7", "А", "СЗ"),
                    Tok("б", 2, 1, "ЛЕ бб СТС АБЗ", "Б", "СЗ"),
                    Tok("в", 2, 1, "ЛЕ бб СТС5 АБЗ9", "В", "СЗ", true),
                    Tok("г", 4, 1, "ЛЕ бб СТСx АБЗx", "Г", "СЗ")}),
             5);
  // Of "СТС12&13" the first number counts. A bare "СТС" starts no sentence, while "СТСx" starts
  // one with number 0.
  EXPECT_EQ((std::vector<int32_t>{0, 12, 0}), f.SentNum());
  EXPECT_EQ((std::vector<int32_t>{0, 1, 4}), f.SentBegInd());
  EXPECT_EQ((std::vector<int32_t>{0, 3, 4}), f.SentEndInd());
  // This is the index of the last sentence, not the highest number in the marks, which is 12.
  EXPECT_EQ(2, f.MaxSentNum());
  EXPECT_EQ(7, f.GetPlmStrs(1)->Paragraph);
  EXPECT_EQ(7, f.GetPlmStrs(3)->Paragraph);  // variant lines ignore АБЗ and СТС
  // "АБЗx" has no readable number and gives paragraph -1 instead of carrying on with 7.
  EXPECT_EQ(-1, f.GetPlmStrs(4)->Paragraph);
  EXPECT_TRUE(f.GetPropIsSts(1));
  EXPECT_FALSE(f.GetPropIsSts(2));
  // A word that carries the sentence mark gets position 2.
  EXPECT_EQ(2, f.GetPlmStrs(1)->PosInSent);
  EXPECT_EQ(3, f.GetPlmStrs(2)->PosInSent);
  // A variant line shares the positions of the word it belongs to, so it does not raise the word
  // count either: five lines, three words.
  EXPECT_EQ(3, f.GetPlmStrs(3)->PosInSent);
  EXPECT_EQ(2, f.GetPlmStrs(3)->PosInDoc);
  EXPECT_EQ(2, f.GetPlmStrs(4)->PosInSent);
  EXPECT_EQ(3, f.WordsCount());
}

TEST(PLMFileTest, SentenceStartMovesBackToOpeningQuote) {
  TPLMFile f(Lines({kHeader, Tok("а", 0, 1, "ЛЕ бб СТС1", "А", "СЗ"), Tok("SEP", 1, 1, "РЗД"),
                    Tok("«", 2, 1, "ЗПР"), Tok("б", 3, 1, "ЛЕ бб СТС2", "Б", "СЗ"),
                    Tok("»", 4, 1, "ЗПР")}),
             5);
  // The mark stands on record 4, but the opening quote right before it becomes the start. Sentence
  // 2 therefore begins at 3 and sentence 1 ends at 2.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 3}), f.SentBegInd());
  EXPECT_EQ((std::vector<int32_t>{0, 2, 5}), f.SentEndInd());
  EXPECT_TRUE(f.GetPropIsSts(3));
  EXPECT_FALSE(f.GetPropIsSts(4));
  // The quote keeps the previous ordinal; the end of sentence 1 allows for it.
  EXPECT_EQ(1, f.GetPlmStrs(3)->Sentence);
  EXPECT_EQ(2, f.GetPlmStrs(4)->Sentence);
}

TEST(PLMFileTest, QuotedSpanShortAndCitation) {
  // Builds the same text each time, so that the option is the only difference between the two
  // runs.
  auto make = [](int32_t option) {
    return TPLMFile(
        Lines({kHeader, Tok("он", 0, 2, "ЛЕ бб", "ОН", "МС"), Tok("SEP", 2, 1, "РЗД"),
               Tok("«", 3, 1, "ЗПР"), Tok("а", 4, 1, "ЛЕ бб", "А", "СЗ"), Tok("SEP", 5, 1, "РЗД"),
               Tok("б", 6, 1, "ЛЕ бб", "Б", "СЗ"), Tok("SEP", 7, 1, "РЗД"),
               Tok("в", 8, 1, "ЛЕ бб", "В", "СЗ"), Tok("»", 9, 1, "ЗПР"), Tok("SEP", 10, 1, "РЗД"),
               Tok("дом", 11, 3, "ЛЕ бб", "ДОМ", "СЕ")}),
        option);
  };
  // The quoted part has three words, in five records with the separators. With option 5 it counts
  // as short and is only marked as quoted; with option 2 it is also a citation.
  struct Case {
    int32_t option;
    bool citate;
  };
  for (const Case c : {Case{5, false}, Case{2, true}}) {
    SCOPED_TRACE(c.option);
    TPLMFile f = make(c.option);
    for (int32_t i = 0; i < f.Count(); ++i) {
      SCOPED_TRACE(i);
      // The quote marks themselves, records 3 and 9, lie outside the marked area.
      const bool inside = i >= 4 && i <= 8;
      EXPECT_EQ(inside, f.GetPropInParentheses(i));
      EXPECT_EQ(inside && c.citate, f.GetPropInParenthesesCitate(i));
    }
  }
}

TEST(PLMFileTest, UnclosedQuoteMarksNothing) {
  TPLMFile f(Lines({kHeader, Tok("SEP", 0, 1, "РЗД"), Tok("«", 1, 1, "ЗПР"),
                    Tok("а", 2, 1, "ЛЕ бб", "А", "СЗ")}),
             5);
  // Without a closing quote the area has no end, so the word after the opening one must stay
  // unmarked.
  for (int32_t i = 0; i < f.Count(); ++i) EXPECT_FALSE(f.GetPropInParentheses(i));
}

TEST(PLMFileTest, NextAndPrevSkipVariantLines) {
  TStringList sl = LoadFixture("header_doc.plm");
  TPLMFile f(sl, 5);
  EXPECT_EQ(18, f.Next(16, 1));  // 17 is the second reading of "принят"
  // Records 21 to 23 are further readings of the hyphenated word at 20.
  EXPECT_EQ(24, f.Next(20, 1));
  // A step past the end gives Count, and one before the start gives -1.
  EXPECT_EQ(f.Count(), f.Next(44, 5));
  // A count of 0 goes to the very next line, even if it is a variant.
  EXPECT_EQ(17, f.Next(16, 0));
  EXPECT_EQ(16, f.Prev(18, 1));
  EXPECT_EQ(-1, f.Prev(0, 1));
  EXPECT_EQ(-1, f.Prev(1, 1));  // record 0 is the header, itself a variant line
  // The index leaves out variant lines. The fixture has five of them: 0, 17 and 21 to 23.
  f.CreatePosIndex();
  EXPECT_EQ(f.Count() - 5, f.GetCountByPos());
  // Positions count from 0. Records 1 to 16 take positions 0 to 15, record 17 is a variant, so
  // position 16 is record 18.
  EXPECT_EQ(f.GetPlmStrs(18), f.GetItemByPos(16));
}

TEST(PLMFileTest, FixtureDocumentModel) {
  TStringList sl = LoadFixture("header_doc.plm");
  TPLMFile f(sl, 5);
  ASSERT_EQ(46, f.Count());
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4}), f.SentNum());
  EXPECT_EQ((std::vector<int32_t>{0, 4, 12, 20, 44}), f.SentBegInd());
  EXPECT_EQ((std::vector<int32_t>{3, 11, 19, 43, 45}), f.SentEndInd());
  EXPECT_EQ(4, f.MaxSentNum());
  EXPECT_EQ(15, f.WordsCount());
  EXPECT_EQ(15, f.GetFormCount());

  struct Want {
    int32_t index;
    int16_t pos_in_sent;
    int32_t pos_in_doc;
    int16_t lem_count;
    int32_t paragraph;
    int32_t sentence;
  };
  // A record that is not a word has positions -1. LemCountVar holds the number of readings on the
  // main line, such as 2 for record 16 and 4 for record 20, and -1 on the variant lines. Record 36
  // lies in the hidden area: it has lost its paragraph and sentence but still counts as a word of
  // the document.
  const Want wants[] = {
      {2, 1, 1, 1, 0, 0},      {4, 2, 2, 1, 1, 1},    {6, 3, 3, 1, 1, 1},    {12, 2, 5, 1, 2, 2},
      {16, 4, 7, 2, 2, 2},     {17, 4, 7, -1, 2, 2},  {18, -1, -1, 0, 2, 2}, {20, 2, 8, 4, 2, 3},
      {22, -1, -1, -1, 2, 3},  {23, 2, 8, -1, 2, 3},  {35, -1, -1, 0, 2, 3}, {36, 6, 12, 1, -1, -1},
      {40, -1, -1, 0, -1, -1}, {43, -1, -1, 0, 2, 3}, {44, 2, 15, 1, 2, 4},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.index);
    const TPLMStr* r = f.GetPlmStrs(w.index);
    EXPECT_EQ(w.pos_in_sent, r->PosInSent);
    EXPECT_EQ(w.pos_in_doc, r->PosInDoc);
    EXPECT_EQ(w.lem_count, r->LemCountVar);
    EXPECT_EQ(w.paragraph, r->Paragraph);
    EXPECT_EQ(w.sentence, r->Sentence);
  }
  for (int32_t i = 0; i < f.Count(); ++i) {
    SCOPED_TRACE(i);
    // Hidden records run from 35 to 42. The quoted area is 29 to 31, between the quotes at 28 and
    // 32.
    EXPECT_EQ(i >= 35 && i <= 42, f.GetPropIsHidden(i));
    EXPECT_EQ(i >= 29 && i <= 31, f.GetPropInParentheses(i));
  }
  EXPECT_TRUE(f.GetPropIsQuot(28));
  EXPECT_TRUE(f.GetPropIsQuot(32));
  EXPECT_TRUE(f.GetPropIsBFirst(20));
  EXPECT_TRUE(f.GetPropIsBFull(2));
  EXPECT_FALSE(f.GetPropIsLemma(17));
  EXPECT_TRUE(f.GetPropIsKpr(18));
  EXPECT_EQ(Cp("ГКПК"), f.GetSumCodeMorphInf(16));
  EXPECT_EQ("", f.GetSumCodeMorphInf(18));
  EXPECT_EQ(12, f.GetSentBegIndex(16));
  // Sentence 0 starts at record 0 in SentBegInd, but this lookup passes over the header line and
  // gives 1.
  EXPECT_EQ(1, f.GetSentBegIndex(2));
  EXPECT_EQ(19, f.GetSentEndIndex(14));
}

TEST(PLMFileTest, TextOfRangesAndSentences) {
  TStringList sl = LoadFixture("header_doc.plm");
  TPLMFile f(sl, 5);
  // An end past the last record is cut back to it, while the negative start used further down
  // gives an empty text.
  EXPECT_EQ(Cp("<TITLE>Новый закон</TITLE> Новый закон принят. Кто-то сказал: «Это хорошо». "
               "<NOIND>скрыто</NOIND> Конец."),
            f.GetSentText(0, f.Count() + 5));
  EXPECT_EQ(Cp("Новый закон принят. "), f.GetSentText(2, true));
  EXPECT_EQ(Cp("Конец."), f.GetSentText(4, false));
  // A word gives one lemma even if it has several readings: "принят" at 16 and 17 appears once.
  EXPECT_EQ(Cp("НОВЫЙ ЗАКОН ПРИНЯТЬ "), f.GetSentTextLem(12, 19));
  EXPECT_EQ("", f.GetSentText(-3, 0));

  const std::string path = testing::TempDir() + "/plm_text.txt";
  f.SaveTextToFile(path);
  TMemoryStream ms;
  ms.LoadFromFile(path);
  // The saved file is the full text with one line break added.
  EXPECT_EQ(f.GetSentText(0, f.Count() - 1) + "\n", ms.Data());
  std::filesystem::remove(path);
}

TEST(PLMFileTest, SeparatorsQuotEntityAndClearedEnd) {
  // The offsets follow the source text: the quote begins at 4 and the next token at 10, because
  // the entity takes six bytes there.
  TPLMFile f(Lines({kHeader, Tok("а", 0, 1, "ЛЕ бб СТС1", "А", "СЗ"), Tok("SEP", 1, 3, "РЗД"),
                    "\"" + std::string(31, ' ') + "1 4 6 " + Cp("ЗПР"),
                    Tok("SEP", 10, 1, "РЗД КСТ"), Tok("SEP", 11, 1, "РЗД ПРБ"),
                    Tok("<CIR_HDR>", 12, 9, "ЗПР"), Tok("б", 21, 1, "ЛЕ бб", "Б", "СЗ"),
                    Tok("</CIR_HDR>", 22, 10, "ЗПР"), Tok("SEP", 32, 1, "РЗД")}),
             5);
  // A separator yields one space whatever its length; a quote that stood as
  // an entity (6 source bytes) is written back as the entity.
  EXPECT_EQ(Cp("а &quot;  "), f.GetSentText(1, 5));
  // Tags of the header marker are removed and the result trimmed.
  EXPECT_EQ(Cp("б"), f.GetSentText(5, 9));
  // Lemma text holds no tags, so nothing is trimmed.
  EXPECT_EQ(Cp(" Б "), f.GetSentTextLem(5, 9));
  TPLMFile g(Lines({kHeader, Tok("а", 0, 1, "ЛЕ бб СТС1", "А", "СЗ"), Tok("SEP", 1, 3, "РЗД"),
                    Tok("б", 4, 1, "ЛЕ бб", "Б", "СЗ"), Tok("SEP", 10, 1, "РЗД КСТ"),
                    Tok("SEP", 11, 1, "РЗД ПРБ")}),
             5);
  // The flag removes the closing separators that carry КСТ or ПРБ. A plain separator at the end
  // stays, as "принят. " in the test above shows.
  EXPECT_EQ(Cp("а б  "), g.GetSentText(1, false));
  EXPECT_EQ(Cp("а б"), g.GetSentText(1, true));
}

TEST(PLMFileTest, HyphenatedWordParts) {
  TStringList sl = LoadFixture("header_doc.plm");
  TPLMFile f(sl, 5);
  // Counts hyphens: one in "кто-то", none in a simple word.
  EXPECT_EQ(1, f.GetDefCount(20));
  EXPECT_EQ(0, f.GetDefCount(16));
  struct Case {
    int32_t lem_num;
    bool form;
    std::vector<std::string> want;
    int32_t index_of_lem;
  };
  // Asking for the word form as well adds one entry, so part 2 gives three strings with it and two
  // without.
  const Case cases[] = {
      {1, true, {Cp("КТО"), Cp("КТО"), Cp("КТО")}, 21},
      {2, true, {Cp("ТО"), Cp("ТО"), Cp("ТО")}, 23},
      {2, false, {Cp("ТО"), Cp("ТО")}, 23},
      {3, false, {Cp("ТО")}, 20},  // no third part: the last piece of the whole word only
  };
  // Keeps the raw pointers longer than the list they came in. They are looked at after the loop,
  // when each res is gone, so the text has to belong to f.
  std::vector<const char*> all;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lem_num);
    TPCharList res(1);
    // A value the method would not return, so an index left unset would show.
    int32_t idx = -5;
    EXPECT_FALSE(f.GetDefLemmaByNum(20, c.lem_num, c.form, res, idx));
    std::vector<std::string> got;
    for (int32_t i = 0; i < res.Count(); ++i) {
      got.emplace_back(res[i]);
      all.push_back(res[i]);
    }
    EXPECT_EQ(c.want, got);
    EXPECT_EQ(c.index_of_lem, idx);
  }
  // Handed-out pointers stay valid while the object lives.
  EXPECT_STREQ(Cp("КТО").c_str(), all[0]);
}

TEST(PLMFileTest, LemmaFrequencies) {
  TStringList sl = LoadFixture("header_doc.plm");
  TPLMFile f(sl, 5);
  TStringList res;
  // Both lists get an entry before the call, as they run in parallel. New lemmas must be added
  // after it, with their counts at the same index.
  res.Add("kept");
  TIntegerList freq;
  freq.Add(7);
  f.GetLemFreqInfo(res, freq);
  // The new part is sorted by CP1251 byte, which puts Latin before Cyrillic. Both readings of
  // "принят" are counted, so are the parts of the hyphenated word and the word in the hidden area.
  const std::vector<std::pair<std::string, int32_t>> want = {
      {"kept", 7},         {"NOIND", 1},       {"TITLE", 2},       {Cp("ЗАКОН"), 2},
      {Cp("КОНЕЦ"), 1},    {Cp("КТО"), 1},     {Cp("КТО-ТО"), 1},  {Cp("НОВЫЙ"), 2},
      {Cp("ПРИНЯТЫЙ"), 1}, {Cp("ПРИНЯТЬ"), 1}, {Cp("СКАЗАТЬ"), 1}, {Cp("СКРЫТЫЙ"), 1},
      {Cp("ТО"), 1},       {Cp("ХОРОШО"), 1},  {Cp("ЭТО"), 1},
  };
  ASSERT_EQ(static_cast<int>(want.size()), res.Count());
  ASSERT_EQ(static_cast<int32_t>(want.size()), freq.Count());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(want[i].first, res[static_cast<int>(i)]);
    EXPECT_EQ(want[i].second, freq[static_cast<int32_t>(i)]);
  }
}

TEST(PLMFileTest, HeaderSentence) {
  TStringList sl = LoadFixture("header_doc.plm");
  TPLMFile f(sl, 5);
  int32_t beg = 0, end = 0;
  // The tag is found in spite of its small letters. Sentence 1 holds the header and sentence 2
  // repeats its words, so 2 is returned.
  EXPECT_EQ(2, f.FindSentenceAsHeader("title", 2, 0.5, beg, end));
  EXPECT_EQ(1, beg);
  EXPECT_EQ(1, end);
  // Without a closing tag nothing is found and the begin stays -1.
  EXPECT_EQ(-1, f.FindSentenceAsHeader("NOIND2", 2, 0.5, beg, end));
  EXPECT_EQ(-1, beg);
  EXPECT_EQ(-1, f.FindSentenceAsHeader("", 2, 0.5, beg, end));

  // A header whose words differ from the next sentence's is not repeated.
  TStringList changed = sl;
  changed.Put(12, Tok("Старый", 27, 6, "ЛЕ Бб СТС2 АБЗ2", "СТАРЫЙ", "ПЕ"));
  TPLMFile g(changed, 5);
  // ЗАКОН is the one lemma in common among НОВЫЙ, ЗАКОН, СТАРЫЙ and ПРИНЯТЬ. That makes 0.25,
  // which is under 0.5 here and over the 0.2 used below.
  EXPECT_EQ(-1, g.FindSentenceAsHeader("TITLE", 2, 0.5, beg, end));
  EXPECT_EQ(1, end);
  // ... unless the shared share of lemmas beats the coefficient: 1 of 4.
  EXPECT_EQ(2, g.FindSentenceAsHeader("TITLE", 2, 0.2, beg, end));
}

TEST(PLMFileTest, ListComparisons) {
  auto sorted = [](std::initializer_list<const char*> items) {
    TStringList sl;
    sl.SetSorted(true);
    for (auto s : items) sl.Add(s);
    return sl;
  };
  EXPECT_DOUBLE_EQ(0.0, TPLMFile::CompareLem(sorted({}), sorted({})));
  // Shared lemmas divided by all different ones: B out of A, B and C. Two empty lists give 0 and
  // not a division by zero.
  EXPECT_DOUBLE_EQ(1.0 / 3.0, TPLMFile::CompareLem(sorted({"A", "B"}), sorted({"B", "C"})));
  // 0 means equal, 1 lists of different length, and 2 the same length with different strings.
  // Letter case matters.
  EXPECT_EQ(0, TPLMFile::Compare2SL(sorted({"a", "b"}), sorted({"a", "b"})));
  EXPECT_EQ(1, TPLMFile::Compare2SL(sorted({"a"}), sorted({"a", "b"})));
  EXPECT_EQ(2, TPLMFile::Compare2SL(sorted({"a", "b"}), sorted({"a", "B"})));
}

TEST(PLMFileTest, SentencePronounsAndLetterCase) {
  EXPECT_EQ(1, TPLMFile::HaveSentWM(Cp("СЕчм")));
  EXPECT_EQ(0, TPLMFile::HaveSentWM(Cp("СЕмч")));
  EXPECT_EQ(0, TPLMFile::HaveSentWM(Cp("СЕч")));  // odd last character not examined
  TStringList upper;
  upper.SetSorted(true);
  upper.Add(Cp("НАТО"));
  // A lemma found in the list is returned in capitals even though the flags ask for small letters.
  EXPECT_EQ(Cp("НАТО"), TPLMFile::SetLemBB(Cp("нато"), 0, &upper));
  EXPECT_EQ(Cp("МАМА"), TPLMFile::SetLemBB(Cp("мама"), BBBB, nullptr));
  EXPECT_EQ(Cp("Мама"), TPLMFile::SetLemBB(Cp("МАМА"), BBBS, nullptr));
  EXPECT_EQ(Cp("мама"), TPLMFile::SetLemBB(Cp("МАМА"), 0, nullptr));
  EXPECT_EQ("", TPLMFile::StringList2String(upper));

  TPLMFile f(
      Lines({kHeader, Tok("он", 0, 2, "ЛЕ бб СТС1", "ОН", "МСчм"), Tok("SEP", 2, 1, "РЗД"),
             Tok("дом", 3, 3, "ЛЕ бб", "ДОМ", "СЕ"), Tok("дом", 7, 3, "ЛЕ бб СТС2", "ДОМ", "СЕ"),
             Tok("SEP", 10, 1, "РЗД"), Tok("там", 11, 3, "ЛЕ бб", "ТАМ", "НР")}),
      5);
  auto values = [](const TIntegerList& l) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l[i]);
    return v;
  };
  TIntegerList res;
  // The call appends one value per sentence and leaves older entries alone, hence the 9 in front
  // and the Clear before the second call.
  res.Add(9);
  f.GetListSentHaveMest(res, 2, nullptr);
  // Sentences 0, 1 and 2 in turn: only the pronoun code of "он" counts. With the list given below,
  // ТАМ also marks sentence 2.
  EXPECT_EQ((std::vector<int32_t>{9, 0, 1, 0}), values(res));
  TStringList mest;
  mest.SetSorted(true);
  mest.Add(Cp("ТАМ"));
  res.Clear();
  f.GetListSentHaveMest(res, 3, &mest);
  EXPECT_EQ((std::vector<int32_t>{0, 1, 1}), values(res));
}

TEST(PLMFileTest, SplitNoIndTagsHideTheArea) {
  TPLMFile f(Lines({kHeader, Tok("<NOIND>", 0, 7, "ЗПР"), Tok("а", 7, 1, "ЛЕ бб", "А", "СЗ"),
                    Tok("</NOIND>", 8, 8, "ЗПР"), Tok("б", 16, 1, "ЛЕ бб", "Б", "СЗ"),
                    Tok("<", 17, 1, "ЗПР"), Tok("NOMORPH", 18, 7, "ИЛЕ ББ", "NOMORPH", "NN"),
                    Tok(">", 25, 1, "ЗПР"), Tok("в", 26, 1, "ЛЕ бб", "В", "СЗ"),
                    Tok("</NOMORPH>", 27, 10, "ЗПР"), Tok("г", 37, 1, "ЛЕ бб", "Г", "СЗ")}),
             5);
  // One entry per record. The opening tag may come as a single token or split into "<", the name
  // and ">"; both forms hide the area, tags included.
  const bool hidden[] = {false, true, true, true, false, true, true, true, true, true, false};
  for (int32_t i = 0; i < f.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hidden[i], f.GetPropIsHidden(i));
  }
  // A hidden word belongs to no sentence; the first word after the closing tag is back in sentence
  // 0.
  EXPECT_EQ(-1, f.GetPlmStrs(2)->Sentence);
  EXPECT_EQ(0, f.GetPlmStrs(4)->Sentence);
}

}  // namespace
}  // namespace core
