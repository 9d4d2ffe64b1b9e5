/*
 * Checks how Tokenizator cuts CP1251 text into tokens and what it keeps of the source bytes. A
 * text goes through process into a token list, DescribeAll turns the list into one UTF-8 string to
 * compare, and ExpectTiles checks the offsets and lengths which that string does not show. The
 * fixture loads the tag and look-alike vocabularies first, since both decide how the same bytes
 * are split or repaired; tests of loading use a Tokenizator of their own. Sample documents check
 * the tiling on real text, and repeated unfinished constructs bound the look-ahead work.
 */
#include "morphology/tokenizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "core/cp1251.h"
#include "morphology/cp1251_ctype.h"
#include "morphology/tests/token_describe.h"

namespace morphology {
namespace {

using core::Cp;
using testing::Describe;
using testing::DescribeAll;

class TokenizerTest : public ::testing::Test {
 protected:
  // Runs before each test on a new fixture object, so no test sees another's tokenizer state. Both
  // vocabularies must be in place before a text is processed: without the tag list a tag falls
  // apart into brackets and a word.
  void SetUp() override {
    tokenizer_.loadHtmlTagVoc(testing::DataPath("gra/TAGS.DIC"));
    tokenizer_.loadMisprintVoc(testing::DataPath("gra/misprint.voc"));
  }

  // Starts from an empty list on each call because process appends and looks at the token before.
  // The start of an empty list counts as a gap, so "@user_1 hi" opens with a mention.
  std::vector<SLemma> Tokenize(const std::string& text) {
    std::vector<SLemma> tokens;
    tokenizer_.process(text, tokens);
    return tokens;
  }

  Tokenizator tokenizer_;
};

// Offsets tile the text: each token starts where the previous one ended,
// except over a skipped soft-hyphen reference; words carry their bytes in
// source, every other kind but tags in text.
void ExpectTiles(const std::string& text, const std::vector<SLemma>& tokens) {
  // The next byte that a token must cover. In "a &shy;#tag b" the blank ends at 2 and the hash tag
  // starts at 7, so the five bytes of the reference are stepped over before the offsets are
  // compared.
  size_t expected = 0;
  for (const SLemma& t : tokens) {
    while (t.offset > expected && beginWith(text, expected, "&shy;")) expected += 5;
    // These checks are fatal because the substr below throws when the offset lies past the end. A
    // fatal failure leaves this helper only, so the calling test goes on.
    ASSERT_EQ(expected, t.offset) << Describe(t);
    ASSERT_GT(t.sourceLength, 0u) << Describe(t);
    ASSERT_LE(t.offset + size_t{t.sourceLength}, text.size());
    const std::string bytes = text.substr(t.offset, t.sourceLength);
    // Relies on the word kinds having consecutive values from kKindRuWord to kKindDigitWord. The
    // text of a word may differ from the bytes read, through folding, look-alike repair, decoded
    // references or dropped soft hyphens, so source is the field to compare.
    if (t.kind >= kKindRuWord && t.kind <= kKindDigitWord) {
      EXPECT_EQ(bytes, t.source) << Describe(t);
    } else if (t.text != "\x81\x81") {
      EXPECT_EQ(bytes, t.text) << Describe(t);
      EXPECT_TRUE(t.source.empty());
    }
    EXPECT_EQ(t.text.size(), t.textLength);
    expected = t.offset + t.sourceLength;
  }
  while (expected < text.size() && beginWith(text, expected, "&shy;")) expected += 5;
  EXPECT_EQ(text.size(), expected);
}

TEST(TokenizerClassesTest, OverAllBytes) {
  // The tokenizer's three classes: letter-or-digit, punctuation, and the rest.
  const std::vector<int> alnumExtra = {0x80, 0x81, 0x83, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90,
                                       0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xA1, 0xA2, 0xA3, 0xA5,
                                       0xA8, 0xAA, 0xAF, 0xB2, 0xB3, 0xB4, 0xB5, 0xB8, 0xBA};
  // 0xB5, the micro sign, stands in this list and in the one above, so the two classes overlap
  // there; the Table test shows that a word takes it.
  const std::vector<int> punctExtra = {0x82, 0x84, 0x85, 0x86, 0x87, 0x89, 0x8B, 0x91, 0x92, 0x93,
                                       0x94, 0x95, 0x96, 0x97, 0x9B, 0xA4, 0xA6, 0xA7, 0xA9, 0xAB,
                                       0xAC, 0xAD, 0xAE, 0xB0, 0xB1, 0xB5, 0xB6, 0xB7, 0xBB};
  auto in = [](const std::vector<int>& v, int c) {
    return std::find(v.begin(), v.end(), c) != v.end();
  };
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const bool asciiAlnum =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool asciiPunct = c > 0x20 && c < 0x7F && !asciiAlnum;
    EXPECT_EQ(asciiAlnum || in(alnumExtra, c) || c >= 0xBC, IsAlnumCp1251(static_cast<char>(c)));
    EXPECT_EQ(asciiPunct || in(punctExtra, c), (cp1251Table[c] & kCpPunct) != 0);
  }
}

TEST_F(TokenizerTest, VocabulariesLoad) {
  ASSERT_TRUE(tokenizer_.htmlTags().count("script"));
  EXPECT_TRUE(tokenizer_.htmlTags().at("script").withContent);
  EXPECT_FALSE(tokenizer_.htmlTags().at("b").withContent);
  EXPECT_TRUE(tokenizer_.htmlTags().at("br").flagU);
  EXPECT_TRUE(tokenizer_.htmlTags().at("br").flagL);
  EXPECT_EQ(0xF1, tokenizer_.misprint()['c']);      // c -> с
  EXPECT_EQ('C', tokenizer_.misprintBack()[0xD1]);  // С -> C
  EXPECT_EQ(0, tokenizer_.misprint()['q']);
}

struct Case {
  const char* name;
  std::string input;  // CP1251
  const char* expected;
};

// The expected string gives the kind name, the text and, for words, the letter case, with "?" for
// a mixture; descriptors such as ОТК and ЗАК follow. The cases share the tokenizer but not the
// token list.
TEST_F(TokenizerTest, Table) {
  // Among look-alike letters the script with more of them wins: "co" plus Cyrillic "р" is two to
  // one for Latin, and a tie goes to Cyrillic. A numeric reference needs a semicolon, fewer than
  // four digits and a letter's code to be decoded: 233 is 0xE9, й, while 33 is a punctuation mark
  // and stays split. A tag ends at the first closing bracket, even a quoted one. A script tag
  // swallows the text up to its closing tag, but when there is none just the opening tag is taken.
  const Case cases[] = {
      {"yo folded", Cp("Ёлка"), "ЛЕ Елка Бб"},
      {"latin look-alikes win", Cp("co") + Cp("р"), "ИЛЕ cop бб"},
      // Below, every "o" is the Latin letter.
      {"cyrillic look-alikes win", Cp("сoр"), "ЛЕ сор бб"},
      {"tie goes cyrillic", Cp("oр"), "ЛЕ ор бб"},
      {"one latin look-alike repaired", Cp("мoлоко"), "ЛЕ молоко бб"},
      {"latin letter without look-alike kept", Cp("мqoлоко"), "ЛЕ мqoлоко бб"},
      {"all look-alike latin word", "COP", "ИЛЕ COP ББ"},
      {"digits first", Cp("2010г"), "ЦБК 2010г"},
      {"latin with digit", "A4", "ИЛЕ A4 ББ"},
      {"number", "12", "ЦК 12"},
      {"mixed case", "qWerty", "ИЛЕ qWerty ?"},
      {"upper case", "ABCD", "ИЛЕ ABCD ББ"},
      {"capitalised", Cp("Москва"), "ЛЕ Москва Бб"},
      {"soft hyphen inside", Cp("кни&shy;га"), "ЛЕ книга бб"},
      {"soft hyphen any case", Cp("кни&SHY;га"), "ЛЕ книга бб"},
      {"numeric reference decoded", Cp("ча&#233;"), "ЛЕ чай бб"},
      {"numeric reference to yo", "&#184;", "ЛЕ е бб"},
      {"four digits not decoded", "&#1105;", "ЗПР & | ХШТ #1105 | ЗПР ;"},
      {"five digits not decoded", Cp("а&#12345;"), "ЛЕ а бб | ЗПР & | ХШТ #12345 | ЗПР ;"},
      {"reference without semicolon", "a&#65b", "ИЛЕ a бб | ЗПР & | ХШТ #65b"},
      {"reference to punctuation", "a&#33;", "ИЛЕ a бб | ЗПР & | ХШТ #33 | ЗПР ;"},
      {"dots run", "....", "ЗПР ...."},
      {"marks apart", "!!", "ЗПР ! | ЗПР !"},
      {"sharp after word", "C#", "ИЛЕ C ББ | ЗПР #"},
      {"hash tag", Cp(" #тег-1"), "РЗД _ ПРБ | ХШТ #тег-1"},
      {"mention", "@user_1 hi", "ФЛВ @user_1 | РЗД _ ПРБ | ИЛЕ hi бб"},
      {"lone hash", "# ", "ЗПР # | РЗД _ ПРБ"},
      {"script swallowed", "<script>x<y</script>", "РЗД tag"},
      {"xml declaration", "<?xml version=\"1.0\"?>b", "РЗД tag | ИЛЕ b бб"},
      {"closing tag in other case", "<SCRIPT>a</Script>b", "РЗД tag | ИЛЕ b бб"},
      {"unclosed script is one tag", "<script>a<b", "РЗД tag | ИЛЕ a бб | ЗПР < ОТК | ИЛЕ b бб"},
      {"unknown tag", "<foo>", "ЗПР < ОТК | ИЛЕ foo бб | ЗПР > ЗАК"},
      {"tag without end", "<b x", "ЗПР < ОТК | ИЛЕ b бб | РЗД _ ПРБ | ИЛЕ x бб"},
      {"self-closing", "<br/>", "РЗД tag"},
      {"closing tag", Cp("</P>и"), "РЗД tag | ЛЕ и бб"},
      {"tag with attributes", "<a href=\"x>y\">z",
       "РЗД tag | ИЛЕ y бб | ЗПР \" | ЗПР > ЗАК | ИЛЕ z бб"},
      {"empty tag name", "<>", "ЗПР < ОТК | ЗПР > ЗАК"},
      {"e-mail", "ivan.petrov@mail.ru", "ЕМЛ ivan.petrov@mail.ru"},
      {"e-mail keeps final dot", "a@b.ru.", "ЕМЛ a@b.ru."},
      {"hyphen ends domain", "ivan@my-site.ru",
       "ЕМЛ ivan@my | ЗПР - | ИЛЕ site бб | ЗПР . | ИЛЕ ru бб"},
      {"at without domain", "a@ b", "ИЛЕ a бб | ЗПР @ | РЗД _ ПРБ | ИЛЕ b бб"},
      {"link", Cp("см. http://ex.ru/a?b=1, далее"),
       "ЛЕ см бб | ЗПР . | РЗД _ ПРБ | УРЛ http://ex.ru/a?b=1, | РЗД _ ПРБ | ЛЕ далее бб"},
      {"secure link any case", "HTTPS://x.org", "УРЛ HTTPS://x.org"},
      {"ftp link", "ftp://h/p", "УРЛ ftp://h/p"},
      {"prefix without host", "http://", "ИЛЕ http бб | ЗПР : | ЗПР / | ЗПР /"},
      {"brackets", "([<", "ЗПР ( ОТК | ЗПР [ ОТК | ЗПР < ОТК"},
      {"line feed and spaces", "\n  ", "РЗД ⏎__ КСТ ПРБ"},
      {"tab and no-break space", "\t\xA0", "РЗД ~~"},
      {"nul and unmapped bytes",
       std::string("a\0\x98\x88\xB9"
                   "b",
                   6),
       "ИЛЕ a бб | РЗД ~~~~ | ИЛЕ b бб"},
      {"micro sign is a letter", "\xB5m", "ЛЕ \xC2\xB5m бб"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SLemma> tokens = Tokenize(c.input);
    EXPECT_EQ(c.expected, DescribeAll(tokens));
    ExpectTiles(c.input, tokens);
  }
}

// The blank at 4 separates the words, so the second one starts at 5. Its source takes in the
// reference, 3 + 5 + 2 = 10 bytes, while its text keeps the 5 letters.
TEST_F(TokenizerTest, WordFieldsKeepTheSource) {
  const std::vector<SLemma> tokens = Tokenize(Cp("Ёлка кни&shy;га"));
  ASSERT_EQ(3u, tokens.size());
  const SLemma& yolka = tokens.front();
  EXPECT_EQ(Cp("Ёлка"), yolka.source);
  EXPECT_EQ(Cp("Елка"), yolka.text);
  EXPECT_EQ(0u, yolka.offset);
  EXPECT_EQ(4u, yolka.sourceLength);
  const SLemma& book = tokens.back();
  EXPECT_EQ(Cp("кни&shy;га"), book.source);
  EXPECT_EQ(Cp("книга"), book.text);
  EXPECT_EQ(5u, book.offset);
  EXPECT_EQ(10u, book.sourceLength);
  EXPECT_EQ(5u, book.textLength);
}

// A reference after a word stays with that word, and one between other kinds yields no token. In
// "&shy;&#1;x" the first token therefore has offset 5; code 1 is no letter, so that reference
// falls apart into marks and a hash tag.
TEST_F(TokenizerTest, SoftHyphenWithoutWordIsSkipped) {
  const struct {
    std::string input;
    const char* expected;
  } cases[] = {
      {Cp("слово&shy;"), "ЛЕ слово бб"},  // belongs to the word before
      {"a &shy;", "ИЛЕ a бб | РЗД _ ПРБ"},
      {"&shy; b", "РЗД _ ПРБ | ИЛЕ b бб"},
      {"&shy;&shy;", ""},
      {"&shy;&#1;x", "ЗПР & | ХШТ #1 | ЗПР ; | ИЛЕ x бб"},
      // The kind after a skipped reference is told by its own first byte.
      {"a &shy;#tag b", "ИЛЕ a бб | РЗД _ ПРБ | ХШТ #tag | РЗД _ ПРБ | ИЛЕ b бб"},
      {"x &shy;@user", "ИЛЕ x бб | РЗД _ ПРБ | ФЛВ @user"},
      {"x &shy;<br> y", "ИЛЕ x бб | РЗД _ ПРБ | РЗД tag | РЗД _ ПРБ | ИЛЕ y бб"},
      {"<td>&shy;</td>", "РЗД tag | РЗД tag"},
      {"&shy;&shy;<b>", "РЗД tag"},
      {"&shy;<foo>", "ЗПР < ОТК | ИЛЕ foo бб | ЗПР > ЗАК"},
      {"&shy;, a", "ЗПР , | РЗД _ ПРБ | ИЛЕ a бб"},
      {"&shy;\n&shy;#1", "РЗД ⏎ КСТ | ХШТ #1"},
      {"&shy;&amp;", "ЗПР & | ИЛЕ amp бб | ЗПР ;"},
      // Before a letter the reference is the word's, which is then no link
      // or address.
      {"&shy;http://a.ru", "ИЛЕ http бб | ЗПР : | ЗПР / | ЗПР / | ИЛЕ a бб | ЗПР . | ИЛЕ ru бб"},
      {"&shy;a@b.ru", "ИЛЕ a бб | ЗПР @ | ИЛЕ b бб | ЗПР . | ИЛЕ ru бб"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::vector<SLemma> tokens = Tokenize(c.input);
    EXPECT_EQ(c.expected, DescribeAll(tokens));
    ExpectTiles(c.input, tokens);
  }
}

TEST_F(TokenizerTest, SoftHyphenAtTheEndIsReported) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Output has to be captured before this call. The text has 7 bytes and the reference starts at
  // 2, the two numbers seen on stdout; stderr names the position just past the last byte, with
  // code 0. The tokens before the reference are kept.
  const std::vector<SLemma> tokens = Tokenize("a &SHY;");
  EXPECT_EQ(" p=2/7\n", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ("Unable to process symbol at pos:7 code: 0/0x0 \"\"\n",
            ::testing::internal::GetCapturedStderr());
  EXPECT_EQ("ИЛЕ a бб | РЗД _ ПРБ", DescribeAll(tokens));
}

TEST_F(TokenizerTest, HashTagNeedsAGapBefore) {
  // A mention after an address or a word is punctuation; after a tag it is a
  // mention again, since tags are separators.
  EXPECT_EQ("ИЛЕ abc бб | ЗПР # | ИЛЕ tag бб", DescribeAll(Tokenize("abc#tag")));
  EXPECT_EQ("РЗД tag | ХШТ #tag", DescribeAll(Tokenize("<b>#tag")));
  EXPECT_EQ("ЕМЛ a@b | ЗПР @ | ИЛЕ c бб", DescribeAll(Tokenize("a@b@c")));
}

// The gap test looks at the last token of the list passed in, even one from an earlier call, so
// joining separate texts in one list changes how a leading hash tag is read.
TEST_F(TokenizerTest, AppendsToTheGivenList) {
  std::vector<SLemma> tokens;
  tokenizer_.process("a", tokens);
  tokenizer_.process("#b", tokens);  // the list's last token is a word
  EXPECT_EQ("ИЛЕ a бб | ЗПР # | ИЛЕ b бб", DescribeAll(tokens));
}

TEST_F(TokenizerTest, EmptyVocabulariesStillTokenize) {
  Tokenizator bare;
  bare.loadHtmlTagVoc(testing::TestData("no-such-file"));  // reported, not fatal
  std::vector<SLemma> tokens;
  // With no tag names the brackets are punctuation, and with no look-alike table the word keeps
  // its Latin letters and still counts as Cyrillic. The loaded tokenizer turns the same word into
  // the Latin "cop".
  bare.process(Cp("<b>coр"), tokens);  // Latin c and o
  EXPECT_EQ("ЗПР < ОТК | ИЛЕ b бб | ЗПР > ЗАК | ЛЕ coр бб", DescribeAll(tokens));
}

TEST_F(TokenizerTest, TagVocabularyFormat) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "tokenizer_test_tags.dic").string();
  {
    std::ofstream out(path, std::ios::binary);
    // Names and flags alternate: title U, xmp -L+, note --+, title --, and odd without flags.
    // Names are stored in lower case; U sets flagU, L sets flagL and + sets withContent, and the
    // second title clears the U of the first.
    out << "TITLE U\n  Xmp -L+ note\r\n--+ title -- odd";
  }
  Tokenizator t;
  t.loadHtmlTagVoc(path);
  std::filesystem::remove(path);
  // Pairs run across lines; a repeated name overwrites; an odd last word is
  // dropped.
  ASSERT_EQ(3u, t.htmlTags().size());
  EXPECT_FALSE(t.htmlTags().at("title").flagU);
  EXPECT_TRUE(t.htmlTags().at("xmp").flagL);
  EXPECT_TRUE(t.htmlTags().at("xmp").withContent);
  EXPECT_FALSE(t.htmlTags().at("xmp").flagU);
  EXPECT_TRUE(t.htmlTags().at("note").withContent);
}

TEST_F(TokenizerTest, MisprintPairsIgnoreLineBreaksAndOddByte) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "tokenizer_test_misprint.voc").string();
  {
    std::ofstream out(path, std::ios::binary);
    // Five bytes, read two at a time: Latin a with а, the line feed with ж, and x left without a
    // partner. The line feed is thus an ordinary first byte.
    out << "a" << Cp("а") << "\n" << Cp("ж") << "x";
  }
  Tokenizator t;
  t.loadMisprintVoc(path);
  std::filesystem::remove(path);
  EXPECT_EQ(0xE0, t.misprint()['a']);
  EXPECT_EQ(0xE6, t.misprint()['\n']);  // "\nж" is a pair too
  EXPECT_EQ('\n', t.misprintBack()[0xE6]);
  EXPECT_EQ(0, t.misprint()['x']);
}

// The letters of a word are classed by the look-alike table in force when
// the text is tokenized: a tokenizer used before the table is loaded
// repairs nothing, and the same one after it does; every byte a letter
// can be, in either case, alone and beside a look-alike of each script.
TEST_F(TokenizerTest, WordsFollowTheLookAlikeTableLoadedLast) {
  Tokenizator t;
  const std::string mixed = Cp("мoлоко COP сoр");
  EXPECT_EQ("ЛЕ мoлоко бб | РЗД _ ПРБ | ИЛЕ COP ББ | РЗД _ ПРБ | ЛЕ сoр бб", DescribeAll([&] {
              std::vector<SLemma> tokens;
              t.process(mixed, tokens);
              return tokens;
            }()));
  t.loadMisprintVoc(testing::DataPath("gra/misprint.voc"));
  for (int c = 1; c < 256; ++c) {
    // Four words per byte: alone, after a Cyrillic letter, after a Latin o, and before Cyrillic Р
    // and Latin p, where the byte can tip the count between scripts. The fixture's tokenizer,
    // loaded before its first text, gives the answer to match.
    for (const std::string& word :
         {std::string(1, static_cast<char>(c)), Cp("м") + static_cast<char>(c),
          "o" + std::string(1, c), std::string(1, static_cast<char>(c)) + Cp("Р") + "p"}) {
      std::vector<SLemma> got, want;
      t.process(word, got);
      tokenizer_.process(word, want);
      EXPECT_EQ(DescribeAll(want), DescribeAll(got)) << c;
    }
  }
  std::vector<SLemma> tokens;
  t.process(mixed, tokens);
  EXPECT_EQ("ЛЕ молоко бб | РЗД _ ПРБ | ИЛЕ COP ББ | РЗД _ ПРБ | ЛЕ сор бб", DescribeAll(tokens));
}

TEST_F(TokenizerTest, OffsetsTileRealDocuments) {
  size_t documents = 0;
  for (const char* folder :
       {"maint-guide", "debian-faq", "developers-reference", "manpages", "fortunes"}) {
    for (const std::string& path : testing::SampleFiles(folder)) {
      SCOPED_TRACE(path);
      const std::string text = core::testing::ReadFile(path);
      const std::vector<SLemma> tokens = Tokenize(text);
      ExpectTiles(text, tokens);
      // An empty text would tile without a single token, so a Russian word is required too.
      EXPECT_TRUE(std::any_of(tokens.begin(), tokens.end(),
                              [](const SLemma& t) { return t.kind == kKindRuWord; }));
      ++documents;
    }
  }
  // Keeps the test from passing when the folders are empty and the loops have nothing to do.
  EXPECT_GT(documents, 300u);
}

TEST_F(TokenizerTest, RealHtmlPage) {
  const std::string page =
      core::testing::ReadFile(testing::SamplePath("maint-guide/index.ru.html"));
  const std::vector<SLemma> tokens = Tokenize(page);
  size_t tags = 0;
  for (const SLemma& t : tokens) tags += t.text == "\x81\x81";
  EXPECT_GT(tags, 100u);
  auto word = std::find_if(tokens.begin(), tokens.end(),
                           [](const SLemma& t) { return t.kind == kKindRuWord; });
  ASSERT_NE(tokens.end(), word);
  EXPECT_EQ(word->source, page.substr(word->offset, word->sourceLength));
}

// Unterminated constructs must not make every later position rescan the rest
// of the text: the look-ahead work stays within a small multiple of the size
// (a rescan per position would be thousands of times the size here).
TEST_F(TokenizerTest, AdversarialInputStaysLinear) {
  const size_t kSize = 64 << 10;
  auto repeat = [&](const std::string& unit) {
    std::string s;
    while (s.size() < kSize) s += unit;
    return s;
  };
  // These texts open constructs that need a search ahead and deny them their end: a bracket, a
  // closing tag, an @ with a domain, or a semicolon.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"tags without >", repeat("<b ")},
      {"script without closing tag", repeat("<script>x ")},
      {"style closed by an unknown tag", repeat("<style>a</styl>")},
      {"dotted local parts without @", repeat("a.")},
      {"local parts ending at a bad @", repeat("a@@")},
      {"long local part", std::string(kSize, 'x') + "@"},
      {"digits after &#", repeat("&#1234567")},
      {"angle brackets", repeat("<<")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SLemma> tokens = Tokenize(c.text);
    EXPECT_LE(tokenizer_.TEST_ScanWork(), 3 * c.text.size());
    ASSERT_FALSE(tokens.empty());
    // The last token has to end where the text ends, so low scan work cannot come from giving up
    // early.
    EXPECT_EQ(c.text.size(), size_t{tokens.back().offset} + tokens.back().sourceLength);
  }
}

}  // namespace
}  // namespace morphology
