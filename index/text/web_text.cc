#include "index/text/web_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/errors.h"
#include "core/number_text.h"
#include "core/str_replace.h"
#include "core/string_list.h"

namespace idx {
namespace {

// Per-byte replacement texts of an escaper (at most 8 bytes each; a byte
// without one stands for itself). The first pass sums the lengths, the
// second writes into a buffer of exactly that size, so each call allocates
// once. A replaced byte writes a fixed 8-byte block and advances by its own
// length, with no branch on its length, which keeps HTML with many escapes
// fast.
class EscapeTable {
 public:
  EscapeTable() {
    for (int c = 0; c < 256; ++c) {
      std::memset(text_[c], 0, sizeof text_[c]);
      text_[c][0] = static_cast<char>(c);
      len_[c] = 1;
      same_[c] = true;
    }
  }
  void Set(unsigned char c, std::string_view text) {
    std::memset(text_[c], 0, sizeof text_[c]);
    std::memcpy(text_[c], text.data(), text.size());
    len_[c] = static_cast<unsigned char>(text.size());
    same_[c] = text.size() == 1 && static_cast<unsigned char>(text[0]) == c;
    // The bytes from 32 up that are replaced, for the 16-byte scan, which
    // tries only as many as there are (JSON two, XML five). A table that
    // replaces more (URLs) goes byte by byte.
    size_t n = 0;
    for (int b = 32; b < 256; ++b)
      if (!same_[b] && n++ < std::size(replaced_)) replaced_[n - 1] = static_cast<unsigned char>(b);
    scan_ = n <= std::size(replaced_);
    replaced_count_ = scan_ ? n : 0;
  }

  // For text written into a larger output, through a buffer on the stack
  // (no replacement is longer than 8 bytes).
  void AppendTo(std::string& out, std::string_view str) const {
    constexpr size_t kPiece = 1024;
    char buf[8 * kPiece + 8];
    for (size_t at = 0; at < str.size(); at += kPiece)
      out.append(buf, WriteTo(buf, str.substr(at, kPiece)));
  }

  std::string Apply(std::string_view str) const {
    size_t len = 0;
    for (unsigned char c : str) len += len_[c];
    std::string out(len + sizeof text_[0], '\0');  // room for the last block
    WriteTo(out.data(), str);
    out.resize(len);  // shrinking keeps the one buffer
    return out;
  }

  // Sixteen bytes are copied as they stand and tried at once for the control
  // bytes and the replaced bytes from 32 up; the first such byte is written
  // as an 8-byte block advanced by its own length, and the next sixteen are
  // taken from the byte after it. A report's texts are runs of a few dozen
  // bytes between replaced ones, and the byte loop was a fifth of writing a
  // report; a control byte that stands for itself (XML's tab, LF, CR) costs
  // one step. The room asked of the caller covers the 16-byte stores: no
  // byte is written shorter than itself, so while 16 bytes are left, at
  // least 16 bytes of room are.
  char* WriteTo(char* w, std::string_view str) const {
#if defined(__SSE2__)
    if (scan_) {
      switch (replaced_count_) {
        case 0:
          return Scan<0>(w, str);
        case 1:
          return Scan<1>(w, str);
        case 2:
          return Scan<2>(w, str);
        case 3:
          return Scan<3>(w, str);
        case 4:
          return Scan<4>(w, str);
        case 5:
          return Scan<5>(w, str);
        default:
          return Scan<6>(w, str);
      }
    }
#endif
    return Bytes(w, str.data(), str.data() + str.size());
  }

 private:
  char* Bytes(char* w, const char* p, const char* end) const {
    for (; p != end; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      std::memcpy(w, text_[c], sizeof text_[c]);
      w += len_[c];
    }
    return w;
  }

#if defined(__SSE2__)
  // WriteTo for a table that replaces n bytes from 32 up.
  template <size_t n>
  char* Scan(char* w, std::string_view str) const {
    const char* p = str.data();
    const char* const end = p + str.size();
    // c < 32 unsigned is (c ^ 0x80) < (32 ^ 0x80) signed.
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i below = _mm_set1_epi8(static_cast<char>(0xA0));
    __m128i replaced[n > 0 ? n : 1];
    for (size_t k = 0; k < n; ++k) replaced[k] = _mm_set1_epi8(static_cast<char>(replaced_[k]));
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
      __m128i hit = _mm_cmplt_epi8(_mm_xor_si128(v, flip), below);
      for (size_t k = 0; k < n; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, replaced[k]));
      auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (bits == 0) {
        p += 16;
        w += 16;
        continue;
      }
      // The other hits among these sixteen are known already: after each
      // the next sixteen bytes are copied again, and only when no hit is
      // left (or fewer than sixteen bytes) are new ones tried. A report's
      // texts hold a replaced byte every eight or nine bytes, and trying
      // again after every hit was half the cost of the escaping.
      for (;;) {
        const int k = std::countr_zero(bits);
        p += k;
        w += k;
        const auto c = static_cast<unsigned char>(*p++);
        std::memcpy(w, text_[c], sizeof text_[c]);
        w += len_[c];
        bits >>= k + 1;
        if (bits == 0 || end - p < 16) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      }
    }
    return Bytes(w, p, end);
  }
#endif

  char text_[256][8];
  unsigned char len_[256];
  bool same_[256];
  unsigned char replaced_[6] = {};
  size_t replaced_count_ = 0;
  bool scan_ = true;
};

const EscapeTable& XmlTable() {
  static const EscapeTable table = [] {
    EscapeTable t;
    for (int c = 0; c < 32; ++c)
      if (c != 9 && c != 10 && c != 13) t.Set(c, " ");
    t.Set('&', "&amp;");
    t.Set('<', "&lt;");
    t.Set('>', "&gt;");
    t.Set('"', "&quot;");
    t.Set('\'', "&apos;");
    return t;
  }();
  return table;
}

const EscapeTable& JsonTable() {
  static const EscapeTable table = [] {
    EscapeTable t;
    for (int c = 0; c < 32; ++c) t.Set(c, " ");
    t.Set('\\', "\\\\");
    t.Set('"', "\\\"");
    t.Set(9, "\\t");
    t.Set(8, "\\b");
    t.Set(12, "\\f");
    // A CR LF pair gives \r\n, the same as each byte on its own.
    t.Set(13, "\\r");
    t.Set(10, "\\n");
    return t;
  }();
  return table;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Whole number of the bytes s[from-1 .. from+len-2] (1-based, clipped at the
// end as the runtime's Copy does); -1 when empty or not all digits.
int Field(std::string_view s, size_t pos, size_t len) {
  if (pos - 1 >= s.size()) return -1;
  const std::string_view f = s.substr(pos - 1, len);
  if (f.empty()) return -1;
  int v = 0;
  for (char c : f) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool SameNonDigit(std::string_view s, size_t a, size_t b) {
  return s[a - 1] == s[b - 1] && !core::IsDigitAscii(static_cast<unsigned char>(s[a - 1]));
}

}  // namespace

std::string ReplaceXMLStr(std::string_view str) { return XmlTable().Apply(str); }

void AppendXMLStr(std::string& out, std::string_view str) { XmlTable().AppendTo(out, str); }

char* WriteXMLStr(char* out, std::string_view str) { return XmlTable().WriteTo(out, str); }

char* WriteJSONStr(char* out, std::string_view str) { return JsonTable().WriteTo(out, str); }

std::string ReplaceXMLStrBack(std::string_view str) {
  // One left-to-right pass decodes the same as replacing lt, gt, quot, apos
  // and then amp one after another: no replacement can form a new entity,
  // and amp comes last in both.
  return core::ReplaceXMLStrBackFast(str);
}

std::string NormalizeXMLSym(std::string_view str) {
  static constexpr std::string_view kUpper[] = {"&AMP;", "&LT;", "&GT;", "&QUOT;", "&APOS;"};
  static constexpr std::string_view kLower[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
  std::string out(str);
  for (size_t p = out.find('&'); p != std::string::npos; p = out.find('&', p + 1)) {
    for (size_t k = 0; k < 5; ++k) {
      if (out.compare(p, kUpper[k].size(), kUpper[k]) == 0) {
        out.replace(p, kUpper[k].size(), kLower[k]);  // same length
        break;
      }
    }
  }
  return out;
}

std::string ReplaceJSONStr(std::string_view str) { return JsonTable().Apply(str); }

void AppendJSONStr(std::string& out, std::string_view str) { JsonTable().AppendTo(out, str); }

std::string ReplaceJSONStrBack(std::string_view str) {
  auto decoded = [](char c) -> int {
    switch (c) {
      case '"':
        return '"';
      case '\\':
        return '\\';
      case 'b':
        return 8;
      case 'f':
        return 12;
      case 'n':
        return 10;
      case 'r':
        return 13;
      case 't':
        return 9;
      default:
        return -1;
    }
  };
  size_t pairs = 0;
  for (size_t i = 0; i + 1 < str.size(); ++i) {
    if (str[i] == '\\' && decoded(str[i + 1]) >= 0) {
      ++pairs;
      ++i;
    }
  }
  std::string out;
  out.reserve(str.size() - pairs);
  for (size_t i = 0; i < str.size(); ++i) {
    int d;
    if (str[i] == '\\' && i + 1 < str.size() && (d = decoded(str[i + 1])) >= 0) {
      out += static_cast<char>(d);
      ++i;
    } else {
      out += str[i];
    }
  }
  return out;
}

std::string SL2JSON(const core::TStringList& list, bool show_count) {
  std::string out;
  out += show_count ? "{\"total\":" + std::to_string(list.Count()) + ",\"rows\":[\n" : "[\n";
  for (int i = 0; i < list.Count(); ++i) {
    const auto* rows = reinterpret_cast<const core::TStringList*>(list.Objects(i));
    if (rows == nullptr)
      throw core::ListError("SL2JSON: item " + std::to_string(i) + " carries no row list");
    out += i == 0 ? "{\n" : ",{\n";
    for (int r = 0; r < rows->Count(); ++r) {
      const std::string& row = (*rows)[r];
      const size_t eq = row.find('=');
      const std::string_view name =
          eq == std::string::npos ? std::string_view() : std::string_view(row).substr(0, eq);
      const std::string_view value =
          eq == std::string::npos ? std::string_view(row) : std::string_view(row).substr(eq + 1);
      if (r > 0) out += ',';
      out += '"';
      out += ReplaceJSONStr(name);
      out += "\":\"";
      out += ReplaceJSONStr(value);
      out += "\"\n";
    }
    out += "}\n";
  }
  out += show_count ? "]}\n" : "]\n";
  return out;
}

std::string URLEncode(std::string_view str) {
  static const EscapeTable table = [] {
    static constexpr char kHex[] = "0123456789ABCDEF";
    EscapeTable t;
    for (int c = 0; c < 256; ++c) {
      const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                         (c >= 'a' && c <= 'z') || c == '*' || c == '-' || c == '.' || c == '_';
      const char code[3] = {'%', kHex[c >> 4], kHex[c & 15]};
      if (!plain) t.Set(static_cast<unsigned char>(c), std::string_view(code, 3));
    }
    t.Set(' ', "+");
    return t;
  }();
  return table.Apply(str);
}

std::string URLDecode(std::string_view str) {
  std::string out(str.size(), '\0');  // decoding never lengthens the text
  char* w = out.data();
  const size_t n = str.size();
  for (size_t i = 0; i < n;) {
    const size_t pct = str.find('%', i);
    const size_t run_end = pct == std::string_view::npos ? n : pct;
    for (; i < run_end; ++i) *w++ = str[i] == '+' ? ' ' : str[i];
    if (i == n) break;
    const int hi = i + 1 < n ? HexValue(str[i + 1]) : -1;
    const int lo = i + 2 < n ? HexValue(str[i + 2]) : -1;
    if (hi >= 0 && lo >= 0 && hi * 16 + lo != 0) *w++ = static_cast<char>(hi * 16 + lo);
    i += 3;  // a broken sequence goes with its two characters
  }
  out.resize(static_cast<size_t>(w - out.data()));
  return out;
}

std::string GetContentTypeByShowParam(std::string_view prm, std::string_view def) {
  const std::string_view show = prm.empty() ? def : prm;
  if (show == "json") return "application/json; charset=UTF-8";
  if (show == "xml") return "text/xml";
  return "text/html";
}

std::string FloatToStrDot(long double d) { return core::FloatToStr(d); }

namespace {

std::string DotSeparated(std::string_view d) {
  std::string s(d);
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

}  // namespace

long double StrToFloat2(std::string_view d) {
  long double v;
  if (!core::TryStrToFloat(DotSeparated(d), &v))
    throw core::ConvertError("'" + std::string(d) + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef2(std::string_view d, double def) {
  long double v;
  if (!core::TryStrToFloat(DotSeparated(d), &v)) return def;
  const auto r = static_cast<double>(v);
  return std::isinf(r) ? def : r;
}

core::TDateTime Str2DateTime(std::string_view str, core::TDateTime def) {
  struct Form {
    size_t min_len, sep1, sep2;
    size_t day, month, year;  // positions of two, two and four digits
    bool time;
  };
  static constexpr Form kForms[] = {
      {11, 3, 6, 1, 4, 7, true},
      {10, 3, 6, 1, 4, 7, false},
      {11, 5, 8, 9, 6, 1, true},
      {10, 5, 8, 9, 6, 1, false},
  };
  for (const Form& f : kForms) {
    if (str.size() < f.min_len || !SameNonDigit(str, f.sep1, f.sep2)) continue;
    const int day = Field(str, f.day, 2), month = Field(str, f.month, 2);
    const int year = Field(str, f.year, 4);
    int hour = 0, min = 0, sec = 0;
    if (f.time) {
      hour = Field(str, 12, 2);
      min = Field(str, 15, 2);
      sec = Field(str, 18, 2);
    }
    core::TDateTime date, time;
    if (day < 0 || month < 0 || year < 0 || hour < 0 || min < 0 || sec < 0) continue;
    if (!core::TryEncodeDate(year, month, day, &date)) continue;
    if (!core::TryEncodeTime(hour, min, sec, 0, &time)) continue;
    return date + time;
  }
  return def;
}

}  // namespace idx
