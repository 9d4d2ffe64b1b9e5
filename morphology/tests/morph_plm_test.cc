/*
 * Pins down the byte-exact text that plmWriter produces and that loadDocumentFromStream reads
 * back. A fixture loads a small dictionary and builds a document by hand. One test compares that
 * document's PLM text and sentence table with two golden strings, and the read-back test parses
 * the golden PLM text and writes it out again, so the same string guards both directions. The
 * remaining tests probe single limits: padding, very long fields, sentence boundaries and
 * truncated lines. Golden strings and tokens hold cp1251 bytes, so sizes and columns count one
 * byte per Cyrillic letter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "core/cp1251.h"
#include "morphology/cp1251_ctype.h"
#include "morphology/morph.h"
#include "morphology/tests/dictionary_fixture.h"

namespace morphology {
namespace {

using core::Cp;
using core::testing::TempDir;
using testing::Reading;

std::string Sp(size_t n) { return std::string(n, ' '); }

// Builds one compound from UTF-8 text. Only kinds from kKindRuWord upwards get a source spelling
// here; for the others source stays empty and the writer falls back to text. A test that needs a
// source on another kind sets it by hand.
SCompound Token(const std::string& utf8, int32_t kind, uint32_t offset, uint32_t sourceLength,
                uint32_t caseCode = kCaseLower) {
  SCompound t;
  t.text = Cp(utf8);
  if (kind >= kKindRuWord) t.source = t.text;
  t.kind = kind;
  t.offset = offset;
  t.sourceLength = sourceLength;
  t.textLength = static_cast<uint32_t>(t.text.size());
  t.caseCode = caseCode;
  return t;
}

// Gives each test a fresh engine over the small dictionary. The files must be written before
// loadVocs reads them, and stderr is captured around the load so that its messages stay out of the
// test log.
class MorphPlmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteSmallDictionary(dir_);
    ::testing::internal::CaptureStderr();
    morph_.vocabularyManager.loadVocs(dir_.path());
    ::testing::internal::GetCapturedStderr();
  }

  // "Кошки бабушка." then a paragraph "1999 жужа кто-то".
  std::vector<SCompound> Document() {
    // Holds ten real tokens and four sentence markers. The markers get no PLM line; they only
    // delimit rows of the sentence table. Changing a token here means changing both golden strings
    // and the indexes in the read-back test.
    std::vector<SCompound> doc;
    doc.push_back(Token("", kKindSentenceBegin, 0, 0));
    SCompound cats = Token("Кошки", kKindRuWord, 0, 5, kCaseCapital);
    cats.sentence = 1;
    cats.paragraph = 1;
    // Arguments are the grammar code index, the tail index, a value left at 0, and the number of
    // letters to cut. For Reading(3, 1, 0, 1) one letter comes off КОШКИ and tail 1 adds А, giving
    // КОШКА with code гб.
    cats.readings = {Reading(3, 1, 0, 1), Reading(4, 1, 0, 1), Reading(2, 1, 0, 1, 'n', '=')};
    doc.push_back(cats);
    doc.push_back(Token(" ", kKindSeparator, 5, 1));
    SCompound granny = Token("бабушка", kKindRuWord, 6, 7);
    granny.readings = {Reading(2, 1, 0, 1)};
    granny.guessed = true;
    doc.push_back(granny);
    SCompound dot = Token(".", kKindPunct, 13, 1);
    dot.sentenceEnd = true;
    doc.push_back(dot);
    doc.push_back(Token("", kKindSentenceEnd, 14, 0));
    SCompound lines = Token("\n\n", kKindSeparator, 14, 2);
    // The paragraph number sits on the separator here, so АБЗ2 appears on the РЗД line and not on
    // the first word after it.
    lines.paragraph = 2;
    doc.push_back(lines);
    doc.push_back(Token("", kKindSentenceBegin, 16, 0));
    SCompound year = Token("1999", kKindNumber, 16, 4);
    year.source = year.text;
    year.sentence = 2;
    doc.push_back(year);
    doc.push_back(Token(" ", kKindSeparator, 20, 1));
    doc.push_back(Token("жужа", kKindRuWord, 21, 4));
    doc.push_back(Token(" ", kKindSeparator, 25, 1));
    SCompound someone = Token("кто-то", kKindRuWord, 26, 6);
    someone.parts.push_back(Token("кто", kKindRuWord, 26, 3));
    someone.parts.push_back(Token("-", kKindPunct, 29, 1));
    SLemma to = Token("то", kKindRuWord, 30, 2);
    // A set normalForm replaces the lemma worked out from cut and tail, hence ТОТ and not ТО in
    // the golden text.
    to.normalForm = Cp("ТОТ");
    to.readings = {Reading(0, 0, 0, 0)};
    someone.parts.push_back(to);
    doc.push_back(someone);
    doc.push_back(Token("", kKindSentenceEnd, 32, 0));
    return doc;
  }

  // The first line is not part of what saveDocumentToStream writes, so it has to be put in front
  // here.
  std::string Plm(const std::vector<SCompound>& doc) {
    std::ostringstream os;
    os << CPlmWriter::FirstLine();
    morph_.plmWriter.saveDocumentToStream(os, doc);
    return os.str();
  }

  TempDir dir_;
  CMorph morph_;
};

// Separators are written as the single byte 0x81, which UTF-8 source
// cannot carry through Cp().
const std::string kSep = "\x81";

// The text is padded to 32 columns, then come its length, offset, source length, kind and marks,
// and the lemma is padded to 30. Further readings and parts are indented by two spaces that do not
// count towards the padding, so "  Кошки" is still followed by 27 spaces. A separator is always
// one byte long in the text, while its source length is kept: the two line feeds give "1 14 2".
const std::string kGoldenPlm =
    Cp(Sp(32) + "0 -1 0 НЧТ\n" + "Кошки" + Sp(27) + "5 0 5 ЛЕ Бб СТС1 АБЗ1  - КОШКА" + Sp(25) +
       "гб\n" + "  Кошки" + Sp(27) + "5 0 5 ЛЕ Бб СТС1 АБЗ1  - КОШКА" + Sp(25) + "гв\n" +
       "  Кошки" + Sp(27) + "5 0 5 ЛЕ Бб СТС1 АБЗ1  n = КОШКА" + Sp(25) + "га\n" + "") +
    kSep +
    Cp(Sp(31) + "1 5 1 РЗД\n" + "бабушка" + Sp(25) + "7 6 7 ЛЕ бб  - БАБУШКА" + Sp(23) + "га\n" +
       "  бабушка" + Sp(25) + "7 6 7 ЛЕ бб  - БАБУШКА" + Sp(23) + "??\n" + "." + Sp(31) +
       "1 13 1 ЗПР КПР\n" + "") +
    kSep +
    Cp(Sp(31) + "1 14 2 РЗД АБЗ2\n" + "1999" + Sp(28) + "4 16 4 ЦК СТС2  - 1999   ??\n" + "") +
    kSep +
    Cp(Sp(31) + "1 20 1 РЗД\n" + "жужа" + Sp(28) + "4 21 4 ЛЕ бб  - ЖУЖА" + Sp(26) + "??\n") +
    kSep +
    Cp(Sp(31) + "1 25 1 РЗД\n" + "кто-то" + Sp(26) + "6 26 6 ЛЕ бб  - КТО-ТО" + Sp(24) + "??\n" +
       "  кто" + Sp(29) + "3 26 3 ЛЕ бб  - КТО" + Sp(27) + "??\n" + "  -" + Sp(31) +
       "1 29 1 ЗПР\n" + "  то" + Sp(30) + "2 30 2 ЛЕ бб  - ТОТ" + Sp(27) + "аа\n");

// The second column is the offset of the last token plus one, whatever that token's length: кто-то
// starts at 26, so the row says 27. The third column is the byte length of the sentence text, 16
// for the second row.
const std::string kGoldenSts =
    Cp("0       14      14     1      1      0  Кошки бабушка.\n"
       "16      27      16     2      2      0  1999 жужа кто-то\n");

TEST_F(MorphPlmTest, GoldenPlmAndSentenceTable) {
  // 32 spaces, the ten characters of "0 -1 0 НЧТ" and the line feed.
  ASSERT_EQ(43u, CPlmWriter::FirstLine().size());
  std::vector<SCompound> doc = Document();
  EXPECT_EQ(kGoldenPlm, Plm(doc));
  std::ostringstream sts;
  morph_.plmWriter.saveStsToStream(sts, doc);
  EXPECT_EQ(kGoldenSts, sts.str());
}

// The text column is 32 wide but always leaves at least one space, so 30 characters get two spaces
// and anything from 31 up gets one.
TEST_F(MorphPlmTest, TokenTextPadding) {
  struct Case {
    size_t length, spaces;
  } cases[] = {{1, 31}, {30, 2}, {31, 1}, {32, 1}, {40, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    SLemma t = Token(std::string(c.length, 'x'), kKindPunct, 7, 1);
    std::ostringstream os;
    os << t;
    EXPECT_EQ(
        std::string(c.length, 'x') + Sp(c.spaces) + std::to_string(c.length) + " 7 1 " + Cp("ЗПР"),
        os.str());
  }
}

// The writer makes room for a token's lines at once from an upper bound of
// their length: long texts, lemmas, grammar codes and descriptors, numbers of
// every width and all the marks together must still come out whole, as the
// plain field-by-field form below writes them.
TEST_F(MorphPlmTest, LongFieldsAndWideNumbersAreWrittenWhole) {
  const CVocabularyManager& vocs = morph_.vocabularyManager;
  // Builds the columns that every kind of line shares. The order of the marks is fixed: case,
  // sentence number, sentence end, paragraph number, descriptors. A number of 0 means no mark, and
  // an empty descriptor still contributes its space.
  auto columns = [](const SLemma& t) {
    const std::string text = t.kind == kKindSeparator ? kSep : t.source.empty() ? t.text : t.source;
    std::string line = text + Sp(text.size() < 31 ? 32 - text.size() : 1);
    line += std::to_string(text.size()) + " " + std::to_string(t.offset) + " " +
            std::to_string(t.sourceLength) + " " + KindName(t.kind);
    // Besides limiting the case mark to words, the test against kCaseNone keeps the index inside
    // WordCaseText.
    if ((t.kind == kKindRuWord || t.kind == kKindEngWord) && t.caseCode < kCaseNone)
      line += std::string(" ") + WordCaseText[t.caseCode];
    if (t.sentence != 0) line += Cp(" СТС") + std::to_string(t.sentence);
    if (t.sentenceEnd) line += Cp(" КПР");
    if (t.paragraph != 0) line += Cp(" АБЗ") + std::to_string(t.paragraph);
    for (const std::string& d : t.descriptors) line += " " + d;
    return line;
  };
  // Lemma column of 30 with at least one space: 28 letters get two spaces, 29 or more get one.
  auto padded = [](const std::string& field) {
    return field + Sp(field.size() < 29 ? 30 - field.size() : 1);
  };
  auto expected = [&](const SLemma& t, bool part) {
    const std::string indent = part ? "  " : "";
    if (t.kind == kKindPunct || t.kind == kKindSeparator) return indent + columns(t) + "\n";
    if (t.kind != kKindRuWord) return indent + columns(t) + "  - " + t.text + "   ??\n";
    std::string form = t.text;
    ToUpperCase(form);
    std::string out;
    for (size_t i = 0; i < t.readings.size(); ++i) {
      const SMorphInfo& mi = t.readings[i];
      out += (part || i > 0 ? "  " : "") + columns(t) + "  ";
      if (mi.classLetter != 0) out += std::string(1, mi.classLetter) + " ";
      // A cut longer than the word removes nothing. For the reading with a cut of 200, КОШКИ has
      // only 5 letters, so the whole form stays and tail 3 is added to it.
      const std::string lemma =
          !t.normalForm.empty()
              ? t.normalForm
              : form.substr(0,
                            mi.cutLength > form.size() ? form.size() : form.size() - mi.cutLength) +
                    vocs.getRuTailDecode(mi.tail);
      out += std::string(1, mi.mark) + " " + padded(lemma) + vocs.getRuDeftongDecode(mi.deftong) +
             "\n";
    }
    if (t.readings.empty() || t.guessed) {
      out +=
          (part || !t.readings.empty() ? "  " : "") + columns(t) + "  - " + padded(form) + "??\n";
    }
    return out;
  };

  const std::string longWord(5000, '\xE0');  // "ааа..."
  std::vector<SCompound> tokens;
  // UINT32_MAX has ten digits, the widest value these fields can hold, and this token also carries
  // every mark at once.
  SCompound wide = Token("кошки", kKindRuWord, UINT32_MAX, UINT32_MAX, kCaseCapital);
  wide.sentence = UINT32_MAX;
  wide.paragraph = UINT32_MAX;
  wide.sentenceEnd = true;
  wide.descriptors = {Cp("ИМ?"), std::string(300, 'D'), Cp("ДЕ1&2"), ""};
  wide.readings = {Reading(3, 1, 0, 1), Reading(4, 3, 0, 200, 'n', '='),
                   Reading(2, 2, 0, 0, 'g', '+')};
  wide.guessed = true;
  tokens.push_back(wide);
  SCompound huge = Token("", kKindRuWord, 123456789, 5000, kCaseUpper);
  // The bytes are already cp1251, so they are assigned directly and do not go through the
  // conversion in Token.
  huge.text = huge.source = longWord;
  huge.textLength = 5000;
  huge.readings = {Reading(0, 0, 0, 0), Reading(1, 1, 0, 3)};
  tokens.push_back(huge);
  SCompound named = Token("то", kKindRuWord, 7, 2);
  named.normalForm = std::string(100, '\xD2');  // a long normal form
  named.readings = {Reading(0, 0, 0, 0), Reading(2, 0, 0, 0, 'o')};
  tokens.push_back(named);
  SCompound none = Token("жужа", kKindRuWord, 0, 4, kCaseNone);
  tokens.push_back(none);
  SCompound exact = Token(std::string(29, 'x'), kKindRuWord, 10, 29);  // a lemma of 29 and 30
  exact.readings = {Reading(0, 0, 0, 0), Reading(0, 1, 0, 0)};
  tokens.push_back(exact);
  SCompound number = Token("1234567890", kKindNumber, 4000000000u, 10);
  // The text column and its length come from source (13 characters with the blanks), while the
  // lemma column shows text (10 digits).
  number.source = "1 234 567 890";
  number.descriptors.assign(50, Cp("ПРБ"));
  tokens.push_back(number);
  // Two bytes of text, yet the line must show the single separator byte and a length of 1.
  SCompound tag = Token("\x81\x81", kKindSeparator, 99, 4000);
  tag.descriptors = {Cp("ОТК"), Cp("КСТ")};
  tag.paragraph = 12;
  tokens.push_back(tag);
  tokens.push_back(Token(longWord, kKindPunct, 1, 5000));

  for (size_t k = 0; k < tokens.size(); ++k) {
    for (bool part : {false, true}) {
      SCOPED_TRACE(std::to_string(k) + (part ? " as a part" : ""));
      // Existing contents show that AppendLemma adds to the string and does not replace it.
      std::string out = "before\n";
      morph_.plmWriter.AppendLemma(out, tokens[k], part);
      EXPECT_EQ("before\n" + expected(tokens[k], part), out);
    }
  }
}

TEST_F(MorphPlmTest, SentenceTableEdges) {
  struct Case {
    const char* name;
    std::vector<SCompound> doc;
    // A sentence with no tokens still gets a row, placed at its end marker: offset 9 gives 9 and
    // 10 with length 0. A begin marker with nothing after it gives none. Offsets fill a column of
    // eight, so two eight-digit numbers run together.
    std::string sts;
  } cases[] = {
      {"empty", {}, ""},
      {"begin then end",
       {Token("", kKindSentenceBegin, 3, 0), Token("", kKindSentenceEnd, 9, 0)},
       "9       10      0      0      1      0  \n"},
      {"begin last", {Token("a", kKindEngWord, 0, 1), Token("", kKindSentenceBegin, 1, 0)}, ""},
      {"eight-digit offsets touch",
       {Token("", kKindSentenceBegin, 0, 0), Token("a", kKindEngWord, 12345678, 1),
        Token("b", kKindEngWord, 23456789, 1)},
       "1234567823456790"
       "2      0      1      0  ab\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream sts;
    morph_.plmWriter.saveStsToStream(sts, c.doc);
    EXPECT_EQ(c.sts, sts.str());
  }
  // Paragraph marks on markers, words and blanks outside sentences, and a
  // sentence left open: the table written in steps that end after every
  // end marker (as a run writes it) is the table written at once.
  auto paragraph = [](SCompound t, uint32_t number) {
    t.paragraph = number;
    return t;
  };
  const std::vector<SCompound> docs[] = {
      {},
      {Token("", kKindSentenceEnd, 0, 0)},
      {paragraph(Token("a", kKindEngWord, 0, 1), 1), Token("", kKindSentenceBegin, 1, 0),
       Token("b", kKindEngWord, 2, 1), paragraph(Token("", kKindSentenceEnd, 3, 0), 2),
       Token(" ", kKindSeparator, 3, 1), paragraph(Token("", kKindSentenceBegin, 4, 0), 3),
       Token("c", kKindEngWord, 4, 1), Token(" ", kKindSeparator, 5, 1),
       Token("d", kKindEngWord, 6, 1), Token("", kKindSentenceEnd, 7, 0),
       Token("", kKindSentenceBegin, 8, 0), Token("", kKindSentenceEnd, 8, 0),
       paragraph(Token("", kKindSentenceBegin, 9, 0), 4), Token("e", kKindEngWord, 9, 1)},
      {Token("", kKindSentenceBegin, 0, 0), Token("a", kKindEngWord, 0, 1),
       Token("", kKindSentenceEnd, 1, 0), Token("", kKindSentenceBegin, 2, 0)},
  };
  // In the third document the word before the first begin marker gives no row; "b", "c d", the
  // empty sentence at 8 and the unclosed "e" make four. In the last one the trailing begin marker
  // adds nothing to the row of "a".
  const size_t lines[] = {0, 0, 4, 1};
  for (size_t d = 0; d < std::size(docs); ++d) {
    SCOPED_TRACE(d);
    const std::vector<SCompound>& doc = docs[d];
    std::string whole, steps;
    morph_.plmWriter.AppendSts(whole, doc);
    // One cursor has to be passed through all the steps of a document, since it carries the
    // position and numbering from one call to the next.
    CPlmWriter::StsCursor cursor;
    for (size_t i = 0; i < doc.size(); ++i) {
      if (doc[i].kind == kKindSentenceEnd) morph_.plmWriter.AppendSts(steps, doc, i + 1, cursor);
    }
    // Picks up what follows the last end marker, including a sentence that was never closed.
    morph_.plmWriter.AppendSts(steps, doc, doc.size(), cursor);
    EXPECT_EQ(whole, steps);
    EXPECT_EQ(lines[d], static_cast<size_t>(std::count(whole.begin(), whole.end(), '\n')));
  }
}

TEST_F(MorphPlmTest, ReadBackGivesTheSameText) {
  for (bool lastLineEnd : {true, false}) {
    SCOPED_TRACE(lastLineEnd);
    std::string plm = kGoldenPlm;
    // The last line must be read in full even without its line feed.
    if (!lastLineEnd) plm.pop_back();
    std::istringstream in(plm);
    std::vector<SCompound> doc;
    morph_.loadDocumentFromStream(in, doc);
    // The first line becomes a compound of its own, followed by the ten tokens; sentence markers
    // leave no trace in the text.
    ASSERT_EQ(11u, doc.size());
    EXPECT_EQ("", doc[0].text);
    // The "-1" of the first line, held in an unsigned field.
    EXPECT_EQ(0xFFFFFFFFu, doc[0].offset);
    EXPECT_EQ(std::vector<std::string>{Cp("НЧТ")}, doc[0].descriptors);

    const SCompound& cats = doc[1];
    EXPECT_EQ(Cp("Кошки"), cats.text);
    EXPECT_EQ("", cats.source);
    EXPECT_EQ(kKindRuWord, cats.kind);
    EXPECT_EQ(kCaseCapital, cats.caseCode);
    // Sentence and paragraph marks come back as plain descriptors and not as numbers. Writing them
    // again as descriptors gives the same text.
    EXPECT_EQ(0u, cats.sentence);
    EXPECT_EQ((std::vector<std::string>{Cp("СТС1"), Cp("АБЗ1")}), cats.descriptors);
    ASSERT_EQ(3u, cats.readings.size());
    EXPECT_EQ('n', cats.readings[2].classLetter);
    EXPECT_EQ('=', cats.readings[2].mark);
    EXPECT_EQ(Cp("га"), morph_.vocabularyManager.getRuDeftongDecode(cats.readings[2].deftong));
    EXPECT_EQ(2u, doc[3].readings.size());  // a guessed word's extra line
    EXPECT_EQ(kKindSeparator, doc[5].kind);
    EXPECT_EQ(2u, doc[5].sourceLength);
    EXPECT_EQ(kSep, doc[9].text);
    ASSERT_EQ(3u, doc[10].parts.size());
    EXPECT_EQ(Cp("то"), doc[10].parts[2].text);

    // Plm writes the first line itself, so the compound read from it must go or the line would
    // appear twice.
    doc.erase(doc.begin());
    EXPECT_EQ(kGoldenPlm, Plm(doc));
  }
}

// A blank line still makes a compound with empty text. Fields that are absent or unreadable keep
// their defaults, and the word gets one reading with the mark '-' although its line has none.
TEST_F(MorphPlmTest, LinesThatStopEarly) {
  std::istringstream in("   \nword 4 x\n");
  std::vector<SCompound> doc;
  morph_.loadDocumentFromStream(in, doc);
  ASSERT_EQ(2u, doc.size());
  EXPECT_EQ("", doc[0].text);
  EXPECT_EQ("word", doc[1].text);
  EXPECT_EQ(0u, doc[1].offset);  // "x" is not a number
  ASSERT_EQ(1u, doc[1].readings.size());
  EXPECT_EQ('-', doc[1].readings[0].mark);
}

}  // namespace
}  // namespace morphology
