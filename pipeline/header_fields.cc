// Header texts: the header block cut out of an HTML text, titles and dates,
// the field-line match, tag dictionaries and the header rules, and the small
// archive and file helpers the pipeline's modes share.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/str_replace.h"
#include "core/zip_file.h"
#include "pipeline/gostrin.h"

namespace pipeline {
namespace {

constexpr std::string_view kHdrTag = "$#HDR_TAG#$";
constexpr std::string_view kHdrOpen = "<BODY>\r\n<NOMORPH>\r\n<I><FONT COLOR=\"gray\">";
constexpr std::string_view kHdrClose = "</I></FONT>";

// The value of field `name` in a header text, marker form: the first line
// that reads name=value exactly (a line feed is put in front so the first
// line counts); empty when the value has no line feed after it.
std::string HeaderFieldValue(std::string_view text, std::string_view name) {
  const std::string hay = "\n" + std::string(text);
  const std::string needle = "\n" + std::string(name) + "=";
  const size_t p = hay.find(needle);
  if (p == std::string::npos) return std::string();
  const size_t from = p + needle.size();
  const size_t lf = hay.find('\n', from);
  if (lf == std::string::npos) return std::string();
  return core::Trim(std::string_view(hay).substr(from, lf - from));
}

// The trimmed text between the first `beg` and the next `end`.
std::string Between(std::string_view text, std::string_view beg, std::string_view end) {
  const size_t b = text.find(beg);
  if (b == std::string_view::npos) return std::string();
  const size_t from = b + beg.size();
  const size_t e = text.find(end, from);
  if (e == std::string_view::npos) return std::string();
  return core::Trim(text.substr(from, e - from));
}

bool ReadNumber(std::string_view s, int64_t* out) { return core::TryStrToInt64(s, out); }

constexpr size_t kMaxTitle = 250;  // bytes of a title kept in a header line

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Position of `what` (lower-case ASCII) in text from `from` on, letter case
// ignored; npos when absent.
size_t FindNoCase(std::string_view text, std::string_view what, size_t from = 0) {
  if (what.empty() || text.size() < what.size()) return std::string_view::npos;
  for (size_t i = from; i + what.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < what.size() && LowerAscii(text[i + k]) == what[k]) ++k;
    if (k == what.size()) return i;
  }
  return std::string_view::npos;
}

// The text of the first element `name` (<name ...>text</name>), letter case
// of the tags ignored; empty when there is none.
std::string ElementText(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name);
  const std::string close = "</" + std::string(name);
  for (size_t p = FindNoCase(text, open); p != std::string_view::npos;
       p = FindNoCase(text, open, p + 1)) {
    const size_t after = p + open.size();
    // "<title" must not match "<titles"; "<h1" must not match "<h10".
    if (after < text.size() && text[after] != '>' && text[after] != ' ' && text[after] != '\t' &&
        text[after] != '\r' && text[after] != '\n' && text[after] != '/')
      continue;
    const size_t gt = text.find('>', after);
    if (gt == std::string_view::npos) return std::string();
    const size_t end = FindNoCase(text, close, gt + 1);
    if (end == std::string_view::npos) return std::string();
    return std::string(text.substr(gt + 1, end - gt - 1));
  }
  return std::string();
}

// One line of plain text from a piece of HTML (markup true: tags become
// blanks, the character references a title holds are decoded, a character
// Windows-1251 lacks becoming "?") or of plain text; white space runs become
// one blank; cut at a blank to at most kMaxTitle bytes.
std::string PlainTitle(std::string_view html, bool markup = true) {
  static const struct {
    std::string_view name;
    char ch;
  } kNamed[] = {{"amp", '&'},      {"lt", '<'},       {"gt", '>'},        {"quot", '"'},
                {"apos", '\''},    {"nbsp", ' '},     {"laquo", '\xAB'},  {"raquo", '\xBB'},
                {"mdash", '\x97'}, {"ndash", '\x96'}, {"hellip", '\x85'}, {"copy", '\xA9'}};
  std::string out;
  bool blank = true;  // no blank at the start
  auto put = [&](char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0xA0) {
      if (!blank) out += ' ';
      blank = true;
    } else {
      out += c;
      blank = false;
    }
  };
  for (size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (!markup) {
      put(c);
      continue;
    }
    if (c == '<') {
      const size_t gt = html.find('>', i);
      if (gt == std::string_view::npos) break;
      put(' ');
      i = gt;
      continue;
    }
    if (c == '&') {
      const size_t semi = html.find(';', i);
      if (semi != std::string_view::npos && semi - i <= 10) {
        const std::string_view ref = html.substr(i + 1, semi - i - 1);
        int64_t code = -1;
        if (ref.size() > 1 && ref[0] == '#') {
          const bool hex = ref[1] == 'x' || ref[1] == 'X';
          const std::string_view digits = ref.substr(hex ? 2 : 1);
          uint32_t v = 0;
          bool ok = !digits.empty() && digits.size() <= 7;
          for (char d : digits) {
            const int x = d >= '0' && d <= '9'          ? d - '0'
                          : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                          : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                        : -1;
            if (x < 0) ok = false;
            v = v * (hex ? 16 : 10) + static_cast<uint32_t>(std::max(x, 0));
          }
          if (ok) {
            const int b = core::UnicodeToCp1251(v);
            code = b >= 0 ? b : '?';
          }
        } else {
          for (const auto& n : kNamed)
            if (ref == n.name) code = static_cast<unsigned char>(n.ch);
        }
        if (code >= 0) {
          put(static_cast<char>(code));
          i = semi;
          continue;
        }
      }
    }
    put(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > kMaxTitle) {
    size_t cut = out.rfind(' ', kMaxTitle);
    if (cut == std::string::npos || cut < kMaxTitle / 2) cut = kMaxTitle;
    out.resize(cut);
  }
  return out;
}

}  // namespace

std::string TGostrin::AnsiUpperCase(std::string_view S) { return core::AnsiUpperCaseN(S); }

std::string TGostrin::ExtractHdr(std::string_view Str) {
  size_t p = Str.find(kHdrOpen);
  if (p == std::string_view::npos) return std::string();
  std::string_view s = Str.substr(p + kHdrOpen.size());
  while ((p = s.find(kHdrOpen)) != std::string_view::npos) s = s.substr(p + kHdrOpen.size());
  const size_t close = s.find(kHdrClose);
  if (close == std::string_view::npos) return std::string();
  std::string block = std::string(s.substr(0, close)) + "\r\n";
  block = core::StringReplaceN(block, "<BR>\r\n", "\r\n", core::rfReplaceAll);
  core::TStringList lines;
  lines.SetText(core::Trim(block));
  std::string out;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      out += "=" + core::Trim(line);
    } else {
      out += core::Trim(std::string_view(line).substr(0, eq)) + "=" +
             core::Trim(std::string_view(line).substr(eq + 1));
    }
    out += "\n";
  }
  return out;
}

std::string TGostrin::ExtractTitle(std::string_view InStr) const {
  if (BegHeader == kHdrTag) return HeaderFieldValue(InStr, EndHeader);
  if (BegHeader.empty() || EndHeader.empty()) return std::string();
  return Between(InStr, BegHeader, EndHeader);
}

std::string TGostrin::DocTitle(std::string_view Text) const {
  if (BegHeader != kHdrTag && !BegHeader.empty() && !EndHeader.empty()) {
    const std::string t = PlainTitle(ExtractTitle(Text));
    if (!t.empty()) return t;
  }
  // An HTML page: its <title>, else its first heading.
  for (std::string_view element : {"title", "h1", "h2", "h3", "h4", "h5", "h6"}) {
    const std::string t = PlainTitle(ElementText(Text, element));
    if (!t.empty()) return t;
  }
  if (FindNoCase(Text, "<html") != std::string_view::npos ||
      FindNoCase(Text, "<body") != std::string_view::npos)
    return std::string();
  // A plain text: its first line that holds a letter or a digit.
  size_t p = 0;
  while (p < Text.size()) {
    size_t e = Text.find_first_of("\r\n", p);
    if (e == std::string_view::npos) e = Text.size();
    const std::string_view line = Text.substr(p, e - p);
    for (char c : line)
      if (core::IsLetterCp1251(static_cast<unsigned char>(c)) ||
          core::IsDigitAscii(static_cast<unsigned char>(c))) {
        return PlainTitle(line, false);
      }
    p = e + 1;
  }
  return std::string();
}

core::TDateTime TGostrin::ExtractDate(core::TDateTime InDT, std::string_view StrData) const {
  std::string date;
  if (BegDate == kHdrTag && !EndDate.empty()) {
    date = HeaderFieldValue(StrData, EndDate);
  } else if (!BegDate.empty() && !EndDate.empty() && BegDate != kHdrTag) {
    date = Between(StrData, BegDate, EndDate);
  } else {
    return InDT;
  }
  if (date.empty()) return InDT;
  // Day, month and year stand at fixed places: dd.mm.yyyy.
  auto part = [&date](size_t from, size_t len) {
    return from < date.size() ? std::string_view(date).substr(from, len) : std::string_view();
  };
  int64_t day = 0, month = 0, year = 0;
  if (!ReadNumber(part(0, 2), &day) || !ReadNumber(part(3, 2), &month) ||
      !ReadNumber(part(6, 4), &year))
    return InDT;
  core::TDateTime result = 0;
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1 || year > 9999 ||
      !core::TryEncodeDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                           &result))
    return InDT;
  return result;
}

int32_t TGostrin::LoadTagHdrDic(const std::string& DicFile, core::TStringList& SLName,
                                core::TStringList& SLVal) {
  core::TStringList lines;
  lines.LoadFromFile(DicFile);
  char sep = '=';
  if (lines.Count() > 0 && lines[0].find('=') == std::string::npos &&
      lines[0].find('\t') != std::string::npos)
    sep = '\t';
  SLName.Clear();
  SLVal.Clear();
  SLName.SetSorted(false);
  SLName.SetDuplicates(core::TDuplicates::dupAccept);
  std::vector<std::string> kept;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    const size_t p = line.find(sep);
    if (p == std::string::npos) continue;
    SLName.AddObject(AnsiUpperCase(std::string_view(line).substr(0, p)),
                     static_cast<intptr_t>(kept.size()));
    kept.push_back(line.substr(p + 1));
  }
  SLName.SetSorted(true);
  for (int i = 0; i < SLName.Count(); ++i) SLVal.Add(kept[static_cast<size_t>(SLName.Objects(i))]);
  return 0;
}

void TGostrin::AddTagHdr(const std::string& HdrTagValue, const std::string& ResHdrTag,
                         const core::TStringList& KeyListSorted, const core::TStringList& ValueList,
                         core::TStringList& ResHdrSL, bool Multi) {
  try {
    int index = 0;
    if (!KeyListSorted.Find(HdrTagValue, &index)) return;
    core::TStringList items;
    items.SetCommaText(ValueList.Strings(index));
    int n = 1;
    for (int i = 0; i < items.Count(); ++i) {
      if (core::Trim(items[i]).empty()) continue;
      ResHdrSL.Add(Multi ? ResHdrTag + "_" + std::to_string(n) + "=" + items[i]
                         : ResHdrTag + "=" + items[i]);
      ++n;
    }
  } catch (...) {
    // A broken rule leaves the header with what was added so far.
  }
}

bool TGostrin::IsFieldLine(std::string_view T, std::string_view N) {
  const size_t L = N.size();
  if (L == 0 || T.size() <= L + 1 || T.substr(0, L) != N) return false;
  const char after = T[L];
  if (after != '\t' && after != ' ' && after != '=') return false;
  const size_t p = T.find_first_not_of(" \t", L);
  return p != std::string_view::npos && T[p] == '=';
}

void TGostrin::DecodeHeaderFields(core::TStringList& H) const {
  for (int d = 0; d < DecodeHdr.Count(); ++d) {
    const std::string& name = DecodeHdr[d];
    if (name.empty()) continue;
    for (int i = 0; i < H.Count(); ++i) {
      try {
        if (!IsFieldLine(H[i], name)) continue;
        const std::string& line = H[i];
        const size_t eq = line.find('=');
        const std::string value = CharsetSetWin(line.substr(eq + 1));
        if (value.empty()) {
          H.Delete(i);
        } else {
          H.Put(i, line.substr(0, eq + 1) + value);
        }
        break;
      } catch (...) {
        // A value that cannot be converted stays; the search goes on.
      }
    }
  }
}

void TGostrin::ApplyHeaderRules(core::TStringList& H) const {
  DecodeHeaderFields(H);
  for (const TTagRule& rule : TagRules) {
    if (rule.Name.empty()) continue;
    try {
      for (int i = 0; i < H.Count(); ++i) {
        if (!IsFieldLine(H[i], rule.Name)) continue;
        const std::string& line = H[i];
        const std::string value = AnsiUpperCase(core::Trim(line.substr(line.find('=') + 1)));
        AddTagHdr(value, rule.Result, rule.Keys, rule.Values, H, rule.Multi);
        break;
      }
    } catch (...) {
      // The header keeps what the rule added before the error.
    }
  }
}

int32_t TGostrin::AddFile2Zip(const std::string& InFN, const std::string& Value, core::TZipFile& Z,
                              bool FindIs, core::TDateTime FDT) {
  int32_t index = -1;
  if (FindIs) {
    const std::string up = AnsiUpperCase(InFN);
    for (int32_t i = 0; i < Z.Count(); ++i)
      if (AnsiUpperCase(Z.GetName(i)) == up) {
        index = i;
        break;
      }
  }
  if (index < 0) {
    Z.AddFile(InFN, 0);
    index = Z.Count() - 1;
  }
  Z.SetUncompressed(index, Value);
  Z.SetDateTime(index, FDT);
  return index;
}

void TGostrin::FindAllDirMaskFiles(const std::string& Mask, core::TStringList& SL) {
  const size_t slash = Mask.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : Mask.substr(0, slash);
  const std::string pattern = slash == std::string::npos ? Mask : Mask.substr(slash + 1);
  // "*.*" is every file, as the masks of this program have always meant it,
  // names without a dot and names that begin with one included.
  const bool every = pattern == "*.*";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!every && ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(path);
  }
  ::closedir(d);
  for (std::string& n : names) SL.Add(std::move(n));
}

void TGostrin::SaveStrToFile(std::string_view Data, const std::string& FN) {
  core::WriteFileAtomic(FN, Data);
}

}  // namespace pipeline
