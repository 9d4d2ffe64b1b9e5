/*
 * Compares conversions between UCS-4, UTF-8 and four one-byte Cyrillic pages with those of the C
 * library's iconv. UCS-4 text is a byte string with four bytes per character, high byte first, and
 * it is the middle step when Encoding goes from one page to another. Ours and Iconv both turn a
 * refusal into nullopt, so one comparison covers results and failures alike. Fixed examples then
 * settle what that comparison leaves open: the exception texts, unusual UTF-8 forms and the
 * separate 866 to 1251 table.
 */
#include "core/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/cp1251.h"

namespace core {
namespace {

// Takes int because values such as 0xC0 in a braced list of char would be a narrowing error where
// char is signed.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// High byte first, as "UCS-4BE" asks: 0x0410 gives 00 00 04 10.
std::string Ucs4(uint32_t cp) {
  return Bytes({static_cast<int>(cp >> 24), static_cast<int>((cp >> 16) & 0xFF),
                static_cast<int>((cp >> 8) & 0xFF), static_cast<int>(cp & 0xFF)});
}

// The C library's converter is the reference; nullopt when it refuses.
class Iconv {
 public:
  // iconv_open wants the target first, so the arguments change places here.
  Iconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) ADD_FAILURE() << "iconv_open " << from << " " << to;
  }
  ~Iconv() { iconv_close(cd_); }

  std::optional<std::string> operator()(const std::string& in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset after a refusal
    // Eight bytes per input byte are more than these conversions need (one page byte gives four),
    // so a failure cannot come from lack of room.
    std::string out(in.size() * 8 + 16, '\0');
    // iconv's parameter is not const, but it only moves the pointer and leaves the input bytes
    // alone.
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
    if (rc != 0) return std::nullopt;  // -1: refused; >0: irreversible
    out.resize(out.size() - dst_left);
    return out;
  }

 private:
  iconv_t cd_;
};

// Only EConvException counts as a refusal; another exception passes through and fails the test.
template <typename Fn>
std::optional<std::string> Ours(Fn fn, const std::string& in) {
  try {
    return fn(in);
  } catch (const EConvException&) {
    return std::nullopt;
  }
}

struct PageCase {
  const char* iconv_name;
  TEncoding encoding;
  std::string (*to_ucs4)(std::string_view);
  std::string (*from_ucs4)(std::string_view);
};

const PageCase kPages[] = {
    {"CP1251", TEncoding::CP1251, Cp1251ToUCS4, UCS4ToCp1251},
    {"CP866", TEncoding::CP866, Cp866ToUCS4, UCS4ToCp866},
    {"KOI8-R", TEncoding::KOI8R, Koi8rToUCS4, UCS4ToKoi8r},
    {"ISO-8859-5", TEncoding::ISO88595, ISO88595ToUCS4, UCS4ToISO88595},
};

TEST(CodePageTest, EveryByteDecodesAsTheCLibraryDoes) {
  for (const PageCase& page : kPages) {
    Iconv ref(page.iconv_name, "UCS-4BE");
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(std::string(page.iconv_name) + " byte " + std::to_string(b));
      const std::string in(1, static_cast<char>(b));
      EXPECT_EQ(Ours(page.to_ucs4, in), ref(in));
    }
  }
}

TEST(CodePageTest, EveryCharacterEncodesAsTheCLibraryDoes) {
  for (const PageCase& page : kPages) {
    // Counts the characters a page accepts. CP1251 has 255 because its byte 0x98 stands for no
    // character; a table that sent two characters to one byte would raise the count.
    int mapped = 0;
    Iconv iconv_ref("UCS-4BE", page.iconv_name);
    // Every table lies below U+2600; above it a sample shows nothing maps.
    for (uint32_t cp = 0; cp <= 0xFFFF; cp += cp < 0x2600 ? 1 : 97) {
      const std::string in = Ucs4(cp);
      auto ours = Ours(page.from_ucs4, in);
      auto ref = iconv_ref(in);
      if (ours != ref) ADD_FAILURE() << page.iconv_name << " U+" << std::hex << cp;
      if (ours) ++mapped;
    }
    // Every table is a bijection on the bytes it defines.
    EXPECT_EQ(mapped, page.encoding == TEncoding::CP1251 ? 255 : 256) << page.iconv_name;
  }
}

TEST(CodePageTest, Utf8AgreesWithTheCLibraryOverAllCharacters) {
  std::string ucs4;
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not characters. A single one would make iconv refuse, and the whole text goes
    // through it in one call.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    ucs4 += Ucs4(cp);
  }
  const std::string utf8 = UCS4ToUtf8(ucs4);
  EXPECT_EQ(std::optional<std::string>(utf8), Iconv("UCS-4BE", "UTF-8")(ucs4));
  EXPECT_EQ(Utf8ToUCS4(utf8), ucs4);
}

TEST(CodePageTest, EncodingGoesThroughUcs4BetweenEveryPair) {
  // Russian text that every page holds.
  const std::string utf8 = "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 \xD1\x91 \xD0\xAF\xD1\x8F!";
  const TEncoding all[] = {TEncoding::UCS4,     TEncoding::UTF8,   TEncoding::KOI8R,
                           TEncoding::ISO88595, TEncoding::CP1251, TEncoding::CP866};
  for (TEncoding src : all) {
    // The text is first brought into src, so that the inner loop starts from a valid string of
    // that encoding.
    const std::string in = Encoding(TEncoding::UTF8, src, utf8);
    for (TEncoding dst : all) {
      SCOPED_TRACE(EncodingName(src) + " -> " + EncodingName(dst));
      // The trip back to UTF-8 lets one expected text serve for all 36 pairs, those with equal
      // source and target included.
      EXPECT_EQ(Encoding(dst, TEncoding::UTF8, Encoding(src, dst, in)), utf8);
    }
  }
  // A round trip could hide two errors that cancel out, so one direct result is fixed: C0 is
  // U+0410 and becomes E1, FF is U+044F and becomes D1.
  EXPECT_EQ(Encoding(TEncoding::CP1251, TEncoding::KOI8R, Bytes({0xC0, 0xFF})),
            Bytes({0xE1, 0xD1}));
}

TEST(CodePageTest, SameEncodingKeepsTheText) {
  EXPECT_EQ(Encoding(TEncoding::CP1251, TEncoding::CP1251, "\xC0\xE1\xE2"), "\xC0\xE1\xE2");
  EXPECT_EQ(Encoding(TEncoding::UTF8, TEncoding::UTF8, "abc"), "abc");
}

TEST(CodePageTest, KnownConversions) {
  EXPECT_EQ(Cp1251ToUCS4(Bytes({0xC0, 0xFF})), Bytes({0, 0, 4, 0x10, 0, 0, 4, 0x4F}));
  EXPECT_EQ(UCS4ToCp1251(Bytes({0, 0, 4, 0x10, 0, 0, 4, 0x4F})), Bytes({0xC0, 0xFF}));
  EXPECT_EQ(Cp1251ToUCS4("\xB9"), Ucs4(0x2116));
  EXPECT_EQ(UCS4ToCp866(Ucs4(0x2116)), "\xFC");
  EXPECT_EQ(UCS4ToUtf8(Ucs4(0x0410)), "\xD0\x90");
  // The old six-byte form holds 31 bits, one in the lead byte and six in each of the five others,
  // so this is the largest value it can carry.
  EXPECT_EQ(UCS4ToUtf8(Ucs4(0x7FFFFFFF)), Bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}));
  // Overlong forms are taken as they stand.
  EXPECT_EQ(Utf8ToUCS4(Bytes({0xC0, 0x80})), Ucs4(0));
  EXPECT_EQ(Utf8ToUCS4(Bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})), Ucs4(0x7FFFFFFF));
  EXPECT_EQ(GetCodePage(), "CP1251");
  for (TEncoding e : {TEncoding::UCS4, TEncoding::UTF8, TEncoding::KOI8R, TEncoding::ISO88595,
                      TEncoding::CP1251, TEncoding::CP866}) {
    // The target differs from the source in each round, so empty text goes through a real
    // conversion.
    EXPECT_EQ(Encoding(e, e == TEncoding::UTF8 ? TEncoding::CP866 : TEncoding::UTF8, ""), "");
  }
}

TEST(CodePageTest, FailuresNameTheStepAndTheSymbol) {
  struct Case {
    std::string (*fn)(std::string_view);
    std::string input;
    std::string message;
  };
  // The symbol is the failing unit alone: "a\x98" names $98, and a UCS-4 character is shown with
  // eight digits. Where the input is cut short or the UTF-8 is malformed, no symbol is given and
  // the message ends after the space.
  const Case cases[] = {
      {Cp1251ToUCS4, "a\x98", "Can't convert from Cp1251 to UCS4 symbol $98"},
      {UCS4ToKoi8r, Ucs4(0x2116), "Can't convert from UCS4 to Koi8r symbol $00002116"},
      {UCS4ToCp1251, Ucs4(0xFF), "Can't convert from UCS4 to Cp1251 symbol $000000FF"},
      {UCS4ToCp1251, Ucs4(0x1F600), "Can't convert from UCS4 to Cp1251 symbol $0001F600"},
      {UCS4ToISO88595, "abc", "Can't convert from UCS4 to ISO 8859-5 symbol "},
      {UCS4ToCp866, "abcde", "Can't convert from UCS4 to Cp866 symbol "},
      {UCS4ToUtf8, "abc", "Can't convert from UCS4 to Utf8 symbol "},
      {UCS4ToUtf8, Ucs4(0x80000000), "Can't convert from UCS4 to Utf8 symbol $80000000"},
      {Utf8ToUCS4, "\xD0\x41", "Can't convert from Utf8 to UCS4 symbol "},
      {Utf8ToUCS4, "\xE0\xA0", "Can't convert from Utf8 to UCS4 symbol "},
      {Utf8ToUCS4, "\x80", "Can't convert from Utf8 to UCS4 symbol "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      (void)c.fn(c.input);
      ADD_FAILURE() << "no exception";
    } catch (const EConvException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // Encoding reports the step that failed.
  try {
    (void)Encoding(TEncoding::CP1251, TEncoding::UTF8, "\x98");
    ADD_FAILURE();
  } catch (const EConvException& e) {
    EXPECT_EQ(e.SrcEncoding, "Cp1251");
    // The target asked for was UTF-8, but the first step, to UCS4, is the one that failed and is
    // named.
    EXPECT_EQ(e.DstEncoding, "UCS4");
    EXPECT_EQ(e.Symbol, "$98");
  }
}

TEST(Decode866To1251Test, TableRowsAndInPlaceForm) {
  // This table does not refuse: bytes it has no letter for, such as B3, become a space (0x20), and
  // so do the control bytes 01 and 09.
  struct Case {
    unsigned char in, want;
  } cases[] = {{0x80, 0xC0}, {0x9F, 0xDF}, {0xA0, 0xE0}, {0xAF, 0xEF}, {0xB3, 0x20}, {0xDF, 0x20},
               {0xE0, 0xF0}, {0xEF, 0xFF}, {0xF0, 0xA8}, {0xF1, 0xB8}, {0xF2, 0xB2}, {0xF3, 0xB3},
               {0xF4, 0x20}, {0xF5, 0x20}, {0xF6, 0xAF}, {0xF7, 0xBF}, {0xF8, 0xAA}, {0xF9, 0xBA},
               {0xFA, 0x20}, {0xFB, 0xB1}, {0xFC, 0xB9}, {0xFD, 0x20}, {0xFF, 0x20}, {0x09, 0x20},
               {0x01, 0x20}, {'A', 'A'},   {0x7F, 0x7F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.in));
    // The index must be unsigned; 0x80 as a signed char would point before the table.
    EXPECT_EQ(ConvertSet[c.in], c.want);
  }
  // The letters agree with the published code page 866.
  for (int c = 0x80; c <= 0xAF; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(Decode866To1251(one), Encoding(TEncoding::CP866, TEncoding::CP1251, one)) << c;
  }
  std::string text = Encoding(TEncoding::UTF8, TEncoding::CP866, "Ёж в тумане\t!");
  // This form rewrites the characters where they stand, one byte for one, up to the closing zero.
  // The tab comes out as a space.
  Decode866To1251(text.data());
  EXPECT_EQ(text, Cp("Ёж в тумане !"));
  char empty[1] = {0};
  Decode866To1251(empty);
  EXPECT_EQ(empty[0], 0);
}

}  // namespace
}  // namespace core
