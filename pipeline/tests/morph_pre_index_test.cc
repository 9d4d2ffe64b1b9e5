#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <set>

#include "core/cp1251.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "pipeline/gostrin.h"
#include "pipeline/pre_index_format.h"
#include "pipeline/tests/gostrin_fixture.h"
#include "pipeline/tests/plm_reader_check.h"

namespace pipeline {
namespace {

using core::Cp;

// One PLM main line: the token padded to 32 columns, the length, offset and
// source-length columns, the descriptors (UTF-8) and the lemma part.
std::string Line(const std::string& token, int offset, const std::string& descr,
                 const std::string& lemma = "") {
  std::string t = Cp(token);
  std::string s = t + std::string(t.size() < 32 ? 32 - t.size() : 1, ' ');
  s += std::to_string(t.size()) + " " + std::to_string(offset) + " " + std::to_string(t.size()) +
       " " + Cp(descr);
  if (!lemma.empty()) s += "  + " + Cp(lemma) + "                    NN";
  return s;
}
std::string Variant(const std::string& token, int offset, const std::string& descr,
                    const std::string& lemma) {
  return "  " + Line(token, offset, descr, lemma);
}
const std::string kHead = std::string(32, ' ') + "0 -1 0 " + Cp("НЧТ");

struct Writer {
  testing::GostrinHarness h;
  core::TStringList res, sres;
  core::TIntegerList beg, end;

  explicit Writer(std::initializer_list<std::string> settings = {"WithCalcRank=FALSE"}) {
    for (const std::string& s : settings) h.ini.Add(s);
    EXPECT_EQ(h.Start({testing::kNoMorph}), "");
  }
  std::string Run(std::vector<std::string> lines, const std::string& htm = "") {
    std::string plm = kHead + "\n";
    for (const std::string& l : lines) plm += l + "\n";
    return Write(plm, htm);
  }
  // The lines of one more document, checked to be the lines the text form
  // (the archive mode's) writes.
  std::string Write(const std::string& plm, const std::string& htm,
                    const TGostrin::TPartLemmas* parts = nullptr) {
    const int res_before = res.Count(), sres_before = sres.Count();
    h.g->HTMExtractLIIInfo(htm, beg, end);
    h.g->PLM2PreIndex("", plm, res, sres, 0, beg, end, htm, parts);
    core::TStringList new_res, new_sres;
    for (int i = res_before; i < res.Count(); ++i) new_res.Add(res[i]);
    for (int i = sres_before; i < sres.Count(); ++i) new_sres.Add(sres[i]);
    core::TIntegerList text_beg, text_end;
    h.g->HTMExtractLIIInfo(htm, text_beg, text_end);
    std::string res_text, sres_text;
    h.g->PLM2PreIndexText("", plm, res_text, sres_text, 0, text_beg, text_end, htm, parts);
    EXPECT_EQ(BuildPreIndexText(sres_text, res_text, core::TStringList()),
              BuildPreIndexText(new_sres, new_res));
    return BuildPreIndexText(sres, res);
  }
};

TEST(PreIndexFormat, EmptyDocumentIsTheFourMarkers) {
  Writer w;
  EXPECT_EQ(w.Run({}), "<shifts>\n</shifts>\n<index>\n</index>\n");
}

TEST(PreIndexFormat, FieldsCannotForgeLines) {
  EXPECT_EQ(PreIndexLine("", "LEM", std::string("A\tB\nC\rD\0E", 9), "", 99, 1, 1, 1),
            "\tLEM\tA B C D E\t\t99\t1|1|1");
  EXPECT_EQ(PreIndexLine("z\t", "T\nAG", "v", "-1", 10, 2, 3, 4), "z \tT AG\tv\t-1\t10\t2|3|4");
}

// Every byte at every place of fields of 1 to 24 bytes, beside bytes on
// both sides of the four that are blanked: only TAB, CR, LF and NUL become
// blanks, wherever they stand; and ids of every length to 80.
TEST(PreIndexFormat, OnlyLineBreakingBytesAreBlankedAtEveryPlace) {
  for (int b = 0; b < 256; ++b)
    for (size_t size = 1; size <= 24; ++size)
      for (size_t at = 0; at < size; ++at) {
        std::string value(size, '\x0E');
        for (size_t k = 0; k < size; ++k) value[k] = static_cast<char>(k % 2 ? 0xFF : 0x0E);
        value[at] = static_cast<char>(b);
        std::string expected = value;
        if (b == '\t' || b == '\r' || b == '\n' || b == 0) expected[at] = ' ';
        ASSERT_EQ(PreIndexKey("", "LEM", value), "\tLEM\t" + expected)
            << "byte " << b << " at " << at << " of " << size;
      }
  // Ids around the length laid out beside the numbers, and past it.
  for (size_t size = 0; size <= 80; ++size) {
    std::string id(size, '7'), safe = id;
    if (size > 0) id[size - 1] = '\t', safe[size - 1] = ' ';
    std::string text;
    AppendPreIndexLine(text, std::string_view("z\tt\tv"), id, -5, 1, 2, INT32_MIN);
    AppendPreIndexLine(text, "", "T", "v\n", id, 99, INT32_MAX, 1, 3);
    EXPECT_EQ(text, "z\tt\tv\t" + safe + "\t-5\t1|2|" + std::to_string(INT32_MIN) + "\n\tT\tv \t" +
                        safe + "\t99\t" + std::to_string(INT32_MAX) + "|1|3\n")
        << size;
    EXPECT_EQ(PreIndexLine("", "T", "v\n", id, 99, INT32_MAX, 1, 3) + "\n",
              text.substr(text.find('\n') + 1));
  }
}

// The appending forms write the lines the string forms give, with an LF,
// safe fields and extreme numbers included; the text form of the document
// puts the further index lines after the joined ones.
TEST(PreIndexFormat, AppendedLinesAndTextDocument) {
  std::string text;
  AppendPreIndexLine(text, "z\t", "T\nAG", "v", "-1", 10, INT32_MIN, 3, INT32_MAX);
  AppendPreIndexLine(text, "\tLEM\tX", "i\rd", 5, 1, 1, -7);
  EXPECT_EQ(text, PreIndexLine("z\t", "T\nAG", "v", "-1", 10, INT32_MIN, 3, INT32_MAX) + "\n" +
                      PreIndexLine("\tLEM\tX", "i\rd", 5, 1, 1, -7) + "\n");
  std::string shifts;
  AppendShiftLine(shifts, INT32_MIN, INT32_MAX);
  AppendShiftLine(shifts, 2, 17);
  EXPECT_EQ(shifts, ShiftLine(INT32_MIN, INT32_MAX) + "\n2\t17\n");

  core::TStringList shift_list, index_list, more;
  shift_list.SetText(shifts);
  index_list.SetText(text);
  more.Add("\tRUBR\t12\t\t99\t1|1|1");
  index_list.Add(more[0]);
  EXPECT_EQ(BuildPreIndexText(shifts, text, more), BuildPreIndexText(shift_list, index_list));
}

// Numbers in every field are written as std::to_chars writes them, on both
// sides of each digit count and of the shorter road small ones take.
TEST(PreIndexFormat, NumbersAtEveryDigitCount) {
  for (const int32_t v :
       {0,     1,     9,     10,        11,        99, 100, 101, 999, 1000,  1001,   9999,
        10000, 10001, 99999, 123456789, INT32_MAX, -1, -9,  -10, -99, -9999, -10000, INT32_MIN}) {
    SCOPED_TRACE(v);
    const std::string n = std::to_string(v);
    EXPECT_EQ(PreIndexLine("", "T", "v", "", v, v, v, v),
              "\tT\tv\t\t" + n + "\t" + n + "|" + n + "|" + n);
    std::string text;
    AppendShiftLine(text, v, v);
    EXPECT_EQ(text, n + "\t" + n + "\n");
    EXPECT_EQ(DecimalSize(v), n.size());
  }
}

// Shift lines laid out at once are the lines appended one by one, in room
// of exactly the size their bound gives (a byte past it is a heap overflow
// under the sanitizer).
TEST(PreIndexFormat, ShiftLinesAtOnceAreTheLinesOneByOne) {
  using Lines = std::vector<std::pair<int32_t, int32_t>>;
  for (const Lines& lines :
       {Lines{}, Lines{{1, 0}}, Lines{{1, 20}, {2, 23}, {3, 30}}, Lines{{9, 99999}, {10, -1}},
        Lines{{INT32_MAX, INT32_MIN}, {1, 1}}, Lines{{12345, 7}, {-5, 0}}}) {
    std::string expected;
    for (const auto& [word, position] : lines) AppendShiftLine(expected, word, position);
    const size_t room = ShiftLinesMost(lines);
    const auto buf = std::make_unique<char[]>(room + 1);
    const char* end = PutShiftLines(buf.get(), lines);
    ASSERT_LE(static_cast<size_t>(end - buf.get()), room);
    EXPECT_EQ(std::string(buf.get(), static_cast<size_t>(end - buf.get())), expected);
  }
}

// The ranked lines of a key laid out at once are the lines written one by
// one, in room of exactly the size their bound gives (a byte past it is a
// heap overflow under the sanitizer): keys short and long, numbers of one
// to eleven bytes, lines that fill their bound to the last byte.
TEST(PreIndexFormat, RankedLinesAreTheLinesOneByOne) {
  using Occurrences = std::vector<std::pair<int32_t, int32_t>>;
  const struct {
    int32_t rank;
    Occurrences occurrences;
  } cases[] = {
      {85, {{10, 99}}},
      {5, {{1, 0}, {9, 1}}},
      {INT32_MIN, {{INT32_MIN, INT32_MIN}}},
      {85, {{1, 0}, {9, 1}, {10, 99}, {12345, 7}, {INT32_MAX, 10000}, {3, INT32_MIN}, {-1, 5}}},
  };
  for (const std::string& key :
       {std::string("\tLEM\tA"), Cp("\tSLF\tДОМ"), std::string(300, 'k'), std::string(),
        std::string(100, 'm'), std::string(112, 'm'), std::string(113, 'm')})
    for (const auto& c : cases) {
      SCOPED_TRACE(key.size());
      SCOPED_TRACE(c.occurrences.size());
      std::string expected;
      size_t number_size = DecimalSize(c.rank);
      for (const auto& [word, sentence] : c.occurrences) {
        AppendPreIndexLine(expected, key, "", c.rank, word, 1, sentence);
        number_size = std::max({number_size, DecimalSize(word), DecimalSize(sentence)});
      }
      const size_t room = c.occurrences.size() * RankedLineMost(key.size(), number_size);
      const auto buf = std::make_unique<char[]>(room);
      const char* end = PutRankedLines(buf.get(), key, c.rank, c.occurrences);
      ASSERT_LE(static_cast<size_t>(end - buf.get()), room);
      EXPECT_EQ(std::string(buf.get(), static_cast<size_t>(end - buf.get())), expected);
      // The key in two pieces, cut at every place.
      for (size_t cut = 0; cut <= key.size(); ++cut) {
        const auto two = std::make_unique<char[]>(room);
        const std::string_view k(key);
        end = PutRankedLines(two.get(), k.substr(0, cut), k.substr(cut), c.rank, c.occurrences);
        ASSERT_EQ(std::string(two.get(), static_cast<size_t>(end - two.get())), expected) << cut;
      }
    }
}

// Word and sentence numbers past four digits (the short road's end) in the
// ranked lines of a document, the room for them sized by the longest word
// number of one document and by the longest sentence number of the other:
// the text form gives the list form's lines.
TEST(PLM2PreIndex, RankedLinesWithLongNumbers) {
  {
    Writer w({"WithCalcRank=TRUE"});
    std::vector<std::string> lines = {Line("w0", 0, "ЛЕ ММ СТС1", "W0")};
    for (int k = 1; k < 10050; ++k)
      lines.push_back(
          Line("w" + std::to_string(k % 3), k * 4, "ЛЕ ММ", "W" + std::to_string(k % 3)));
    const std::string text = w.Run(lines);
    EXPECT_NE(text.find("\tLEM\tW2\t\t99\t10050|1|1\n"), std::string::npos);
    EXPECT_NE(text.find("\tSLF\tW0\t\t99\t1|1|1\n"), std::string::npos);
  }
  {
    Writer w({"WithCalcRank=TRUE"});
    const std::string text = w.Run({Line("w0", 0, "ЛЕ ММ СТС1234567", "W0"),
                                    Line("w1", 3, "ЛЕ ММ", "W1"), Line("w2", 6, "ЛЕ ММ", "W2")});
    // n=1, W=3: 100/(1.5*3/380+1.5) = 66.15 -> 66.
    EXPECT_NE(text.find("\tLEM\tW0\t\t66\t1|1|1234567\n"), std::string::npos);
    EXPECT_NE(text.find("\tSLF\tW2\t\t66\t3|1|1234567\n"), std::string::npos);
  }
}

TEST(GetPLMInfo, LineCases) {
  struct Case {
    const char* name;
    std::string line;
    bool ok;
    std::string lem, form, pos;
    TPlmStrType kind;
  } cases[] = {
      {"word", Line("Слово", 7, "ЛЕ ББ СТС2 АБЗ1", "СЛОВО"), true, Cp("СЛОВО"), Cp("СЛОВО"), "7",
       TPlmStrType::pstLem},
      {"number without lemma part", Line("42", 3, "ЦК "), true, "42", "42", "3",
       TPlmStrType::pstCK},
      {"short line", std::string(20, 'x'), false, "", "", "", TPlmStrType::pstLem},
      {"single leading blank", " " + Line("Слово", 7, "ЛЕ ББ", "СЛОВО"), false, "", "", "",
       TPlmStrType::pstLem},
      {"punctuation", Line(".", 9, "ЗПР "), false, "", ".", "9", TPlmStrType::pstLem},
      {"foreign word", Line("Debian", 0, "ИЛЕ ББ", "DEBIAN"), true, "DEBIAN", "DEBIAN", "0",
       TPlmStrType::pstLem},
      {"non-numeric offset", Line("Слово", 0, "ЛЕ ББ", "СЛОВО").replace(34, 1, "x"), true,
       Cp("СЛОВО"), Cp("СЛОВО"), "x", TPlmStrType::pstLem},
      {"a mark one letter off a kind", Line("Слово", 7, "ЛЖ ББ", "СЛОВО"), false, "", "", "",
       TPlmStrType::pstLem},
      {"form cut to 40 bytes", Line(std::string(50, 'a'), 0, "ИЛЕ ", "B"), true, "B",
       std::string(40, 'A'), "0", TPlmStrType::pstLem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string lem, form, pos;
    int32_t sent = 0;
    bool abz = true;
    TPlmStrType kind = TPlmStrType::pstLem;
    const bool ok = TGostrin::GetPLMInfoFromPChar(c.line.data(), c.line.data() + c.line.size(),
                                                  "prev", lem, form, pos, sent, abz, kind);
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(lem, c.lem);
    EXPECT_EQ(form, c.form);
    EXPECT_EQ(pos, c.pos);
    EXPECT_EQ(kind, c.kind);
  }
}

TEST(GetPLMInfo, SentenceOnlyGrowsAndVariantTakesPreviousPosition) {
  std::string lem, form, pos;
  int32_t sent = 5;
  bool abz = false;
  TPlmStrType kind = TPlmStrType::pstLem;
  const std::string a = Line("Слово", 7, "ЛЕ ББ СТС3 АБЗ2", "СЛОВО");
  ASSERT_TRUE(TGostrin::GetPLMInfoFromPChar(a.data(), a.data() + a.size(), "", lem, form, pos, sent,
                                            abz, kind));
  EXPECT_EQ(sent, 5);
  EXPECT_TRUE(abz);
  const std::string v = Variant("Слова", 99, "ЛЕ ББ СТС9 АБЗ3", "СЛОВ");
  ASSERT_TRUE(TGostrin::GetPLMInfoFromPChar(v.data(), v.data() + v.size(), "7", lem, form, pos,
                                            sent, abz, kind));
  EXPECT_EQ(pos, "7");
  EXPECT_EQ(sent, 5);  // marks on variant lines are not read
  EXPECT_FALSE(abz);
  EXPECT_EQ(lem, Cp("СЛОВ"));
}

// The word pass's reader reads every line as GetPLMInfoFromPChar does:
// lines made of the pieces PLM lines hold and of the ones that trip a
// reader (a lone leading blank, 0xAB and 0x81 first bytes, kind names and
// lemma signs in odd places, sentence marks without digits or past INT32_MAX,
// forms past 40 bytes, blanks at the end), of every length around the
// places the reader's bit masks change (64, 128 bytes) and past them.
TEST(GetPLMInfo, WordPassReaderReadsLikeThePlainOne) {
  std::mt19937 rng(20240519);
  const auto pick = [&](const std::vector<std::string>& v) -> const std::string& {
    return v[rng() % v.size()];
  };
  const std::vector<std::string> starts = {"", "", "", "", "  ", "  ", " ", "\xAB", "\x81"};
  const std::vector<std::string> tokens = {
      Cp("Слово"), Cp("черно-белая"), "a-b-", "-",  "x",   "",       std::string(45, 'q'),
      Cp("ёлка"),  "http://a.ru/x-y", "\xAB", "42", "1-2", Cp("ЛЕ"), "\t"};
  const std::vector<std::string> pieces = {Cp("ЛЕ "),
                                           Cp("ИЛЕ "),
                                           Cp("ЦК "),
                                           Cp("ЦБК "),
                                           Cp("ХШТ "),
                                           Cp("ФЛВ "),
                                           Cp("ЕМЛ "),
                                           Cp("ЕМЧ "),
                                           Cp("УРЛ "),
                                           Cp("ДМН "),
                                           Cp("ЧУР "),
                                           Cp("ЛЕ"),
                                           Cp("ЛЖ "),
                                           Cp("РЗД "),
                                           Cp("ЗПР "),
                                           Cp("ББ "),
                                           Cp("бб "),
                                           Cp("СТС12 "),
                                           Cp("СТС "),
                                           Cp("СТС9999999999 "),
                                           Cp("СТС3"),
                                           Cp("АБЗ1 "),
                                           Cp("АБЗ"),
                                           "+ ",
                                           "- ",
                                           "= ",
                                           "+ - ",
                                           "= = ",
                                           "-",
                                           "+",
                                           "  ",
                                           "        ",
                                           "\t",
                                           "7 ",
                                           "12 34 5 ",
                                           "x ",
                                           Cp("МОЧЬ "),
                                           Cp("ПОКЛОНЯТЬСЯ                   ка "),
                                           std::string(44, 'Z') + " ",
                                           Cp("ЧЕРНО-БЕЛЫЙ ")};
  std::string plm;
  for (int i = 0; i < 60000; ++i) {
    std::string line = pick(starts) + pick(tokens);
    line += std::string(rng() % 3 == 0 ? rng() % 4 : 32 - std::min<size_t>(line.size(), 31), ' ');
    if (rng() % 8 != 0)
      line += std::to_string(rng() % 20) + " " + std::to_string(rng() % 3000) + " ";
    const size_t want = 20 + rng() % 160;
    while (line.size() < want) line += pick(pieces);
    if (rng() % 4 == 0) line.resize(want);
    plm += line;
    plm += rng() % 16 == 0 ? "\r\n" : "\n";
  }
  EXPECT_GT(testing::ExpectReadersAgree(plm), 1000);
  // Each line also alone in a text of its own size, where the reader may
  // read nothing past it (there it reads the line piece by piece).
  size_t b = 0;
  for (int i = 0; i < 5000 && !::testing::Test::HasFailure(); ++i) {
    const size_t e = plm.find('\n', b);
    const std::string line = plm.substr(b, e - b);
    testing::ExpectReadersAgree(line);
    b = e + 1;
  }
}

TEST(PLM2PreIndex, WordsVariantsAndSentences) {
  Writer w;
  // "Мама мыла раму. Ты мыл." : two sentences of 3 and 2 words.
  const std::string text = w.Run({
      Line("Мама", 0, "ЛЕ БМ СТС1 АБЗ1", "МАМА"),
      Line("мыла", 5, "ЛЕ ММ", "МЫТЬ"),
      Variant("мыла", 5, "ЛЕ ММ", "МЫЛО"),
      Variant("мыла", 5, "ЛЕ ММ", "МЫЛО"),
      Line("раму", 10, "ЛЕ ММ", "РАМА"),
      Line(".", 14, "ЗПР  КПР"),
      Line("Ты", 16, "ЛЕ БМ СТС2", "ТЫ"),
      Line("мыл", 19, "ЛЕ ММ", "МЫТЬ"),
      Line("я", 23, "ЛЕ ММ", "Я"),
  });
  EXPECT_EQ(text, Cp("<shifts>\n"
                     "1\t1\n2\t6\n3\t11\n4\t17\n5\t20\n6\t24\n"
                     "</shifts>\n<index>\n"
                     "\tLEM\tМАМА\t\t99\t1|1|1\n"
                     "\tSLF\tМАМА\t\t99\t1|1|1\n"
                     "\tSENT\tABZ\t\t99\t1|1|1\n"
                     "\tLEM\tМЫТЬ\t\t99\t2|1|1\n"
                     "\tSLF\tМЫЛА\t\t99\t2|1|1\n"
                     "\tLEM\tМЫЛО\t\t99\t2|1|1\n"
                     "\tLEM\tРАМА\t\t99\t3|1|1\n"
                     "\tSLF\tРАМУ\t\t99\t3|1|1\n"
                     "\tLEM\tТЫ\t\t99\t4|1|2\n"
                     "\tSLF\tТЫ\t\t99\t4|1|2\n"
                     "\tSENT\t@\t\t99\t1|3|1\n"
                     "\tSENT\t1\t\t99\t1|3|1\n"
                     "\tLEM\tМЫТЬ\t\t99\t5|1|2\n"
                     "\tSLF\tМЫЛ\t\t99\t5|1|2\n"
                     "\tLEM\tЯ\t\t99\t6|1|2\n"
                     "\tSENT\t@\t\t99\t4|3|2\n"
                     "\tSENT\t2\t\t99\t4|3|2\n"
                     "</index>\n"));
}

TEST(PLM2PreIndex, PartsOfAWholeHyphenatedWordAreIndexedAtItsPlace) {
  Writer w;
  const TGostrin::TPartLemmas parts = {{Cp("БЛОК"), {Cp("БЛОК")}},
                                       {Cp("СХЕМЫ"), {Cp("СХЕМА")}},
                                       {Cp("ЧЕРНО"), {}},
                                       {Cp("БЕЛАЯ"), {Cp("БЕЛЫЙ")}}};
  std::string plm = kHead + "\n";
  for (const std::string& l : {
           // Known as a whole: no part lines follow, its parts are added.
           Line("Блок-схемы", 0, "ЛЕ ММ", "БЛОК-СХЕМА"),
           Variant("Блок-схемы", 0, "ЛЕ ММ", "БЛОК-СХЕМА"),
           // Analysed in parts by the library: nothing is added.
           Line("черно-белая", 11, "ЛЕ ММ ДЕ1&2", "ЧЕРНО-БЕЛЫЙ"),
           Variant("черно", 11, "ЛЕ ММ ДЕ1", "ЧЕРНЫЙ"),
           Variant("белая", 17, "ЛЕ ММ ДЕ2", "БЕЛЫЙ"),
           // The last word, known as a whole; a part the map lacks is its
           // own lemma.
           Line("черно-белая", 23, "ЛЕ ММ", "ЧЕРНО-БЕЛЫЙ"),
       })
    plm += l + "\n";
  EXPECT_EQ(w.Write(plm, "", &parts), Cp("<shifts>\n1\t1\n2\t12\n3\t24\n</shifts>\n<index>\n"
                                         "\tLEM\tБЛОК-СХЕМА\t\t99\t1|1|0\n"
                                         "\tSLF\tБЛОК-СХЕМЫ\t\t99\t1|1|0\n"
                                         "\tLEM\tБЛОК\t\t99\t1|1|0\n"
                                         "\tSLF\tБЛОК\t\t99\t1|1|0\n"
                                         "\tLEM\tСХЕМА\t\t99\t1|1|0\n"
                                         "\tSLF\tСХЕМЫ\t\t99\t1|1|0\n"
                                         "\tLEM\tЧЕРНО-БЕЛЫЙ\t\t99\t2|1|0\n"
                                         "\tSLF\tЧЕРНО-БЕЛАЯ\t\t99\t2|1|0\n"
                                         "\tLEM\tЧЕРНЫЙ\t\t99\t2|1|0\n"
                                         "\tLEM\tБЕЛЫЙ\t\t99\t2|1|0\n"
                                         "\tLEM\tЧЕРНО-БЕЛЫЙ\t\t99\t3|1|0\n"
                                         "\tSLF\tЧЕРНО-БЕЛАЯ\t\t99\t3|1|0\n"
                                         "\tLEM\tЧЕРНО\t\t99\t3|1|0\n"
                                         "\tSLF\tЧЕРНО\t\t99\t3|1|0\n"
                                         "\tLEM\tБЕЛЫЙ\t\t99\t3|1|0\n"
                                         "\tSLF\tБЕЛАЯ\t\t99\t3|1|0\n"
                                         "\tSENT\t@\t\t99\t1|3|0\n"
                                         "\tSENT\t0\t\t99\t1|3|0\n"
                                         "</index>\n"));
  // Without the part lemmas (the other modes) nothing is added.
  Writer plain;
  plain.h.g->PLM2PreIndex("", plm, plain.res, plain.sres, 0, plain.beg, plain.end, "");
  EXPECT_EQ(plain.res.Count(), 10);
}

TEST(PLM2PreIndex, FirstLineVariantWritesNothingAndUrlPartsKeepTheWord) {
  Writer w;
  const std::string text = w.Run({
      Variant("слово", 0, "ЛЕ ", "СЛОВО"),
      Line("http://a.ru/x", 6, "УРЛ СТС1", "HTTP://A.RU/X"),
      Variant("a.ru", 6, "ДМН ", "A.RU"),
      Variant("x", 6, "ЧУР ", "X"),
      Line("me@a.ru", 20, "ЕМЛ ", "ME@A.RU"),
      Variant("me", 20, "ЕМЧ ", "ME"),
      Line("#тег", 28, "ХШТ ", "#ТЕГ"),
      Variant("#тег", 28, "ХШТ ", "#ТЕГ"),
  });
  EXPECT_EQ(text, Cp("<shifts>\n1\t7\n2\t21\n3\t29\n</shifts>\n<index>\n"
                     "\tHREF\t@\t\t99\t1|1|1\n"
                     "\tHREF\tHTTP://A.RU/X\t\t99\t1|1|1\n"
                     "\tHREFPART\tA.RU\t\t99\t1|1|1\n"
                     "\tHREFPART\tX\t\t99\t1|1|1\n"
                     "\tEMAIL\t@\t\t99\t2|1|1\n"
                     "\tEMAIL\tME@A.RU\t\t99\t2|1|1\n"
                     "\tEMAILPART\tME\t\t99\t2|1|1\n"
                     "\tHASHTAG\t@\t\t99\t3|1|1\n"
                     "\tHASHTAG\t#ТЕГ\t\t99\t3|1|1\n"
                     "\tHASHTAG\t#ТЕГ\t\t99\t3|1|1\n"
                     "\tSENT\t@\t\t99\t1|3|1\n"
                     "\tSENT\t1\t\t99\t1|3|1\n"
                     "</index>\n"));
}

TEST(PLM2PreIndex, RanksFromCountsClampedAndInKeyOrder) {
  Writer w({"WithCalcRank=TRUE"});
  std::vector<std::string> lines;
  // "да" three times and "нет" once in a text of 4 words.
  lines.push_back(Line("да", 0, "ЛЕ ММ СТС1", "ДА"));
  lines.push_back(Line("нет", 3, "ЛЕ ММ", "НЕТ"));
  lines.push_back(Line("да", 7, "ЛЕ ММ", "ДА"));
  lines.push_back(Line("да", 10, "ЛЕ ММ", "ДА"));
  w.Run(lines);
  // n=3, W=4: 100*3/(1.5*4/380+3.5) = 85.33 -> 85; n=1: 100/(1.5157..) = 65.97 -> 66.
  // Ranked lines follow the direct ones in key order; within one key the
  // order is not fixed.
  std::vector<std::string> keys, lines_sorted;
  for (int i = 0; i < w.res.Count(); ++i) {
    const std::string& l = w.res[i];
    keys.push_back(l.substr(0, l.rfind('\t')));
    lines_sorted.push_back(l);
  }
  std::sort(lines_sorted.begin() + 2, lines_sorted.end());
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "\tSENT\t@\t\t99", "\tSENT\t1\t\t99", Cp("\tLEM\tДА\t\t85"), Cp("\tLEM\tДА\t\t85"),
                Cp("\tLEM\tДА\t\t85"), Cp("\tLEM\tНЕТ\t\t66"), Cp("\tSLF\tДА\t\t85"),
                Cp("\tSLF\tДА\t\t85"), Cp("\tSLF\tДА\t\t85"), Cp("\tSLF\tНЕТ\t\t66")}));
  EXPECT_EQ(lines_sorted[2], Cp("\tLEM\tДА\t\t85\t1|1|1"));
  EXPECT_EQ(lines_sorted[4], Cp("\tLEM\tДА\t\t85\t4|1|1"));
  EXPECT_EQ(lines_sorted[5], Cp("\tLEM\tНЕТ\t\t66\t2|1|1"));
  EXPECT_EQ(w.sres.Text(), "1\t1\n2\t4\n3\t8\n4\t11\n");
}

// The ranks of one document come from its own word count: a writer that
// ran over a longer document before gives the ranks a fresh one gives.
TEST(PLM2PreIndex, RanksOfEachDocumentFromItsOwnCount) {
  const auto ranks = [](Writer& w, int words) {
    std::vector<std::string> lines;
    // Word k (0-based) is "w<k % 7>": counts 1..words/7+1 over seven keys.
    for (int k = 0; k < words; ++k)
      lines.push_back(
          Line("w" + std::to_string(k % 7), k * 4, "ЛЕ ММ", "W" + std::to_string(k % 7)));
    w.res.Clear();
    w.sres.Clear();
    w.Run(lines);
    // Each key with its rank, once.
    std::set<std::string> keys;
    for (int i = 0; i < w.res.Count(); ++i)
      if (w.res[i].rfind("\tLEM\t", 0) == 0) keys.insert(w.res[i].substr(0, w.res[i].rfind('\t')));
    std::string out;
    for (const std::string& k : keys) out += k + "\n";
    return out;
  };
  Writer longer({"WithCalcRank=TRUE"});
  Writer fresh({"WithCalcRank=TRUE"});
  (void)ranks(longer, 3000);
  for (const int words : {9, 40, 700}) {
    SCOPED_TRACE(words);
    EXPECT_EQ(ranks(longer, words), ranks(fresh, words));
  }
  // W=9: "W0" and "W1" twice, 100*2/(1.5*9/380+2.5) = 78.87 -> 79; the others once,
  // 100/(0.0355+1.5) = 65.13 -> 65.
  EXPECT_EQ(ranks(fresh, 9),
            "\tLEM\tW0\t\t79\n\tLEM\tW1\t\t79\n\tLEM\tW2\t\t65\n"
            "\tLEM\tW3\t\t65\n\tLEM\tW4\t\t65\n\tLEM\tW5\t\t65\n"
            "\tLEM\tW6\t\t65\n");
}

// Lines may end in CR LF, LF, CR alone, with empty lines between: the
// pre-index text is the same.
TEST(PLM2PreIndex, AnyLineEnd) {
  const std::vector<std::string> lines = {kHead,
                                          Line("Мама", 0, "ЛЕ БМ СТС1 АБЗ1", "МАМА"),
                                          Line("мыла", 5, "ЛЕ ММ", "МЫТЬ"),
                                          Variant("мыла", 5, "ЛЕ ММ", "МЫЛО"),
                                          Line("раму", 10, "ЛЕ ММ", "РАМА"),
                                          Line(".", 14, "ЗПР  КПР"),
                                          Line("Ты", 16, "ЛЕ БМ СТС2", "ТЫ")};
  std::string expected;
  for (const char* end : {"\n", "\r\n", "\r", "\r\n\r\n", "\n\r", "\n\n\r"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(end)));
    for (const bool last_ended : {true, false}) {
      Writer w;
      std::string plm;
      for (size_t i = 0; i < lines.size(); ++i)
        plm += lines[i] + (i + 1 < lines.size() || last_ended ? end : "");
      const std::string text = w.Write(plm, "");
      if (expected.empty()) expected = text;
      EXPECT_EQ(text, expected);
    }
  }
  EXPECT_NE(expected.find(Cp("\tLEM\tМЫЛО\t")), std::string::npos);
  EXPECT_NE(expected.find(Cp("\tSLF\tТЫ\t")), std::string::npos);
}

// Ranked lines come in byte order of their keys (bytes unsigned): keys
// that share their first eight bytes, keys shorter than eight, letters
// above 0x7F.
TEST(PLM2PreIndex, RankedKeysInByteOrder) {
  Writer w({"WithCalcRank=TRUE"});
  std::vector<std::string> lines;
  int at = 0;
  for (const char* lemma : {"ЯБЛОКО", "ZZ", "A", "AAAAAAAAAAAB", "AAAAAAAAAAAA", "AAAAAAAAAAA",
                            "ЁЖ", "AB", "Я", "A-B", "AAAAAAAAAAAB"}) {
    lines.push_back(Line("x", at, "ЛЕ ММ", lemma));
    at += 2;
  }
  w.Run(lines);
  std::vector<std::string> keys;
  for (int i = 0; i < w.res.Count(); ++i)
    if (w.res[i].rfind("\tSENT\t", 0) != 0)
      keys.push_back(w.res[i].substr(0, w.res[i].find("\t\t")));
  ASSERT_EQ(keys.size(), 22u);  // a LEM and an SLF line for each word
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys[0], "\tLEM\tA");
  EXPECT_EQ(keys[1], "\tLEM\tA-B");
  EXPECT_EQ(keys[2], "\tLEM\tAAAAAAAAAAA");
  EXPECT_EQ(keys[8], Cp("\tLEM\tЁЖ"));
  EXPECT_EQ(keys[10], Cp("\tLEM\tЯБЛОКО"));
  EXPECT_EQ(keys[11], "\tSLF\tX");
}

// A key that is the start of another sorts first even when the longer one
// goes on with a byte below TAB, which field blanking keeps: the key stored
// after the shorter one begins with a TAB, and it must not be read as the
// shorter key's next byte.
TEST(PLM2PreIndex, RankedKeyBeforeItsLongerForms) {
  Writer w({"WithCalcRank=TRUE"});
  w.Run({Line("x", 0, "ЛЕ ММ", "AB"), Line("x", 2, "ЛЕ ММ", "C"), Line("x", 4, "ЛЕ ММ", "AB\x01"),
         Line("x", 6, "ЛЕ ММ", "ABCD\x01"), Line("x", 8, "ЛЕ ММ", "ABCD")});
  std::vector<std::string> keys;
  for (int i = 0; i < w.res.Count(); ++i)
    if (w.res[i].rfind("\tLEM\t", 0) == 0)
      keys.push_back(w.res[i].substr(0, w.res[i].find("\t\t")));
  EXPECT_EQ(keys, (std::vector<std::string>{"\tLEM\tAB", "\tLEM\tAB\x01", "\tLEM\tABCD",
                                            "\tLEM\tABCD\x01", "\tLEM\tC"}));
}

TEST(PLM2PreIndex, RankClampsToTen) {
  Writer w({"WithCalcRank=TRUE"});
  std::vector<std::string> lines;
  // 4000 distinct numbers: n=1, W=4000: 100/(15.79+1.5) = 5.8 -> 10.
  for (int i = 0; i < 4000; ++i) lines.push_back(Line(std::to_string(i), i * 6, "ЦК "));
  w.Run(lines);
  ASSERT_EQ(w.res.Count(), 4002);
  EXPECT_EQ(w.res[0], "\tSENT\t@\t\t99\t1|4000|0");
  EXPECT_EQ(w.res[2], "\tLEM\t0\t\t10\t1|1|0");
}

TEST(HTMExtractLIIInfo, PairsNestingAndStrays) {
  Writer w({"CheckTagInfoLII=TRUE"});
  const std::string htm =
      "</info_lii>a<info_lii x=\"1\">b<info_lii y=\"2\">c</info_lii>d</info_lii><info_lii "
      "z=\"3\">e";
  core::TIntegerList beg, end;
  // The stray closing tag in front is never seen: the scan starts at the
  // first opening tag.
  EXPECT_EQ(w.h.g->HTMExtractLIIInfo(htm, beg, end), 5);
  std::string d;
  for (int i = 0; i < beg.Count(); ++i)
    d += std::to_string(beg.Get(i)) + ":" + std::to_string(beg.GetObjectAsInt(i)) + "-" +
         std::to_string(end.Get(i)) + " ";
  EXPECT_EQ(d, "13:3-28 30:2-45 47:-2-57 59:-2-69 70:-1-85 ");

  Writer off({"CheckTagInfoLII=FALSE"});
  core::TIntegerList b2, e2;
  EXPECT_EQ(off.h.g->HTMExtractLIIInfo(htm, b2, e2), 0);
  EXPECT_EQ(b2.Count(), 0);
}

TEST(PLM2PreIndex, InformationTagLinesAndForgedNames) {
  Writer w({"CheckTagInfoLII=TRUE", "WithCalcRank=FALSE"});
  // "<info_lii type_12="Quote" author="X" x	RUBR="y">один два три</info_lii> четыре"
  const std::string open = "<info_lii type_12=\"Quote\" author=\"X\" x\tRUBR=\"y\">";
  const std::string htm = open + Cp("один два три") + "</info_lii>" + Cp(" четыре");
  const int o = static_cast<int>(open.size());
  const int c = o + 12 + 11;
  const std::string text = w.Run(
      {
          Line("<", 0, "ЗПР СТС1"),
          Line("info_lii", 1, "ИЛЕ ", "INFO_LII"),
          Line("один", o, "ЛЕ ", "ОДИН"),
          Line("два", o + 5, "ЛЕ ", "ДВА"),
          Line("три", o + 9, "ЛЕ ", "ТРИ"),
          Line("info_lii", o + 14, "ИЛЕ ", "INFO_LII"),
          Line("четыре", c + 1, "ЛЕ ", "ЧЕТЫРЕ"),
      },
      htm);
  EXPECT_NE(text.find("\tTYPE\tQUOTE\t\t99\t1|3|1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tAUTHOR\tX\t\t99\t1|3|1\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("RUBR"), std::string::npos) << text;
  EXPECT_EQ(text.find("INFO_LII"), std::string::npos) << text;  // markup is no word
  EXPECT_NE(text.find(Cp("\tLEM\tЧЕТЫРЕ\t\t99\t4|1|1\n")), std::string::npos) << text;
}

TEST(PLM2PreIndex, UnclosedAndReversedTagsGiveNoLines) {
  for (const std::string& htm :
       {std::string("<info_lii a=\"1\">word"), std::string("</info_lii>word<info_lii a=\"1\">")}) {
    SCOPED_TRACE(htm);
    Writer w({"CheckTagInfoLII=TRUE", "WithCalcRank=FALSE"});
    const size_t at = htm.find("word");
    const std::string text = w.Run({Line("word", static_cast<int>(at), "ИЛЕ СТС1", "WORD")}, htm);
    EXPECT_EQ(text.find("\tA\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\tLEM\tWORD\t"), std::string::npos) << text;
  }
}

TEST(NormalizeTextProc, Cases) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"a . b", "a. b"},        {"x ( y ) z", "x (y) z"},
               {"( a", "( a"},           {"a , b : c ; d", "a, b: c; d"},
               {"a ! b ? c", "a! b? c"}, {"p [ q ] r", "p [q] r"},
               {"a  .  b", "a .  b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TGostrin::NormalizeTextProc(c.in), c.want);
  }
}

// Random PLM documents of every kind of line the word pass meets, through
// every form of the writer: the list form and the text forms, with and
// without ranks, with given and gathered part lemmas, with information
// tags. Each digest is that of the documents this code wrote when the
// table was made: a change of the writer that keeps its tests but changes
// a byte on input the road's corpus lacks (blanked TABs, forms past 40
// bytes, lines past 128 bytes, odd kinds, CR line ends, empty documents)
// shows here.
struct RandomPlmDocs {
  std::mt19937 rng{20261219};
  const std::vector<std::string> tokens = {Cp("Слово"),
                                           Cp("слово"),
                                           Cp("черно-белая"),
                                           "a-b-",
                                           "-",
                                           "x",
                                           "X",
                                           std::string(45, 'q'),
                                           Cp("ёлка"),
                                           "http://a.ru/x-y",
                                           "\xAB",
                                           "42",
                                           "1-2",
                                           Cp("ЛЕ"),
                                           "a\tb",
                                           Cp("мыла"),
                                           Cp("раму"),
                                           Cp("Мама"),
                                           "AB\x01",
                                           Cp("блок-схемы"),
                                           "#tag",
                                           "@name",
                                           "mail@a.ru",
                                           Cp("Ъ"),
                                           std::string(41, 'Z')};
  const std::vector<std::string> kinds = {Cp("ЛЕ "),  Cp("ЛЕ "),  Cp("ЛЕ "),  Cp("ИЛЕ "),
                                          Cp("ЦК "),  Cp("ЦБК "), Cp("ХШТ "), Cp("ФЛВ "),
                                          Cp("ЕМЛ "), Cp("ЕМЧ "), Cp("УРЛ "), Cp("ДМН "),
                                          Cp("ЧУР "), Cp("РЗД "), Cp("ЗПР "), ""};
  const std::vector<std::string> marks = {"",         "",           "",         Cp("ББ "),
                                          Cp("бб "),  Cp("СТС12 "), Cp("СТС "), Cp("АБЗ1 "),
                                          Cp("АБЗ "), "\t",         "7 ",       "x "};
  const std::vector<std::string> lemmas = {
      Cp("МОЧЬ"), Cp("МЫТЬ"),        Cp("МЫЛО"),        "A",  "A-B",   std::string(44, 'Z'),
      "a\tb",     Cp("ЧЕРНО-БЕЛЫЙ"), Cp("ПОКЛОНЯТЬСЯ"), "AB", "AB\x01"};

  size_t Pick(size_t n) { return rng() % n; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[Pick(v.size())];
  }

  // One document of about lines lines; its offsets mostly rise, variants
  // repeat the offset before.
  std::string Doc(int lines) {
    std::string plm = kHead + "\n";
    int offset = 0;
    int sentence = 1;
    std::string prev_token = "x";
    for (int i = 0; i < lines; ++i) {
      std::string line;
      const size_t start = Pick(12);
      const bool variant = start < 2;
      std::string token = variant ? prev_token : Pick(tokens);
      if (start == 2) line = "\xAB";
      if (start == 3) line = "\x81";
      if (start == 4) line = " ";
      if (variant) line = "  ";
      line += token;
      line += std::string(line.size() < 32 ? 32 - line.size() : 1, ' ');
      if (!variant) offset += 1 + static_cast<int>(Pick(8));
      if (Pick(40) == 0) {
        line += "q ";  // no number at the offset's place
      } else {
        line += std::to_string(token.size()) + " " + std::to_string(offset) + " " +
                std::to_string(token.size()) + " ";
      }
      line += Pick(kinds);
      line += Pick(marks);
      if (Pick(6) == 0) line += Cp("СТС") + std::to_string(sentence += static_cast<int>(Pick(2)));
      line += Pick(marks);
      if (Pick(4) != 0) {
        line += std::string(" +- ").substr(Pick(2), 2) + (Pick(8) == 0 ? "= " : "") + Pick(lemmas);
        line += std::string(Pick(3) == 0 ? 70 : 20, ' ') + Cp("ка");
      }
      if (Pick(10) == 0) line.resize(line.size() * 2 / 3);
      plm += line;
      plm += Pick(20) == 0 ? "\r\n" : Pick(30) == 0 ? "\r" : "\n";
      prev_token = token;
    }
    return plm;
  }
  // A text with information tags around some of the offsets.
  std::string Htm(int size) {
    std::string htm;
    while (static_cast<int>(htm.size()) < size) {
      const size_t k = Pick(10);
      if (k == 0)
        htm += "<info_lii type_" + std::to_string(Pick(3)) + "=\"v" + std::to_string(Pick(5)) +
               "\" b=\"" + Cp("я") + "\">";
      else if (k == 1)
        htm += "</info_lii>";
      else
        htm += "word ";
    }
    return htm;
  }
};

uint64_t Fnv(uint64_t h, std::string_view s) {
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
  return (h ^ s.size()) * 0x100000001B3ull;
}

TEST(PLM2PreIndex, RandomDocumentsAsTheTableSays) {
  struct Form {
    const char* name;
    std::initializer_list<std::string> settings;
    int mode;  // 0: list, 1: text, 2: text with gathered parts
    bool parts, htm;
    uint64_t digest;
  };
  const Form forms[] = {
      {"list ranked", {"WithCalcRank=TRUE"}, 0, false, false, 0xa5801ae581e1d8acull},
      {"list unranked", {"WithCalcRank=FALSE"}, 0, false, false, 0xae966d2202b7fdbbull},
      {"text ranked", {"WithCalcRank=TRUE"}, 1, false, false, 0xa5801ae581e1d8acull},
      {"text unranked", {"WithCalcRank=FALSE"}, 1, false, false, 0xae966d2202b7fdbbull},
      {"text ranked, parts", {"WithCalcRank=TRUE"}, 1, true, false, 0x531ebd2563ee1fe6ull},
      {"list unranked, parts", {"WithCalcRank=FALSE"}, 0, true, false, 0x19a51a35027e08fdull},
      {"gathered ranked", {"WithCalcRank=TRUE"}, 2, false, false, 0x46e9c447b25af7e2ull},
      {"gathered unranked", {"WithCalcRank=FALSE"}, 2, false, false, 0x96ac0bd5a7e94842ull},
      {"text ranked, tags",
       {"WithCalcRank=TRUE", "CheckTagInfoLII=TRUE"},
       1,
       false,
       true,
       0xd220ca589d36d59full},
      {"list unranked, tags",
       {"WithCalcRank=FALSE", "CheckTagInfoLII=TRUE"},
       0,
       false,
       true,
       0x9354082df2f80285ull},
  };
  const TGostrin::TPartLemmas parts = {{Cp("ЧЕРНО"), {Cp("ЧЕРНЫЙ")}},
                                       {Cp("БЕЛАЯ"), {Cp("БЕЛЫЙ"), Cp("БЕЛЯК")}},
                                       {"A", {}},
                                       {"B", {"B", "BB"}},
                                       {Cp("БЛОК"), {Cp("БЛОК")}}};
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    Writer w(f.settings);
    RandomPlmDocs docs;
    uint64_t h = 0xCBF29CE484222325ull;
    size_t ranked_lines = 0, blanked = 0, sentences = 0, tags = 0;
    for (int d = 0; d < 60; ++d) {
      const int lines = d == 0 ? 0 : d < 3 ? 1 : d == 3 ? 4000 : static_cast<int>(docs.Pick(700));
      const std::string plm = d == 1 ? "" : docs.Doc(lines);
      const std::string htm = f.htm ? docs.Htm(lines * 5 + 50) : "";
      core::TIntegerList beg, end;
      w.h.g->HTMExtractLIIInfo(htm, beg, end);
      std::string text;
      if (f.mode == 0) {
        core::TStringList res, sres;
        w.h.g->PLM2PreIndex("", plm, res, sres, 0, beg, end, htm, f.parts ? &parts : nullptr);
        text = BuildPreIndexText(sres, res);
      } else {
        std::string res, sres;
        if (f.mode == 1)
          w.h.g->PLM2PreIndexText("", plm, res, sres, 0, beg, end, htm, f.parts ? &parts : nullptr);
        else
          w.h.g->PLM2PreIndexTextWithParts("", plm, res, sres, 0, beg, end, htm);
        text = BuildPreIndexText(sres, res, core::TStringList());
      }
      h = Fnv(h, text);
      for (size_t at = text.find("\tLEM\t"); at != std::string::npos;
           at = text.find("\tLEM\t", at + 1))
        ++ranked_lines;
      if (text.find("A B\t") != std::string::npos) ++blanked;
      if (text.find("\tSENT\t12\t") != std::string::npos) ++sentences;
      if (text.find("\tTYPE\tV") != std::string::npos) ++tags;
    }
    // The documents hold what the table is meant to cover.
    EXPECT_GT(ranked_lines, 3000u);
    EXPECT_GT(blanked, 20u);
    EXPECT_GT(sentences, 5u);
    if (f.htm) {
      EXPECT_GT(tags, 5u);
    }
    EXPECT_EQ(h, f.digest) << std::hex << h;
  }
}

}  // namespace
}  // namespace pipeline
