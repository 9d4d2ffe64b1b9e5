// The readers of TFirstIndex for the words of a document: the PLM text of
// the morphology library (word forms, lemmas, sentences and the character
// offsets of the words) and, in HTM mode, the word forms of the HTML text.
#include <algorithm>
#include <set>

#include "builder/first_index.h"
#include "builder/settings.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "index/pack_int.h"

namespace builder {
namespace {

// The morphology library writes forms and lemmas without spaces; what is
// longer than this is cut, as the feature table of the searcher expects.
constexpr size_t kMaxPlmWordLen = 40;
constexpr size_t kMinPlmLineLen = 35;
constexpr size_t kMaxHtmWordLen = 64;
constexpr size_t kMaxTagNameLen = 63;
constexpr size_t kMaxTagSpan = 4096;

// Kind names of the tokens that are words or numbers, with the spaces that
// surround them in a token line.
constexpr const char* kWordKinds[] = {" \xCB\xC5 ", " \xC8\xCB\xC5 ", " \xD6\xCA ",
                                      " \xD6\xC1\xCA "};  // ЛЕ ИЛЕ ЦК ЦБК
constexpr std::string_view kSentMark = " \xD1\xD2\xD1";   // " СТС"
constexpr std::string_view kAbzMark = " \xC0\xC1\xC7";    // " АБЗ"

// The column that starts at or behind at (spaces skipped); at moves behind it.
std::string_view Column(std::string_view s, size_t* at) {
  size_t b = s.find_first_not_of(' ', *at);
  if (b == std::string_view::npos) b = s.size();
  size_t e = s.find(' ', b);
  if (e == std::string_view::npos) e = s.size();
  *at = e;
  return s.substr(b, e - b);
}

std::string Word(std::string_view s) {
  return core::AnsiUpperCaseN(s.substr(0, std::min(s.size(), kMaxPlmWordLen)));
}

// The sentence number behind the first " СТС" of r; -1 without digits.
int32_t SentMark(std::string_view r, size_t at) {
  size_t b = at + kSentMark.size(), e = b;
  while (e < r.size() && r[e] >= '0' && r[e] <= '9') ++e;
  int32_t n = -1;
  if (e == b || !ParseInt32(r.substr(b, e - b), &n)) return -1;
  return n;
}

// One token line of a PLM text (both readers). The in-memory reader looks
// for the lemma marker only behind the kind and takes the form as lemma
// when there is none; the list reader searches the whole rest of the line
// and skips such a line.
bool ParsePlmLine(std::string_view line, const std::string& prev_pos, std::string& lem,
                  std::string& form, std::string& pos, int32_t& sent_num, bool& is_abz,
                  bool form_as_lemma) {
  is_abz = false;
  if (line.size() < kMinPlmLineLen || (line[0] == ' ' && line[1] != ' ')) return false;
  size_t at = 0;
  if (line[0] == ' ') {
    at = 2;
    pos = prev_pos;
  } else {
    pos.clear();
  }
  const size_t form_end = line.find(' ', at);
  form = Word(line.substr(at, (form_end == std::string_view::npos ? line.size() : form_end) - at));
  at = form_end == std::string_view::npos ? line.size() : form_end;
  Column(line, &at);  // the length of the token text
  const std::string_view offset = Column(line, &at);
  const std::string_view r = line.substr(at);
  if (pos.empty()) {
    is_abz = r.find(kAbzMark) != std::string_view::npos;
    pos = std::string(offset);
    const size_t s = r.find(kSentMark);
    if (s != std::string_view::npos) {
      const int32_t n = SentMark(r, s);
      if (n >= 0 && n > sent_num) sent_num = n;
    }
  }
  size_t kind = std::string_view::npos;
  for (const char* k : kWordKinds) kind = std::min(kind, r.find(k));
  if (kind == std::string_view::npos) return false;
  size_t marker = std::string_view::npos;
  if (form_as_lemma) {
    // The first marker word behind the kind.
    for (const char* m : {" - ", " + ", " = "}) marker = std::min(marker, r.find(m, kind + 1));
  } else {
    for (const char* m : {" - ", " + ", " = "}) {
      marker = r.find(m);
      if (marker != std::string_view::npos) break;
    }
  }
  if (marker == std::string_view::npos) {
    if (!form_as_lemma) return false;
    lem = form;
  } else {
    size_t l = marker + 2;
    lem = Word(Column(r, &l));
  }
  return !lem.empty() && !form.empty();
}

bool IsHtmWordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0 ||
         c == 0xA8 || c == 0xB8;
}

bool IsTagNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

bool TFirstIndex::GetPlmInfoFromStr(std::string_view plm_str, const std::string& prev_pos,
                                    std::string& lem, std::string& form, std::string& pos,
                                    int32_t& sent_num, bool& is_abz) {
  return ParsePlmLine(plm_str, prev_pos, lem, form, pos, sent_num, is_abz, false);
}

bool TFirstIndex::GetPlmInfoFromPChar(std::string_view plm_str, const std::string& prev_pos,
                                      std::string& lem, std::string& form, std::string& pos,
                                      int32_t& sent_num, bool& is_abz) {
  return ParsePlmLine(plm_str, prev_pos, lem, form, pos, sent_num, is_abz, true);
}

int32_t TFirstIndex::ProcPlmFile(int64_t doc_id, const std::string& fn, int32_t zone_ind,
                                 std::string* shift_data) {
  if (!IsFile(fn)) return -1;
  core::TStringList sl;
  sl.LoadFromFile(fn);
  return ProcPlmFile(doc_id, sl, zone_ind, 0, shift_data);
}

int32_t TFirstIndex::ProcPlmFile(int64_t doc_id, const core::TStringList& sl, int32_t zone_ind,
                                 int32_t beg_pos_shift, std::string* shift_data) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<size_t>(sl.Count()));
  for (int i = 0; i < sl.Count(); ++i) lines.emplace_back(sl[i]);
  ProcPlmLines(doc_id, lines, zone_ind, beg_pos_shift, true, shift_data);
  return 0;
}

int32_t TFirstIndex::ProcPlmFileStr(int64_t doc_id, std::string_view text, int32_t zone_ind,
                                    int32_t beg_pos_shift, std::string* shift_data) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
  ProcPlmLines(doc_id, lines, zone_ind, beg_pos_shift, false, shift_data);
  return 0;
}

void TFirstIndex::ProcPlmLines(int64_t doc_id, const std::vector<std::string_view>& lines,
                               int32_t zone_ind, int32_t beg_pos_shift, bool list_form,
                               std::string* shift_data) {
  PrevShift = 0;
  int64_t packed_prev = 0;
  if (shift_data != nullptr) shift_data->clear();
  int32_t pos = 0, sent_num = 0, prev_sent = -1, prev_sent_beg = 0;
  std::string prev_ppos, lem, form, ppos;
  bool prev_is_abz = false, is_abz = false;
  std::set<std::string> lem_list;
  auto add_sentence = [&](int32_t len) {
    AddNameFeatPos("@", kFtSent, prev_sent_beg, doc_id, prev_sent, zone_ind, len, 99);
    AddNameFeatPos(std::to_string(prev_sent), kFtSent, prev_sent_beg, doc_id, prev_sent, zone_ind,
                   len, 99);
  };
  for (std::string_view line : lines) {
    const bool ok = ParsePlmLine(line, prev_ppos, lem, form, ppos, sent_num, is_abz, !list_form);
    // A paragraph mark counts once, also on a token that is no word.
    if (is_abz && !prev_is_abz) {
      pos += AbzPosIncrement;
      prev_is_abz = true;
    }
    if (!ok) continue;
    if (ppos != prev_ppos) {
      ++pos;
      AddFormPos(form, pos, doc_id, sent_num, zone_ind);
      AddLemPos(lem, pos, doc_id, sent_num, zone_ind);
      int32_t offset = -1;
      if (!ParseInt32(ppos, &offset)) offset = -1;
      const int64_t at = int64_t{offset} - beg_pos_shift + 1;
      AddPositionShift(static_cast<int32_t>(at), pos, zone_ind);
      if (shift_data != nullptr) {
        // The offsets never go back, as in the shift table.
        const int64_t kept = std::max(at, packed_prev);
        idx::PutPackInt(shift_data, kept - packed_prev);
        packed_prev = kept;
      }
      lem_list.clear();
      lem_list.insert(lem);
      prev_ppos = ppos;
    } else if (lem_list.insert(lem).second && pos > 0) {
      AddLemPos(lem, pos, doc_id, sent_num, zone_ind);
    }
    if (list_form && sent_num != prev_sent) {
      if (prev_sent_beg > 0) add_sentence(pos - prev_sent_beg);
      prev_sent_beg = pos;
      prev_sent = sent_num;
    }
    prev_is_abz = false;
  }
  if (list_form && prev_sent >= 0) add_sentence(pos - prev_sent_beg + 1);
  if (!DocShiftInfos.empty()) DocShiftInfos.back().at(static_cast<size_t>(zone_ind)).Count = pos;
}

int32_t TFirstIndex::ProcHtmFile(int64_t doc_id, const std::string& fn, int32_t zone_ind) {
  core::TStringList sl;
  sl.LoadFromFile(fn);
  return ProcHtmFile(doc_id, sl, zone_ind);
}

int32_t TFirstIndex::ProcHtmFile(int64_t doc_id, const core::TStringList& sl, int32_t zone_ind) {
  if (!CreateFromHtm) return -1;
  if (!CreateTermIndex && !CreateLemIndex && !MakeNewLemByHttp)
    return ProcFormFromHtm(doc_id, sl, zone_ind);
  // Lemmas and terms would need the morphology of the text, which the
  // builder does not have.
  if (sl.Count() > 0) throw core::Exception("PLM empty and DOC no empty!");
  return 0;
}

int32_t TFirstIndex::ProcFormFromHtm(int64_t doc_id, const core::TStringList& sl,
                                     int32_t zone_ind) {
  std::string text;
  for (int i = 0; i < sl.Count(); ++i) {
    text += sl[i];
    text += "\r\n";
  }
  int32_t pos = 1;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsHtmWordChar(c)) {
      size_t e = i;
      while (e < text.size() && e - i < kMaxHtmWordLen &&
             (IsHtmWordChar(static_cast<unsigned char>(text[e])) || text[e] == '-'))
        ++e;
      std::string word = core::AnsiUpperCaseN(std::string_view(text).substr(i, e - i));
      while (!word.empty() && word.back() == '-') word.pop_back();
      AddFormPos(word, pos, doc_id, 0, zone_ind);
      if (word.find('-') != std::string::npos) {
        size_t b = 0;
        while (b <= word.size()) {
          size_t h = word.find('-', b);
          if (h == std::string::npos) h = word.size();
          if (h > b) AddFormPos(std::string_view(word).substr(b, h - b), pos, doc_id, 0, zone_ind);
          b = h + 1;
        }
      }
      ++pos;
      i = e;
      continue;
    }
    if (c == '<') {
      bool is_close = false;
      std::string name;
      size_t end_tag = 0;
      i = IsTag(text, i, is_close, name, end_tag) ? end_tag + 1 : i + 1;
      continue;
    }
    ++i;
  }
  return 0;
}

bool TFirstIndex::IsTag(std::string_view text, size_t px, bool& is_close, std::string& name,
                        size_t& end_tag) {
  size_t p = px + 1;
  is_close = p < text.size() && text[p] == '/';
  if (is_close) ++p;
  const size_t name_beg = p;
  while (p < text.size() && IsTagNameChar(text[p])) ++p;
  const size_t len = p - name_beg;
  if (len < 1 || len > kMaxTagNameLen || p >= text.size()) return false;
  if (text[p] != ' ' && text[p] != '/' && text[p] != '>') return false;
  name = std::string(text.substr(name_beg, len));
  for (size_t q = p; q < text.size() && q - name_beg < kMaxTagSpan; ++q) {
    if (text[q] == '>') {
      end_tag = q;
      return true;
    }
  }
  return false;
}

}  // namespace builder
