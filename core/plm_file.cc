/*
 * Turns the lines of a PLM text into records and answers questions about its sentences, words and
 * lemmas. The constructor runs ParseLine over the lines in order, carrying the current paragraph
 * and sentence along, and NewSentence records the sentence bounds on the way. SecondPass then
 * fills in what depends on neighbouring records: word positions, quoted spans, hidden areas and
 * lemma groups. The queries rest on those results, chiefly the Prms bits and LemCountVar, and a
 * record's index equals the index of its line. Records with PrmIsShift are variant lines that
 * belong to the main line above them.
 */
#include "core/plm_file.h"

#include <algorithm>
#include <map>

#include "core/cp1251.h"
#include "core/string_list.h"

namespace core {
namespace {

// Column buffers: the writer never produces more, and a damaged line cannot
// make the reader hold more.
constexpr int kMaxColumns = 99;
constexpr size_t kMaxColumnLen = 250;
constexpr int16_t kMaxPosInSent = 32500;

struct Marker {
  std::string_view word;
  uint32_t bit;
};

// Marker words of the PLM line (CP1251 bytes), whole columns only.
constexpr Marker kMarkers[] = {
    {"\xD6\xCA", PrmCk},       // ЦК
    {"\xD6\xC1\xCA", PrmCbk},  // ЦБК
    {"\xD0\xC7\xC4", PrmRzd},  // РЗД
    {"\xCB\xC6?", PrmLg},      // ЛЖ?
    {"\xC4\xC5\xD4", PrmDef},  // ДЕФ
    {"\xCE\xC1"
     "1",
     PrmObor},  // ОБ1
    {"\xCE\xC1"
     "2",
     PrmObor},                 // ОБ2
    {"\xCB\xC5", PrmLe},       // ЛЕ
    {"\xCA\xCF\xD0", PrmKpr},  // КПР
    {"\xCA\xD1\xD2", PrmKst},  // КСТ
    {"\xC7\xCF\xD0", PrmZpr},  // ЗПР
    {"\xCF\xD0\xC1", PrmPrb},  // ПРБ
    {"\xC4\xC5"
     "1",
     PrmDe1},  // ДЕ1
    {"\xC4\xC5"
     "2",
     PrmDe2},  // ДЕ2
    {"\xC4\xC5"
     "1&2",
     PrmDe12},                       // ДЕ1&2
    {"\xC8\xCB\xC5", PrmIle},        // ИЛЕ
    {"\xC1\xC1", BBBB},              // ББ
    {"\xC1\xE1", BBBS},              // Бб
    {"\xE1\xE1", BBSS},              // бб
    {"\xCA\xCE\xC4", PrmKod},        // КОД
    {"\xD5\xD8\xD2", PrmIsSlujebn},  // ХШТ
    {"\xD4\xCB\xC2", PrmIsSlujebn},  // ФЛВ
    {"\xD3\xD0\xCB", PrmIsSlujebn},  // УРЛ
    {"\xC4\xCC\xCD", PrmIsSlujebn},  // ДМН
    {"\xD7\xD3\xD0", PrmIsSlujebn},  // ЧУР
    {"\xC5\xCC\xCB", PrmIsSlujebn},  // ЕМЛ
    {"\xC5\xCC\xD7", PrmIsSlujebn},  // ЕМЧ
};
constexpr std::string_view kAbz = "\xC0\xC1\xC7";  // АБЗ
constexpr std::string_view kSts = "\xD1\xD2\xD1";  // СТС

uint32_t MarkerBit(std::string_view col) {
  for (const auto& m : kMarkers)
    if (m.word == col) return m.bit;
  return 0;
}

// Decimal with an optional sign, within 32 bits; anything else is def.
int32_t StrToIntDef(std::string_view s, int32_t def) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i == s.size()) return def;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return def;
    v = v * 10 + (s[i] - '0');
    // Stopping here keeps a long run of digits from overflowing the 64-bit value. 2147483648 is
    // let through because "-2147483648" is valid; the range test after the sign is applied rejects
    // it when positive.
    if (v > 0x80000000LL) return def;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return def;
  return static_cast<int32_t>(v);
}

bool IsOneOf(std::string_view s, std::initializer_list<std::string_view> list) {
  for (auto x : list)
    if (s == x) return true;
  return false;
}

// Piece N (from 1) of s split at "-"; the last piece when there are fewer.
std::string DefPiece(std::string_view s, int32_t n) {
  size_t start = 0;
  for (int32_t k = 1; k < n; ++k) {
    const size_t p = s.find('-', start);
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  const size_t end = s.find('-', start);
  return std::string(
      s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string RemoveAll(std::string s, std::string_view what) {
  // The search resumes where the text was cut, so a match that starts before the cut is left:
  // removing "ab" from "aabb" gives "ab". The pattern must not be empty, or the loop would not
  // end.
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p))
    s.erase(p, what.size());
  return s;
}

}  // namespace

TPLMFile::TPLMFile(const TStringList& PLMSL, int32_t AMaxLemInParentheses)
    : FMaxLemInParentheses(AMaxLemInParentheses) {
  const int32_t n = PLMSL.Count();
  PlmStrs.resize(n);
  // Ordinal 0 stands for whatever precedes the first sentence marker. NewSentence adds one start
  // per marker and one end, that of the previous sentence, so the last end is added after the loop
  // and the three arrays finish with equal length.
  SentNum_.push_back(0);
  SentBegInd_.push_back(0);
  int32_t paragraph = 0;
  int32_t sentence = 0;
  for (int32_t i = 0; i < n; ++i) ParseLine(i, PLMSL.Strings(i), paragraph, sentence);
  SentEndInd_.push_back(n - 1);
  MaxSentNum_ = sentence;
  SecondPass();
}

// number is the value read from the line, while sentence becomes the position in SentNum_. Records
// carry that position, so repeated or unreadable numbers cannot merge two sentences.
void TPLMFile::NewSentence(int32_t I, int32_t number, int32_t& sentence) {
  SentNum_.push_back(number);
  sentence = static_cast<int32_t>(SentNum_.size()) - 1;
  // Suppose record 10 is a separator, 11 a quote and 12 carries the marker: the old sentence ends
  // at 10, and the new one starts at 11, which also receives PrmSts.
  if (I > 1) {
    const TPLMStr& prev = PlmStrs[I - 1];
    const bool opener =
        (prev.Prms & PrmQuot) != 0 || IsOneOf(prev.FirstStr, {"{", "(", "$", "'", "<"});
    if (opener && (PlmStrs[I - 2].Prms & PrmRzd) != 0) {
      // An opening quote or bracket after a separator belongs to the new
      // sentence although its record keeps the previous ordinal.
      SentEndInd_.push_back(I - 2);
      SentBegInd_.push_back(I - 1);
      PlmStrs[I - 1].Prms |= PrmSts;
      return;
    }
  }
  SentEndInd_.push_back(I - 1);
  SentBegInd_.push_back(I);
  PlmStrs[I].Prms |= PrmSts;
}

void TPLMFile::ParseLine(int32_t I, std::string_view line, int32_t& paragraph, int32_t& sentence) {
  if (line.size() < 30) return;
  // Three leading spaces are accepted only when the whole 30-byte text field is blank, which is a
  // variant line without text of its own.
  if (line.substr(0, 3) == "   " &&
      line.substr(0, 30).find_first_not_of(' ') != std::string_view::npos)
    return;
  TPLMStr& r = PlmStrs[I];
  size_t start = 0;
  const bool variant = line.substr(0, 2) == "  ";
  if (variant) {
    r.Prms |= PrmIsShift;
    start = 2;
  }
  size_t text_end = line.find(' ', start);
  if (text_end == std::string_view::npos) text_end = line.size();
  const size_t text_len = text_end - start;
  r.FirstStr.assign(line.substr(start, text_len));
  r.UpperFirstStr = AnsiUpperCaseN(r.FirstStr);

  size_t col_start;
  // The columns follow a fixed text field unless the text is longer than it. On a main line a
  // 5-byte word has them from offset 32 and a 40-byte word from offset 41; a variant line without
  // text also has them from 32, its start being 2.
  if (text_len == 0) {
    col_start = start + 30;
  } else if (text_len <= 30) {
    col_start = start + 32;
  } else {
    col_start = text_end + 1;
  }
  std::string_view cols[kMaxColumns];
  int ncols = 0;
  if (col_start <= line.size()) {
    size_t p = col_start;
    while (ncols < kMaxColumns) {
      while (p < line.size() && line[p] == ' ') ++p;
      if (p >= line.size()) break;
      size_t e = line.find(' ', p);
      if (e == std::string_view::npos) e = line.size();
      cols[ncols++] = line.substr(p, std::min(e - p, kMaxColumnLen));
      p = e;
    }
  }

  // A missing or malformed number reads as -2; in FLen and SLen the cast turns that into 65534.
  r.FLen = static_cast<uint16_t>(StrToIntDef(ncols > 0 ? cols[0] : std::string_view(), -2));
  r.Pos = StrToIntDef(ncols > 1 ? cols[1] : std::string_view(), -2);
  r.SLen = static_cast<uint16_t>(StrToIntDef(ncols > 2 ? cols[2] : std::string_view(), -2));
  r.PosInSent = -1;
  r.PosInDoc = -1;
  r.Znak = 0;
  r.Letter = 0;
  r.LemmaStr.clear();

  for (int c = 3; c < ncols; ++c) {
    const std::string_view col = cols[c];
    if (const uint32_t bit = MarkerBit(col)) {
      r.Prms |= bit;
    } else if (col == "+" || col == "-" || col == "*" || col == "=") {
      // Counting columns from 0, a sign in column 4 puts the lemma in 5 and the code in 6, and
      // testing resumes at 8, so a lemma or code that looks like a marker sets no bit.
      r.Znak = col[0];
      if (cols[c - 1].size() == 1) r.Letter = cols[c - 1][0];
      if (c + 1 < ncols) r.LemmaStr = AnsiUpperCaseN(cols[c + 1]);
      if (c + 2 < ncols) r.CodeMorphInf.assign(cols[c + 2]);
      c += 3;  // lemma, code and the column after the code
    } else if (col.size() > 3 && !variant && col.substr(0, 3) == kAbz) {
      r.Prms |= PrmAbz;
      paragraph = StrToIntDef(col.substr(3), -1);
    } else if (col.size() > 3 && !variant && col.substr(0, 3) == kSts) {
      // "СТС15&3" yields 15. The call changes sentence at once, so this record already belongs to
      // the new sentence when the ordinal is stored below.
      std::string_view num = col.substr(3);
      const size_t amp = num.find('&');
      if (amp != std::string_view::npos) num = num.substr(0, amp);
      NewSentence(I, StrToIntDef(num, 0), sentence);
    }
  }

  if ((r.Prms & PrmZpr) != 0 && (r.Prms & PrmRzd) == 0 && r.FirstStr.size() == 1) {
    const auto ch = static_cast<unsigned char>(r.FirstStr[0]);
    if (ch == 0x22 || ch == 0x27 || ch == 0x93 || ch == 0xAB || ch == 0xBB) r.Prms |= PrmQuot;
  }
  if ((r.Prms & (PrmLe | PrmIle | PrmCk | PrmCbk)) != 0) r.Prms |= PrmIsLemma;
  if ((r.Prms & (PrmCk | PrmCbk)) != 0) r.Prms |= PrmCk2;
  r.Paragraph = paragraph;
  r.Sentence = sentence;
}

// The walk looks ahead, which is why every line must be parsed first. Positions and quotes are
// handled before the hidden-area test, so hidden words still count in PosInSent and PosInDoc.
void TPLMFile::SecondPass() {
  const int32_t n = Count();
  int32_t spos = 0, dpos = 0;
  bool span_open = false;
  int32_t span_start = 0, span_words = 0;
  int32_t noind = 0, nomorph = 0, empty_loop = 0;
  int32_t main_lem = -1;
  for (int32_t i = 0; i < n; ++i) {
    TPLMStr& r = PlmStrs[i];
    const bool main_line = (r.Prms & PrmIsShift) == 0;
    // Word positions.
    if ((r.Prms & PrmSts) != 0 && main_line) spos = 1;
    if ((r.Prms & (PrmIsLemma | PrmIsSlujebn)) != 0) {
      if (main_line) {
        // The count is raised before it is stored, so the first word after a sentence marker gets
        // 2, whereas before any marker it gets 1. A variant line adds nothing and shares the
        // position of the word above.
        spos = std::min<int32_t>(spos + 1, kMaxPosInSent);
        ++dpos;
      }
      if (spos == 0) spos = 1;
      if (dpos == 0) dpos = 1;
      r.PosInSent = static_cast<int16_t>(spos);
      r.PosInDoc = dpos;
    }
    // Quoted spans: a quote after a separator and before a word opens, a
    // quote after a word and before a non-word closes.
    if ((r.Prms & PrmQuot) != 0) {
      const bool after_sep = i == 0 || (PlmStrs[i - 1].Prms & PrmRzd) != 0;
      if (!span_open && after_sep && (i == n - 1 || (PlmStrs[i + 1].Prms & PrmRzd) == 0)) {
        span_open = true;
        span_start = i;
        span_words = 0;
      } else if (span_open && !(i > 0 && (PlmStrs[i - 1].Prms & PrmRzd) != 0) &&
                 (i == n - 1 || (PlmStrs[i + 1].Prms & PrmIsLemma) == 0)) {
        uint32_t mark = PrmInParentheses;
        // With a limit of 3, a span of 3 words gets PrmInParentheses alone and a span of 4 gets
        // both bits. The quotes that bound the span are left out.
        if (span_words > FMaxLemInParentheses) mark |= PrmInParenthesesCitate;
        for (int32_t k = span_start + 1; k < i; ++k) PlmStrs[k].Prms |= mark;
        span_open = false;
      }
    }
    // Hidden areas: the records of a split closing tag after its "<".
    if (empty_loop > 0) {
      --empty_loop;
      r.Prms |= PrmHidden;
      r.Paragraph = -1;
      r.Sentence = -1;
      continue;
    }
    // The counters still hold the state before this record's own tag test, so the outermost
    // opening tag keeps its paragraph and sentence while its closing tag loses them.
    if (noind != 0 || nomorph != 0) {
      r.Paragraph = -1;
      r.Sentence = -1;
    }
    // Lemma groups.
    if ((r.Prms & PrmIsLemma) != 0) {
      if (span_open && main_line) ++span_words;
      // The first record of a group holds the group's size and the others -1: a word with two
      // variant lines gives 3, -1, -1. Callers walk from a record over that many indexes, so -1 or
      // 0 yields an empty walk. A changed Pos tells a new word from a further line of the same
      // one.
      const bool new_word = (main_line && i > 0 && r.Pos != PlmStrs[i - 1].Pos) ||
                            (!main_line && main_lem == -1 && i > 0 &&
                             PlmStrs[i - 1].FirstStr == "-" && (PlmStrs[i - 1].Prms & PrmDef) != 0);
      if (new_word) {
        main_lem = i;
        r.LemCountVar = 1;
      } else if (main_lem != -1) {
        ++PlmStrs[main_lem].LemCountVar;
        r.LemCountVar = -1;
      } else {
        r.LemCountVar = 0;
      }
    } else if (!main_line && main_lem != -1) {
      ++PlmStrs[main_lem].LemCountVar;
      r.LemCountVar = -1;
    } else {
      main_lem = -1;
      r.LemCountVar = 0;
    }
    if (noind > 0 || nomorph > 0) r.Prms |= PrmHidden;
    // Tag tests.
    if (r.FirstStr.empty() || r.FirstStr[0] != '<') continue;
    auto tag_tests = [&](std::string_view name, std::string_view open_tag,
                         std::string_view close_tag, int32_t& counter) {
      const bool split = r.FirstStr == "<";
      if (r.UpperFirstStr == open_tag ||
          (split && i + 1 < n && PlmStrs[i + 1].UpperFirstStr == name)) {
        ++counter;
        r.Prms |= PrmHidden;
      } else if (r.UpperFirstStr == close_tag) {
        // Clamping keeps a closing tag without an opening one from driving the counter negative,
        // which the nonzero test above would take for an open area.
        counter = std::max(counter - 1, 0);
      } else if (split && i + 2 < n && PlmStrs[i + 1].FirstStr == "/" &&
                 PlmStrs[i + 2].UpperFirstStr == name) {
        counter = std::max(counter - 1, 0);
        // The counter may already be back at 0, so the three records after "<", namely "/", the
        // name and ">", need their own count to be hidden as well.
        empty_loop = 3;
      }
    };
    if (nomorph == 0) tag_tests("NOIND", "<NOIND>", "</NOIND>", noind);
    if (noind == 0) tag_tests("NOMORPH", "<NOMORPH>", "</NOMORPH>", nomorph);
  }
  WordsCount_ = dpos;
}

// Variant lines are passed over, and Count() means there is no such record. A Step of 0 or less
// returns the next index whether or not it is a variant.
int32_t TPLMFile::Next(int32_t Index, int32_t Step) const {
  if (Step <= 0) return Index + 1;
  int32_t counted = 0;
  for (int32_t i = Index + 1; i < Count(); ++i) {
    if ((PlmStrs[i].Prms & PrmIsShift) != 0) continue;
    if (++counted == Step) return i;
  }
  return Count();
}

int32_t TPLMFile::Prev(int32_t Index, int32_t Step) const {
  if (Step <= 0) return Index - 1;
  int32_t counted = 0;
  for (int32_t i = std::min(Index - 1, Count() - 1); i >= 0; --i) {
    if ((PlmStrs[i].Prms & PrmIsShift) != 0) continue;
    if (++counted == Step) return i;
  }
  return -1;
}

void TPLMFile::CreatePosIndex() {
  PosIndex.clear();
  for (int32_t i = 0; i < Count(); ++i)
    if ((PlmStrs[i].Prms & PrmIsShift) == 0) PosIndex.push_back(i);
}

int32_t TPLMFile::GetFormCount() const {
  int32_t n = 0;
  for (const auto& r : PlmStrs)
    if ((r.Prms & PrmIsLemma) != 0 && (r.Prms & PrmIsShift) == 0) ++n;
  return n;
}

int32_t TPLMFile::GetSentBegIndex(int32_t IndexInSent) const {
  if (IndexInSent < 1 || IndexInSent >= Count()) return 1;
  const int32_t s = PlmStrs[IndexInSent].Sentence;
  for (int32_t i = IndexInSent; i >= 1; --i)
    if (PlmStrs[i].Sentence != s) return i + 1;
  return 1;
}

int32_t TPLMFile::GetSentEndIndex(int32_t IndexInSent) const {
  if (IndexInSent < 0 || IndexInSent >= Count()) return IndexInSent;
  const int32_t s = PlmStrs[IndexInSent].Sentence;
  int32_t n = IndexInSent;
  while (n + 1 < Count() && PlmStrs[n + 1].Sentence == s) ++n;
  // When the run ends in an opening quote that NewSentence gave to the following sentence, both
  // the quote and the separator before it are dropped: a quote at 11 gives 9.
  if (n > 1 && n + 2 < Count() && (PlmStrs[n].Prms & PrmQuot) != 0 &&
      (PlmStrs[n - 1].Prms & PrmRzd) != 0 && (PlmStrs[n + 1].Prms & PrmRzd) == 0)
    return n - 2;
  return n;
}

std::string TPLMFile::GetSentText(int32_t BegIndex, int32_t EndIndex) const {
  // Measure first, then fill: long documents are assembled without regrowth.
  auto piece = [this](int32_t i) -> std::string_view {
    const TPLMStr& r = PlmStrs[i];
    if ((r.Prms & PrmRzd) != 0) return " ";
    if ((r.Prms & PrmIsShift) != 0 || r.FLen == 0 || r.FirstStr.empty()) return {};
    if (r.FirstStr == "\"" && r.SLen == 6) return "&quot;";
    return r.FirstStr;
  };
  const int32_t from = std::max(BegIndex, 1);
  const int32_t to = std::min(EndIndex, Count() - 1);
  size_t len = 0;
  for (int32_t i = from; i <= to; ++i) len += piece(i).size();
  std::string s;
  s.reserve(len);
  for (int32_t i = from; i <= to; ++i) s += piece(i);
  if (s.find("CIR_HDR") != std::string::npos) {
    // Longer forms must go first. Removing the shortest one first would leave "<" or "</" behind.
    for (std::string_view tag : {"<CIR_HDR>", "</CIR_HDR>", "/CIR_HDR>", "CIR_HDR>"}) {
      if (s.find(tag) == std::string::npos) continue;
      s = Trim(RemoveAll(std::move(s), tag));
    }
  }
  return s;
}

std::string TPLMFile::GetSentText(int32_t SentIndex, bool ClearEndRzd) const {
  if (SentIndex < 0 || SentIndex >= static_cast<int32_t>(SentBegInd_.size())) return {};
  const int32_t beg = SentBegInd_[SentIndex];
  int32_t end = SentEndInd_[SentIndex];
  if (ClearEndRzd) {
    while (end > beg && end < Count() && (PlmStrs[end].Prms & PrmRzd) != 0 &&
           (PlmStrs[end].Prms & (PrmKst | PrmPrb)) != 0)
      --end;
  }
  return GetSentText(beg, end);
}

std::string TPLMFile::GetSentTextLem(int32_t BegIndex, int32_t EndIndex) const {
  auto piece = [this](int32_t i) -> std::string_view {
    const TPLMStr& r = PlmStrs[i];
    if ((r.Prms & PrmRzd) != 0) return " ";
    if ((r.Prms & PrmIsLemma) != 0 && (r.Prms & PrmIsShift) == 0) return r.LemmaStr;
    return {};
  };
  const int32_t from = std::max(BegIndex, 1);
  const int32_t to = std::min(EndIndex, Count() - 1);
  size_t len = 0;
  for (int32_t i = from; i <= to; ++i) len += piece(i).size();
  std::string s;
  s.reserve(len);
  for (int32_t i = from; i <= to; ++i) s += piece(i);
  if (s.find("CIR_HDR") != std::string::npos) s = Trim(RemoveAll(std::move(s), "CIR_HDR"));
  return s;
}

void TPLMFile::SaveTextToFile(const std::string& FileName) const {
  TStringList sl;
  sl.SetText(GetSentText(0, Count() - 1));
  sl.SaveToFile(FileName);
}

std::string TPLMFile::GetSumCodeMorphInf(int32_t Ind) const {
  if ((PlmStrs[Ind].Prms & PrmIsLemma) == 0) return {};
  std::string s;
  // For an inner record of a group LemCountVar is -1 and the range is empty; starting at 5 with a
  // count of 3 it covers 5, 6 and 7.
  const int32_t end = std::min(Ind + PlmStrs[Ind].LemCountVar, Count());
  for (int32_t i = Ind; i < end; ++i) s += PlmStrs[i].CodeMorphInf;
  return s;
}

std::string TPLMFile::SetLemBB(std::string_view LemStr, uint32_t InPrms,
                               const TStringList* UpperWords) {
  const std::string upper = AnsiUpperCaseN(LemStr);
  int idx = 0;
  // The list is searched with the upper-case form, so its entries must be upper case to match.
  // BBBB or a listed word takes precedence over BBBS; with none of them, everything becomes lower
  // case.
  if ((InPrms & BBBB) != 0 || (UpperWords != nullptr && UpperWords->Find(upper, &idx)))
    return upper;
  std::string s = AnsiLowerCaseN(LemStr);
  if ((InPrms & BBBS) != 0 && !s.empty())
    s[0] = static_cast<char>(UpperCp1251(static_cast<unsigned char>(s[0])));
  return s;
}

std::string TPLMFile::StringList2String(const TStringList& /*SL*/) { return {}; }

// Gives the number of hyphens in the form when the group has exactly as many PrmDef records, else
// 0. "A-B" needs one such record, and it must not end the group, as a part has to follow it.
int32_t TPLMFile::GetDefCount(int32_t Ind) const {
  const TPLMStr& r = PlmStrs[Ind];
  const auto n =
      static_cast<int32_t>(std::count(r.UpperFirstStr.begin(), r.UpperFirstStr.end(), '-'));
  if (n <= 0) return n;
  const int32_t end = std::min(Ind + r.LemCountVar, Count());
  int32_t defs = 0;
  int32_t last = -1;
  for (int32_t i = Ind; i < end; ++i) {
    if ((PlmStrs[i].Prms & PrmDef) != 0) {
      ++defs;
      last = i;
    }
  }
  // The last line of the group must not itself be a hyphen part marker.
  if (defs != n || (end > Ind && last == end - 1)) return 0;
  return n;
}

bool TPLMFile::GetDefLemmaByNum(int32_t Ind, int32_t LemNum, bool GetForm, TPCharList& ResSL,
                                int32_t& IndexOfLem) {
  IndexOfLem = Ind;
  const int32_t end = std::min(Ind + PlmStrs[Ind].LemCountVar, Count());
  auto keep = [&](std::string s) {
    // ResSL is handed a bare pointer, so the built string has to live on in ForPCharList, whose
    // elements must not move when more are added.
    ForPCharList.push_back(std::move(s));
    ResSL.Add(ForPCharList.back().c_str());
  };
  if (GetForm) keep(DefPiece(PlmStrs[Ind].UpperFirstStr, LemNum));
  int32_t i = Ind;
  while (i < end && PlmStrs[i].UpperFirstStr.find('-') != std::string::npos &&
         PlmStrs[i].UpperFirstStr != "-") {
    keep(DefPiece(AnsiUpperCaseN(PlmStrs[i].LemmaStr), LemNum));
    ++i;
  }
  auto is_hyphen = [this](int32_t k) {
    return PlmStrs[k].UpperFirstStr == "-" || PlmStrs[k].UpperFirstStr == "-*";
  };
  // Each hyphen record ends one part. For LemNum = 2 and records A, -, B this stops at B; if the
  // group runs out first, IndexOfLem goes back to Ind.
  for (int32_t k = 1; i < end && k < LemNum; ++i)
    if (is_hyphen(i)) ++k;
  if (i < end) {
    IndexOfLem = i;
    for (; i < end && !is_hyphen(i); ++i) ResSL.Add(PlmStrs[i].LemmaStr.c_str());
  } else {
    IndexOfLem = Ind;
  }
  return false;
}

void TPLMFile::GetLemFreqInfo(TStringList& Res, TIntegerList& ResFreq) const {
  std::map<std::string, int32_t, std::less<>> freq;
  for (int32_t i = 0; i < Count(); ++i) {
    if (!GetPropIsLemma(i) || PlmStrs[i].LemmaStr.empty()) continue;
    const int32_t end = std::min(i + PlmStrs[i].LemCountVar, Count());
    // A word adds one for each lemma in its group. Inner records have a LemCountVar of -1, so this
    // loop does not count them a second time.
    for (int32_t j = i; j < end; ++j)
      if (!PlmStrs[j].LemmaStr.empty()) ++freq[PlmStrs[j].LemmaStr];
  }
  for (const auto& [lemma, n] : freq) {
    Res.Add(lemma);
    ResFreq.Add(n);
  }
}

int32_t TPLMFile::HaveSentWM(std::string_view MrfStr) {
  // Codes are read in two-byte units and only the first byte of each is tested: 0xF7 as a second
  // byte is no match, and a leftover odd byte is ignored.
  for (size_t i = 0; i + 1 < MrfStr.size(); i += 2) {
    const auto c = static_cast<unsigned char>(MrfStr[i]);
    if (c == 0xF7 || c == 0xF8 || c == 0xF9 || c == 0xFB) return 1;
  }
  return 0;
}

void TPLMFile::GetListSentHaveMest(TIntegerList& Res, int32_t MaxWrdPosInSent,
                                   const TStringList* MestLemListForSent) const {
  for (size_t k = 0; k < SentBegInd_.size(); ++k) {
    int32_t has = 0;
    const int32_t end = std::min(SentEndInd_[k], Count() - 1);
    for (int32_t i = std::max(SentBegInd_[k], 0); i <= end && has == 0; ++i) {
      const TPLMStr& r = PlmStrs[i];
      if (r.PosInSent > MaxWrdPosInSent) continue;
      int idx = 0;
      if (HaveSentWM(r.CodeMorphInf) == 1 ||
          (MestLemListForSent != nullptr && MestLemListForSent->Count() > 0 &&
           MestLemListForSent->Find(AnsiUpperCaseN(r.LemmaStr), &idx)))
        has = 1;
    }
    Res.Add(has);
  }
}

// Finds the header between the opening and closing HeaderTag, then compares it with the first
// sentence after it that has a word. The result is that sentence's ordinal if the two are alike,
// otherwise -1.
int32_t TPLMFile::FindSentenceAsHeader(const std::string& HeaderTag, int32_t IdenticalHeaderBegLem,
                                       double LikenessHeaderCoef, int32_t& SentenceHeaderBeg,
                                       int32_t& SentenceHeaderEnd) const {
  SentenceHeaderBeg = -1;
  SentenceHeaderEnd = -1;
  const std::string hdr_tag = AnsiUpperCaseN(HeaderTag);
  int32_t hdr_beg = -1, hdr_end = -1, after = -1;
  for (int32_t i = 0; i < Count() && (hdr_beg == -1 || hdr_end == -1); ++i) {
    if (PlmStrs[i].FirstStr.empty() || PlmStrs[i].FirstStr[0] != '<' || HeaderTag.empty() ||
        i + 1 >= Count())
      continue;
    const std::string& next = PlmStrs[i + 1].UpperFirstStr;
    if (next.empty() || !(next[0] == '/' || (next[0] >= 'A' && next[0] <= 'Z'))) continue;
    std::string joined;
    int32_t j = i + 1;
    // Tags are split over records, so up to eight are joined: "<", "/", "H", "1", ">" gives "/H1".
    for (; j < Count() && j < i + 9 && PlmStrs[j].FirstStr != ">"; ++j)
      joined += PlmStrs[j].UpperFirstStr;
    if (hdr_beg == -1 && joined == hdr_tag) {
      hdr_beg = j + 1;
    } else if (hdr_beg != -1 && hdr_end == -1 && joined == "/" + hdr_tag) {
      hdr_end = i - 1;
      SentenceHeaderEnd = PlmStrs[i - 1].Sentence;
      after = j + 1;
      break;
    }
  }
  if (hdr_beg == -1 || hdr_end == -1) return -1;

  TStringList il, il2, il3, il4;
  for (TStringList* l : {&il2, &il4}) {
    l->SetSorted(true);
    l->SetDuplicates(TDuplicates::dupIgnore);
  }
  for (int32_t i = hdr_beg; i <= hdr_end && i < Count(); ++i) {
    if (!GetPropIsLemma(i)) continue;
    if (SentenceHeaderBeg == -1) SentenceHeaderBeg = PlmStrs[i].Sentence;
    const std::string lemma = AnsiLowerCaseN(PlmStrs[i].LemmaStr);
    if (il.Count() < IdenticalHeaderBegLem) il.Add(lemma);
    il2.Add(lemma);
  }
  int32_t sent_n = -1;
  int32_t i = after;
  while (i < Count() && !GetPropIsLemma(i)) ++i;
  if (i < Count()) {
    sent_n = PlmStrs[i].Sentence;
    for (; i < Count() && PlmStrs[i].Sentence == sent_n; ++i) {
      if (!GetPropIsLemma(i)) continue;
      const std::string lemma = AnsiLowerCaseN(PlmStrs[i].LemmaStr);
      if (il3.Count() < IdenticalHeaderBegLem) il3.Add(lemma);
      il4.Add(lemma);
    }
  }
  // Either test suffices. If the limit is 5 and the header has 3 lemmas, the first succeeds only
  // when the sentence has the same 3 in the same order and no more. The limit must be positive,
  // since two empty lists compare as equal.
  if (Compare2SL(il, il3) == 0 || CompareLem(il2, il4) > LikenessHeaderCoef) return sent_n;
  return -1;
}

int32_t TPLMFile::Compare2SL(const TStringList& SL1, const TStringList& SL2) {
  if (SL1.Count() != SL2.Count()) return 1;
  for (int i = 0; i < SL1.Count(); ++i)
    if (SL1[i] != SL2[i]) return 2;
  return 0;
}

// Divides the shared lemmas by the size of the union: {a, b, c} and {b, c, d} give 2 / 4 = 0.5.
// Both lists must be sorted for Find and free of duplicates; two empty lists give 0.
double TPLMFile::CompareLem(const TStringList& SL1, const TStringList& SL2) {
  int found = 0, missing2 = 0, idx = 0;
  for (int i = 0; i < SL1.Count(); ++i)
    if (SL2.Find(SL1[i], &idx)) ++found;
  for (int i = 0; i < SL2.Count(); ++i)
    if (!SL1.Find(SL2[i], &idx)) ++missing2;
  const int denom = SL1.Count() + missing2;
  return denom == 0 ? 0.0 : static_cast<double>(found) / denom;
}

}  // namespace core
