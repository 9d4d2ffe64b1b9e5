// Code-page detection: the three readings of real Russian text, the tables,
// the scan rules and the inputs that must come back unharmed.
#include "pipeline/auto_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "core/code_page.h"
#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "pipeline/internal/auto_decode.h"

namespace pipeline {
namespace {

using core::Cp;
using internal::TCharset;

const char* const kSentence =
    "Привет, мир! Это простой русский текст для проверки определения кодировки.";

std::string Koi(std::string_view cp1251) {
  return core::Encoding(core::TEncoding::CP1251, core::TEncoding::KOI8R, cp1251);
}

TEST(AutoDecode, SentenceInEveryEncodingComesBackAsWindows1251) {
  const std::string win = Cp(kSentence);
  struct Case {
    const char* name;
    std::string text;
    TCharset charset;
  } cases[] = {{"windows-1251", win, TCharset::kWin1251},
               {"koi8-r", Koi(win), TCharset::kKoi8r},
               {"utf-8", kSentence, TCharset::kUtf8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const internal::TCharsetDecision d = internal::Charset_Decide(c.text);
    EXPECT_EQ(d.Charset, c.charset);
    EXPECT_EQ(d.Score, -62);  // 62 letters, nothing bad, nothing impossible
    EXPECT_EQ(Charset_Set_Win(c.text), win);
    EXPECT_EQ(Charset_Set_Win_Changes(c.text), c.charset != TCharset::kWin1251);
  }
}

TEST(AutoDecode, TablesHaveTheirSizesAndAgree) {
  int pairs = 0, triples = 0, triples_looked_up = 0;
  for (int a = 0xE0; a <= 0xFF; ++a) {
    triples += internal::Charset_TripleRowSize(a);
    for (int b = 0xE0; b <= 0xFF; ++b) {
      pairs += internal::Charset_PairImpossible(a, b);
      for (int c = 0xE0; c <= 0xFF; ++c) {
        if (!internal::Charset_TripleImpossible(a, b, c)) continue;
        ++triples_looked_up;
        // No triple holds an impossible pair.
        EXPECT_FALSE(internal::Charset_PairImpossible(a, b)) << a << " " << b;
        EXPECT_FALSE(internal::Charset_PairImpossible(b, c)) << b << " " << c;
      }
    }
  }
  EXPECT_EQ(pairs, 302);
  EXPECT_EQ(triples, 9932);
  // Every entry of the rows is found by the look-up, none more.
  EXPECT_EQ(triples_looked_up, 9932);
  EXPECT_EQ(internal::Charset_TripleRowSize(0xE1), 414);  // б
  EXPECT_EQ(internal::Charset_TripleRowSize(0xFA), 57);   // ъ
  EXPECT_EQ(internal::Charset_TripleRowSize(0x41), 0);
}

TEST(AutoDecode, KoiTableOverAllHighBytes) {
  for (int c = 0x80; c <= 0xFF; ++c) {
    SCOPED_TRACE(c);
    const unsigned char got = internal::Charset_KoiByte(c);
    if (c >= 0xC0) {
      // Letters: the published page, as the core converter has it.
      const std::string ucs = core::Koi8rToUCS4(std::string(1, static_cast<char>(c)));
      EXPECT_EQ(std::string(1, static_cast<char>(got)), core::UCS4ToCp1251(ucs));
    } else if (c == 0xA3) {
      EXPECT_EQ(got, 0xB8);
    } else if (c == 0x9B) {
      EXPECT_EQ(got, 0xBB);
    } else if (c == 0x9D) {
      EXPECT_EQ(got, 0xAB);
    } else {
      EXPECT_EQ(got, c);  // KOI8-R Ё (0xB3) included
    }
  }
  for (int c = 0; c < 0x80; ++c) EXPECT_EQ(internal::Charset_KoiByte(c), c);
}

TEST(AutoDecode, LowerCaseOverAllBytes) {
  for (int c = 0; c < 256; ++c) {
    const std::string s(1, static_cast<char>(c));
    const bool lowered = (c >= 0xC0 && c <= 0xDF) || (c >= 'A' && c <= 'Z');
    EXPECT_EQ(static_cast<unsigned char>(Charset_Win_LowerCase(s)[0]), lowered ? c + 0x20 : c) << c;
  }
}

TEST(AutoDecode, InputsThatComeBackUnchanged) {
  std::string longAscii(20000, 'a');
  longAscii += Koi(Cp(kSentence));  // high bytes only after the first 20,000
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"ascii", "plain <b>ASCII</b> text, 123\r\n\t"},
      {"high bytes after 20,000", longAscii},
      {"tie keeps windows-1251", "\xE0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Charset_Set_Win(c.text), c.text);
    EXPECT_FALSE(Charset_Set_Win_Changes(c.text));
    EXPECT_EQ(internal::Charset_Decide(c.text).Charset, TCharset::kWin1251);
  }
  EXPECT_EQ(internal::Charset_Decide("\xE0").Score, -1);
}

TEST(AutoDecode, LongTextJudgedByItsStartConvertedWhole) {
  std::string utf;
  while (utf.size() < 30000) utf += std::string(kSentence) + "\n";
  const std::string win = Cp(utf);
  EXPECT_TRUE(Charset_Set_Win(utf) == win);
  // A KOI8-R tail behind a Windows-1251 start is not looked at.
  std::string mixed = win.substr(0, 21000) + Koi(win.substr(0, 100));
  EXPECT_TRUE(Charset_Set_Win(mixed) == mixed);
}

TEST(AutoDecode, Utf8ReadingDropsWhatTheCodePageLacks) {
  // ё becomes 0xB8, the euro sign 0x88; CJK is dropped, the text is shorter.
  const std::string utf = std::string(kSentence) + " Ещё ёлка € 中.";
  const std::string out = Charset_Set_Win(utf);
  EXPECT_EQ(out, Cp(kSentence) + Cp(" Ещё ёлка ") + "\x88" + " .");
  EXPECT_NE(out.find('\xB8'), std::string::npos);
}

TEST(AutoDecode, MalformedAndOverLongUtf8NeverBecomeZero) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"over-long slash", "\xC0\xAF", ""},
      {"over-long NUL", "\xC0\x80", ""},
      {"over-long three bytes", "\xE0\x80\x80", ""},
      {"over-long four bytes", "\xF0\x80\x80\xAF", ""},
      {"surrogate", "\xED\xA0\x80", "\xA0"},  // 0xA0 alone is a no-break space
      {"Latin-1 guillemets alone",
       "\xAB"
       "a"
       "\xBB",
       "\xAB"
       "a"
       "\xBB"},
      {"cut sequence", "\xD0", ""},
      {"no-break space alone", "\xA0", "\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(internal::Charset_Utf8_Win(c.in), c.out);
  }
  // In a document the UTF-8 reading wins, an over-long form must not cut
  // the text at a zero byte.
  const std::string doc = std::string(kSentence) + "\xC0\x80" + kSentence;
  const std::string out = Charset_Set_Win(doc);
  EXPECT_EQ(out.find('\0'), std::string::npos);
  EXPECT_EQ(out, Cp(kSentence) + Cp(kSentence));
}

TEST(AutoDecode, SampleStopsAtThe255thHighByte) {
  EXPECT_EQ(internal::Charset_Prepare("abc"), "");
  EXPECT_EQ(internal::Charset_Prepare("a\xE0z"), "a\xE0");
  std::string s = "x" + std::string(300, '\xE0') + "tail";
  EXPECT_EQ(internal::Charset_Prepare(s), s.substr(0, 256));
  // High bytes at every density and place, the 255th anywhere in a step
  // of sixteen or in the bytes after the last whole step.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    std::string t(rng() % 1200, 'a');
    const unsigned density = 1 + rng() % 16;
    for (char& c : t)
      if (rng() % density == 0) c = static_cast<char>(0x80 + rng() % 128);
    int high = 0;
    size_t end = 0;
    for (size_t k = 0; k < t.size() && high < 255; ++k)
      if (static_cast<unsigned char>(t[k]) >= 0x80) ++high, end = k + 1;
    ASSERT_EQ(internal::Charset_Prepare(t), t.substr(0, end)) << i;
  }
}

TEST(AutoDecode, BadCountSkipsGuillemetsAndYo) {
  EXPECT_EQ(internal::Charset_Count_Bad("\x81\n\x82"), 3);
  for (const char* skip : {"\xA8", "\xAB", "\xB8", "\xBB"}) {
    SCOPED_TRACE(static_cast<unsigned char>(skip[0]));
    EXPECT_EQ(internal::Charset_Count_Bad(std::string("\x81\t") + skip + "\x81\x82\x83"), 5);
  }
  // A « early, and UTF-8 и and л (continuation bytes 0xB8 and 0xBB) early,
  // must not hide the bad bytes behind them.
  const std::string text = std::string("\xC2\xAB") + "и л\n\n\n\n\n" + kSentence + "\n\n\n";
  EXPECT_EQ(Charset_Set_Win(text), Cp("«и л\n\n\n\n\n") + Cp(kSentence) + "\n\n\n");
  EXPECT_EQ(Charset_Set_Win(Cp(text)), Cp(text));
}

TEST(AutoDecode, PairsAndTriplesAtTheEnd) {
  // A pair ending on the last byte is tested.
  EXPECT_EQ(internal::Charset_Count_Pairs("\xE0\xFA"), 1);  // аъ
  // Find a triple of the table and test it inside and at the end of a text.
  std::string triple;
  for (int b = 0xE0; b <= 0xFF && triple.empty(); ++b)
    for (int c = 0xE0; c <= 0xFF && triple.empty(); ++c)
      if (internal::Charset_TripleImpossible(0xEE, b, c))
        triple = {'\xEE', static_cast<char>(b), static_cast<char>(c)};
  ASSERT_FALSE(triple.empty());
  EXPECT_EQ(internal::Charset_Count_Pairs(triple + " "), 1);
  EXPECT_EQ(internal::Charset_Count_Pairs(triple), 0);  // third letter is the last byte
  // A second pair that is impossible counts once and is not taken again.
  EXPECT_EQ(internal::Charset_Count_Pairs("\xEE\xE0\xFA "), 1);      // о а ъ
  EXPECT_EQ(internal::Charset_Count_Pairs("\xEE\xE0\xFA\xFB "), 2);  // ъ ы is a pair of its own
}

TEST(AutoDecode, RealDocumentsInEveryEncoding) {
  // Real Russian pages, converted by iconv as they would arrive.
  namespace fs = std::filesystem;
  int koi8 = 0, utf = 0, checked = 0;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(VOSTREL_SOURCE_DIR "/data/sample"))
    if (e.is_regular_file() && e.path().filename() != "NOTICE") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (size_t i = 0; i < files.size(); i += 3) {  // a third of them keeps the test quick
    const std::string win = core::testing::ReadFile(files[i].string());
    SCOPED_TRACE(files[i].string());
    ++checked;
    const bool russian = !internal::Charset_Prepare(win.substr(0, 20000)).empty();
    EXPECT_TRUE(Charset_Set_Win(win) == win);
    EXPECT_TRUE(Charset_Set_Win(core::AnsiToUtf8(win)) == win) << "utf-8";
    // Whether a text would be converted, told without converting it.
    for (const std::string& text : {win, core::AnsiToUtf8(win)})
      EXPECT_EQ(Charset_Set_Win_Changes(text), Charset_Set_Win(text) != text);
    ++utf;
    std::string koi;
    try {
      koi = Koi(win);
    } catch (const core::EConvException&) {
      continue;  // KOI8-R lacks a character of this page (a dash, a guillemet)
    }
    ++koi8;
    EXPECT_EQ(internal::Charset_Decide(koi).Charset,
              russian ? TCharset::kKoi8r : TCharset::kWin1251);
    // The replacement table keeps KOI8-R's other signs (the no-break space
    // 0x9A, the degree sign 0x9C) as they are: only pages without them come
    // back byte for byte.
    if (std::all_of(win.begin(), win.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x80 || static_cast<unsigned char>(c) >= 0xC0;
        })) {
      EXPECT_TRUE(Charset_Set_Win(koi) == win) << "koi8-r";
    }
    EXPECT_EQ(Charset_Set_Win_Changes(koi), Charset_Set_Win(koi) != koi);
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(koi8, 80);
  EXPECT_EQ(utf, checked);
}

// Random samples of every kind the detection meets (Windows-1251, KOI8-R,
// UTF-8 and CP866 text among markup, line ends and stray bytes, their
// mixtures, bytes at random, texts past the work bytes), each decision and
// its score folded into a digest of what this code decided when the table
// was made: a change of the detection's speed that changed a decision
// shows here.
TEST(AutoDecode, RandomSamplesDecideAsTheTableSays) {
  std::mt19937 rng(20261219);
  const std::vector<std::string> words = {
      Cp("привет"), Cp("мир"),   Cp("Это"),    Cp("текст"), Cp("ЁЛКА"), Cp("ёж"),
      Cp("щёлк"),   Cp("объём"), Cp("Россия"), Cp("и"),     Cp("в"),    Cp("цитата"),
      "<p>",        "</div>",    "&nbsp;",     "\r\n",      "\n",       "\t",
      "2026",       "x",         "Hello",      ",",         ".",        "\xA0"};
  const auto text = [&](size_t n) {
    std::string t;
    while (t.size() < n) t += words[rng() % words.size()] + (rng() % 3 == 0 ? "" : " ");
    return t;
  };
  uint64_t h = 0xCBF29CE484222325ull;
  const auto fold = [&](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  int decided[4] = {};
  for (int i = 0; i < 1500; ++i) {
    const size_t n = i % 50 == 0 ? 30000 : rng() % 2000;
    const std::string win = text(n);
    std::string sample;
    switch (rng() % 7) {
      case 0:
        sample = win;
        break;
      case 1:
        sample = Koi(win);
        break;
      case 2:
        sample = core::AnsiToUtf8(win);
        break;
      case 3:
        sample = core::Encoding(core::TEncoding::CP1251, core::TEncoding::CP866, win);
        break;
      case 4:
        sample = Koi(win.substr(0, win.size() / 2)) + win.substr(win.size() / 2);
        break;
      case 5:
        sample = core::AnsiToUtf8(win) + Koi(win);
        break;
      default:
        for (size_t k = 0; k < n; ++k) sample += static_cast<char>(rng() % 256);
    }
    if (rng() % 5 == 0 && !sample.empty()) sample[rng() % sample.size()] = static_cast<char>(rng());
    const internal::TCharsetDecision d = internal::Charset_Decide(sample);
    ++decided[static_cast<int>(d.Charset)];
    fold(static_cast<uint64_t>(d.Charset));
    fold(static_cast<uint64_t>(d.Score));
    fold(Charset_Set_Win_Changes(sample));
  }
  // The samples reach every reading the detection can choose.
  EXPECT_GT(decided[static_cast<int>(TCharset::kWin1251)], 100);
  EXPECT_GT(decided[static_cast<int>(TCharset::kKoi8r)], 100);
  EXPECT_GT(decided[static_cast<int>(TCharset::kUtf8)], 100);
  EXPECT_EQ(h, 0xa2b0aa89749234aaull) << std::hex << h;
}

}  // namespace
}  // namespace pipeline
