#include "lemmas/lemma_list.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "lemmas/lm_fields.h"

namespace lemmas {

namespace {

// The sets are ordered case-blind over the CP1251 upper-case mapping, the
// order the system's string lists use.
struct CaseBlindLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const unsigned char ca = core::UpperCp1251(static_cast<unsigned char>(a[i]));
      const unsigned char cb = core::UpperCp1251(static_cast<unsigned char>(b[i]));
      if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
  }
};

int CompareCaseBlind(std::string_view a, std::string_view b) {
  CaseBlindLess less;
  if (less(a, b)) return -1;
  return less(b, a) ? 1 : 0;
}

struct TEntry {
  int64_t count = 0;
  std::string caseCode;
  std::string mark;
  std::string positions;
};

// Lemmas or word forms, keyed by their CP1251 upper-case text: the sets are
// compared without regard to case, and their lines print the upper-cased
// text, so the letters of the first insertion never show. Listed in byte
// order of the keys, the case-blind order of the system's string lists.
class TEntrySet {
 public:
  void Insert(std::string_view text) { map_.try_emplace(Key(text)); }
  TEntry* Find(std::string_view text) {
    const auto it = map_.find(Key(text));
    return it == map_.end() ? nullptr : &it->second;
  }
  size_t Size() const { return map_.size(); }
  std::vector<const std::pair<const std::string, TEntry>*> Sorted() const {
    std::vector<const std::pair<const std::string, TEntry>*> items;
    items.reserve(map_.size());
    for (const auto& item : map_) items.push_back(&item);
    std::sort(items.begin(), items.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    return items;
  }

 private:
  const std::string& Key(std::string_view text) {
    key_.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i)
      key_[i] = static_cast<char>(core::UpperCp1251(static_cast<unsigned char>(text[i])));
    return key_;
  }
  std::unordered_map<std::string, TEntry> map_;
  std::string key_;  // reused for every look-up
};

void AppendNumber(std::string& out, int64_t n) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// The smallest case code other than "0" wins; the first one seen stays when
// nothing smaller comes.
void MergeCaseCode(std::string& stored, const std::string& c) {
  if ((c < stored && c != "0") || stored.empty()) stored = c;
}

void AppendPadded(std::string& out, std::string_view s, size_t width) {
  out += s;
  if (s.size() < width) out.append(width - s.size(), ' ');
}

// Ends of paragraphs or sentences, each the offset just before the next one
// begins, searched forward from a cursor as the tokens come in order.
struct TEndList {
  std::vector<int64_t> ends;
  size_t cursor = 0;

  void Update(const std::string& number, std::string& previous, int64_t end) {
    if (number != previous || ends.empty())
      ends.push_back(end);
    else
      ends.back() = end;
    previous = number;
  }
  // 1-based index of the first end at or after offset, or 0.
  size_t Find(int64_t offset) {
    for (size_t k = cursor; k < ends.size(); ++k) {
      if (ends[k] >= offset) {
        cursor = k;
        return k + 1;
      }
    }
    return 0;
  }
};

constexpr int64_t kLastEnd = 999999999;

void BuildEndLists(const std::vector<std::string_view>& sts, TEndList& paragraphs,
                   TEndList& sentences) {
  std::string prevParagraph = "-1", prevSentence = "-1";
  for (size_t i = 0; i < sts.size(); ++i) {
    if (sts[i].empty()) continue;
    int64_t end = kLastEnd;
    if (i + 1 < sts.size()) {
      // A line whose successor does not begin with an offset is skipped.
      const std::optional<int64_t> next = ParseInteger(ReadStsLine(sts[i + 1]).begin);
      if (!next) continue;
      end = *next - 1;
    }
    const TStsFields f = ReadStsLine(sts[i]);
    paragraphs.Update(f.paragraph, prevParagraph, end);
    sentences.Update(f.sentence, prevSentence, end);
  }
}

// One line per sentence number: the number (left-padded to the widest), the
// begin offset of its first line and the end offset of its last line.
std::vector<std::string> SentenceOffsets(const std::vector<std::string_view>& sts) {
  std::vector<TStsFields> rows;
  rows.reserve(sts.size());
  size_t width = 0;
  for (std::string_view line : sts) {
    rows.push_back(ReadStsLine(line));
    width = std::max(width, rows.back().sentence.size());
  }
  // The scan for a key stops at the first line whose number is greater; the
  // running maximum of the numbers finds that line by binary search.
  std::vector<int64_t> runningMax(rows.size());
  std::vector<std::string> keys;
  std::unordered_map<std::string, std::vector<size_t>> linesOf;
  int64_t maxSoFar = INT64_MIN;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& s = rows[i].sentence;
    if (!s.empty()) {
      const std::optional<int64_t> n = ParseInteger(s);
      if (!n) throw core::ConvertError("'" + s + "' is not a valid integer value");
      maxSoFar = std::max(maxSoFar, *n);
      auto [it, added] = linesOf.try_emplace(s);
      if (added) keys.push_back(s);
      it->second.push_back(i);
    }
    runningMax[i] = maxSoFar;
  }
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (const std::string& key : keys) {
    const int64_t k = *ParseInteger(key);
    const std::vector<size_t>& at = linesOf[key];
    const size_t stop = static_cast<size_t>(
        std::upper_bound(runningMax.begin(), runningMax.end(), k) - runningMax.begin());
    // The first line with the key comes before any greater number, so the
    // last one before the stop exists.
    const size_t last = *(std::lower_bound(at.begin(), at.end(), stop) - 1);
    std::string line;
    std::string padded(width > key.size() ? width - key.size() : 0, ' ');
    padded += key;
    AppendPadded(line, padded, 8);
    line += ' ';
    AppendPadded(line, rows[at.front()].begin, 8);
    line += ' ';
    AppendPadded(line, rows[last].end, 8);
    out.push_back(std::move(line));
  }
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return CompareCaseBlind(a, b) < 0;
  });
  return out;
}

std::string Tag(std::string_view prefix, std::string_view name, bool close) {
  std::string t = close ? "</" : "<";
  t += prefix;
  t += name;
  t += '>';
  return t;
}

void AddSection(std::vector<std::string>& out, std::string_view prefix, std::string_view name,
                std::vector<std::string> body) {
  out.push_back(Tag(prefix, name, false));
  for (std::string& line : body) out.push_back(std::move(line));
  out.push_back(Tag(prefix, name, true));
}

std::vector<std::string> EntryLines(const TEntrySet& set, bool withMark) {
  std::vector<std::string> lines;
  lines.reserve(set.Size());
  for (const auto* item : set.Sorted()) {
    const TEntry& e = item->second;
    std::string line;
    AppendPadded(line, item->first, 90);
    line += ' ';
    AppendPadded(line, e.caseCode, 5);
    line += ' ';
    if (withMark) {
      AppendPadded(line, e.mark, 5);
      line += ' ';
    }
    AppendPadded(line, std::to_string(e.count), 5);
    line += ' ';
    line += e.positions;
    lines.push_back(std::move(line));
  }
  return lines;
}

bool IsNoIndex(std::string_view lemma) {
  const std::string lower = core::AnsiLowerCaseN(lemma);
  return lower == "noind" || lower == "nomorph";
}

// Appends lines to the ".lm" file, replacing it whole. A file that exists but
// cannot be read fails the call rather than losing the sections it holds.
void AppendToLemmaFile(const std::string& path, const std::vector<std::string>& lines) {
  std::string old;
  if (!core::ReadWholeFile(path, old)) {
    if (errno != ENOENT) throw core::FileError("Cannot read file " + path);
    old.clear();
  }
  std::string text;
  for (std::string_view line : SplitLines(old)) {
    text += line;
    text += "\r\n";
  }
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  core::WriteFileAtomic(path, text);
}

}  // namespace

std::string LemmaFileName(std::string_view fn) { return core::ChangeFileExt(fn, ".lm"); }

std::string MakeLemmaList(const TMakeLmRequest& r) {
  if (r.prefix.size() > kMaxPrefixLength)
    throw core::Exception("Prefix longer than " + std::to_string(kMaxPrefixLength) + " characters");
  const std::vector<std::string_view> plm = SplitLines(r.plm);
  const std::vector<std::string_view> sts = SplitLines(r.sts);

  TEndList paragraphs, sentences;
  if (r.withSents) BuildEndLists(sts, paragraphs, sentences);

  // First pass: collect lemmas and word forms.
  struct TLine {
    TWordLineFields fields;
    bool indented;
  };
  std::vector<TLine> words;
  TEntrySet lemmaSet, formSet;
  for (std::string_view line : plm) {
    const bool indented = IsIndentedLine(line);
    if (indented && r.simple) continue;
    const size_t kindPos = KindFieldPos(line);
    if (kindPos == std::string_view::npos) continue;
    words.push_back({ReadWordLine(line, kindPos), indented});
    const TWordLineFields& f = words.back().fields;
    if (IsNoIndex(f.lemma)) continue;
    lemmaSet.Insert(f.lemma);
    if (!f.wordForm.empty()) formSet.Insert(f.wordForm);
  }

  // Second pass: counts, codes, marks and positions.
  int64_t wordCounter = 1, variantRun = 0, formCounter = 1;
  std::string_view previousForm;
  std::string prefix;
  for (const TLine& w : words) {
    const TWordLineFields& f = w.fields;
    prefix.clear();
    if (r.withSents) {
      const std::optional<int64_t> offset = ParseInteger(f.offset);
      if (!offset)
        throw core::ConvertError("'" + std::string(f.offset) + "' is not a valid integer value");
      if (size_t k = paragraphs.Find(*offset); k != 0) {
        AppendNumber(prefix, static_cast<int64_t>(k));
        prefix += '|';
      }
      if (size_t k = sentences.Find(*offset); k != 0) {
        AppendNumber(prefix, static_cast<int64_t>(k));
        prefix += '|';
      }
    }
    if (TEntry* e = lemmaSet.Find(f.lemma)) {
      ++e->count;
      MergeCaseCode(e->caseCode, f.caseCode);
      e->mark = f.mark;
      if (r.withSents) {
        int64_t n;
        if (!w.indented) {
          wordCounter -= variantRun;
          variantRun = 0;
          n = wordCounter;
        } else {
          ++variantRun;
          n = wordCounter - variantRun;
        }
        ++wordCounter;
        if (!e->positions.empty()) e->positions += ',';
        e->positions += prefix;
        AppendNumber(e->positions, n);
      }
    }
    std::string_view form = f.wordForm;
    if (w.indented && form == previousForm) form = {};
    if (form.empty()) continue;
    previousForm = form;
    if (TEntry* e = formSet.Find(form)) {
      ++e->count;
      MergeCaseCode(e->caseCode, f.caseCode);
      if (r.withSents) {
        if (!e->positions.empty()) e->positions += ',';
        e->positions += prefix;
        AppendNumber(e->positions, formCounter);
        ++formCounter;
      }
    }
  }

  std::vector<std::string> out;
  AddSection(out, r.prefix, "sts_offsets", SentenceOffsets(sts));
  AddSection(out, r.prefix, "lemm_count", {std::to_string(lemmaSet.Size())});
  AddSection(out, r.prefix, "lemmas", EntryLines(lemmaSet, true));
  AddSection(out, r.prefix, "slf_count", {std::to_string(formSet.Size())});
  AddSection(out, r.prefix, "slf", EntryLines(formSet, false));

  if (!r.fn.empty()) AppendToLemmaFile(LemmaFileName(r.fn), out);

  std::string text;
  for (const std::string& line : out) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace lemmas
