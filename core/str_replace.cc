#include "core/str_replace.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "core/cp1251.h"

namespace core {
namespace {

// Finds the next match of pattern at or after `from`; npos when none.
// Case-sensitive: memchr on the first byte, then memcmp on the rest.
// Ignore-case: a 256-entry table of the bytes whose upper-case form is the
// pattern's first upper-case byte, then a byte-wise comparison through the
// upper-case mapping; the upper-cased pattern is compared byte for byte,
// which is what searching AnsiUpperCaseN(S) for AnsiUpperCaseN(Old) means.
class Matcher {
 public:
  Matcher(std::string_view s, std::string_view pattern, bool ignore_case)
      : s_(s), pattern_(pattern), ignore_case_(ignore_case) {
    if (ignore_case_) {
      first_upper_ = UpperCp1251(static_cast<unsigned char>(pattern_[0]));
      for (int c = 0; c < 256; ++c)
        starts_[c] = UpperCp1251(static_cast<unsigned char>(c)) == first_upper_;
    }
  }

  size_t Next(size_t from) const {
    const size_t m = pattern_.size();
    if (m > s_.size()) return std::string_view::npos;
    const size_t last = s_.size() - m;  // last position that can start a match
    if (!ignore_case_) {
      const char* base = s_.data();
      while (from <= last) {
        const void* hit = std::memchr(base + from, pattern_[0], last - from + 1);
        if (hit == nullptr) return std::string_view::npos;
        size_t p = static_cast<const char*>(hit) - base;
        if (m == 1 || std::memcmp(base + p + 1, pattern_.data() + 1, m - 1) == 0) return p;
        from = p + 1;
      }
      return std::string_view::npos;
    }
    for (size_t p = from; p <= last; ++p) {
      if (!starts_[static_cast<unsigned char>(s_[p])]) continue;
      size_t k = 1;
      while (k < m && UpperCp1251(static_cast<unsigned char>(s_[p + k])) ==
                          UpperCp1251(static_cast<unsigned char>(pattern_[k])))
        ++k;
      if (k == m) return p;
    }
    return std::string_view::npos;
  }

 private:
  std::string_view s_;
  std::string_view pattern_;
  bool ignore_case_;
  unsigned char first_upper_ = 0;
  std::array<bool, 256> starts_{};
};

}  // namespace

std::string StringReplaceN(std::string_view s, std::string_view old_pattern,
                           std::string_view new_pattern, TReplaceFlags flags) {
  if (s.empty() || old_pattern.empty()) return std::string(s);
  const bool all = (flags & rfReplaceAll) != 0;
  const Matcher matcher(s, old_pattern, (flags & rfIgnoreCase) != 0);
  const size_t m = old_pattern.size();

  if (new_pattern.size() == m) {
    // Same length: the result is a copy of S overwritten at the matches.
    std::string out(s);
    for (size_t p = matcher.Next(0); p != std::string_view::npos; p = matcher.Next(p + m)) {
      std::memcpy(out.data() + p, new_pattern.data(), m);
      if (!all) break;
    }
    return out;
  }

  // Other lengths: count first, so the result is allocated exactly once.
  size_t count = 0;
  for (size_t p = matcher.Next(0); p != std::string_view::npos; p = matcher.Next(p + m)) {
    ++count;
    if (!all) break;
  }
  if (count == 0) return std::string(s);
  std::string out;
  out.resize(s.size() - count * m + count * new_pattern.size());
  char* w = out.data();
  size_t from = 0;
  for (size_t done = 0; done < count; ++done) {
    size_t p = matcher.Next(from);
    std::memcpy(w, s.data() + from, p - from);
    w += p - from;
    if (!new_pattern.empty()) std::memcpy(w, new_pattern.data(), new_pattern.size());
    w += new_pattern.size();
    from = p + m;
  }
  std::memcpy(w, s.data() + from, s.size() - from);
  return out;
}

namespace {

// Length of the entity at s[p] ('&' there) and its character; 0 when none.
// An entity counts only when it lies wholly inside s.
size_t XmlEntityAt(std::string_view s, size_t p, char* ch) {
  const std::string_view rest = s.substr(p);
  struct Entity {
    std::string_view text;
    char ch;
  };
  static constexpr Entity kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  for (const Entity& e : kEntities) {
    if (rest.size() >= e.text.size() && rest.compare(0, e.text.size(), e.text) == 0) {
      *ch = e.ch;
      return e.text.size();
    }
  }
  return 0;
}

}  // namespace

std::string ReplaceXMLStrBackFast(std::string_view s) {
  size_t saved = 0;
  char ch;
  for (size_t p = s.find('&'); p != std::string_view::npos; p = s.find('&', p)) {
    size_t len = XmlEntityAt(s, p, &ch);
    if (len == 0) {
      ++p;
    } else {
      saved += len - 1;
      p += len;
    }
  }
  if (saved == 0) return std::string(s);
  std::string out;
  out.resize(s.size() - saved);
  char* w = out.data();
  size_t from = 0;
  for (size_t p = s.find('&'); p != std::string_view::npos; p = s.find('&', p)) {
    size_t len = XmlEntityAt(s, p, &ch);
    if (len == 0) {
      ++p;
      continue;
    }
    std::memcpy(w, s.data() + from, p - from);
    w += p - from;
    *w++ = ch;
    p += len;
    from = p;
  }
  std::memcpy(w, s.data() + from, s.size() - from);
  return out;
}

std::string StrBetween(std::string_view s, std::string_view start_mark, std::string_view end_mark) {
  const size_t start = s.find(start_mark);
  if (start == std::string_view::npos) return {};
  const size_t from = start + start_mark.size();
  const size_t end = s.find(end_mark, from);
  if (end == std::string_view::npos) return {};
  return std::string(s.substr(from, end - from));
}

const char* StrPosN(const char* S, const char* SubStr, const char* EndStr) {
  const size_t len = std::strlen(SubStr);
  if (len == 0 || S == nullptr || EndStr - S < static_cast<std::ptrdiff_t>(len)) return nullptr;
  // A two-byte pre-test before the full comparison: most candidates fail on
  // the first byte, nearly all of the rest on the second.
  for (const char* p = S; p + len <= EndStr; ++p) {
    if (p[0] != SubStr[0]) continue;
    if (len > 1 && p[1] != SubStr[1]) continue;
    if (len > 2 && std::memcmp(p + 2, SubStr + 2, len - 2) != 0) continue;
    return p;
  }
  return nullptr;
}

int32_t PosN(std::string_view SubStr, std::string_view Str) {
  const std::string sub(SubStr.substr(0, std::min(SubStr.find('\0'), SubStr.size())));
  if (sub.empty()) return 0;
  const size_t zero = Str.find('\0');
  const char* p = Str.data();
  const char* e = p + (zero == std::string_view::npos ? Str.size() : zero);
  const char* r = StrPosN(p, sub.c_str(), e);
  return r == nullptr ? 0 : static_cast<int32_t>(r - p + 1);
}

std::string EscapeXmlAttribute(std::string_view s, bool apostrophe) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\'' && apostrophe) {
      out += "&apos;";
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace core
