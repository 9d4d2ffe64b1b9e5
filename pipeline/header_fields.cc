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
