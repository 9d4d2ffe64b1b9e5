/*
 * Builds a highlighted passage around one word and an annotation made of whole sentences. For the
 * passage, the text is loaded, request features become highlight spans on a THLPos, and CutSnippet
 * walks outwards from the window word in both directions. For the annotation, two walks over the
 * document's search results collect data per sentence; sentences are then picked one at a time,
 * and each pick counts against others that share its request features. Both use THLPos to turn
 * word positions into character positions counted from 1, so the shifts must be set before
 * GetShift is called.
 */
#include "views/snippet.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <set>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "index/doc_data_fields.h"
#include "index/feat_id.h"
#include "search/near_search_res.h"
#include "views/doc_text.h"
#include "views/hl_pos.h"
#include "views/internal/doc_file.h"

namespace views {
namespace {

// Sentences numbered above this are left out of an annotation, which bounds the per-sentence
// tables at 50001 entries.
constexpr int32_t kMaxSent = 50000;
// How many characters a bracket may be away from its partner. Beyond this it is taken for ordinary
// text, so a lone '>' in prose does not hide the rest of the passage from the length count.
constexpr int32_t kTagGiveUp = 1000;

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsSentEnd(char c) { return c == '!' || c == '.' || c == ';' || c == '?'; }
bool IsLatin(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Characters that may follow a last word up to the end of its sentence.
bool IsTail(unsigned char c) {
  // 0xA8 and 0xB8 are Ё and ё, which Windows-1251 keeps apart from the run of Russian letters that
  // starts at 0xC0. The space is not in the set, so a scan stops at the first space after the last
  // word.
  if (c == '\t' || c == 0xA8 || c == 0xB8 || c >= 0xC0) return true;
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case '!':
    case '"':
    case '#':
    case '$':
    case '&':
    case '\'':
    case ')':
    case '*':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '?':
    case '\\':
    case ']':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

// A type number outside the array counts as not being a header type.
bool IsHdr(const collection::TManyNearSearcher& ns, int32_t t) {
  return t >= 0 && static_cast<size_t>(t) < ns.IsHdrFeatType.size() &&
         ns.IsHdrFeatType[static_cast<size_t>(t)];
}

// The text T with positions counted from 1; 0 outside it.
struct Text1 {
  const std::string& s;
  // Neighbours at k - 1 and k + 1 can be read at either end of the text without a bounds check,
  // because '\0' matches no blank, bracket or sentence end.
  char operator()(int64_t k) const {
    return k >= 1 && k <= static_cast<int64_t>(s.size()) ? s[static_cast<size_t>(k - 1)] : '\0';
  }
};

// Spends up to a quarter of m on the text before the window word and the rest after it. c counts
// the characters passed that should not use up length, namely markup and repeated blanks, so (i -
// k) - c is the visible length. With m = 200, q is 50: 80 characters walked, 30 of them inside a
// tag, use up the left share.
std::string CutSnippet(std::string t, THLPos& hl, int32_t win_pos, int32_t m) {
  const int32_t q = m / 4;
  const int64_t fp = hl.GetShift(1);
  t = ClearTag2(t, false);
  // i is the character just before the window word; window 0 uses the first word.
  int64_t i = int64_t{hl.GetShift(win_pos == 0 ? 1 : win_pos)} - 1;
  const auto len = static_cast<int64_t>(t.size());
  if (len <= m) {
    t = ClearTag2(t, true);
    if (win_pos > 0) t = hl.Highlight(t, 1, THLPos::kWholeText, true);
    return core::Trim(t);
  }
  // A negative i means that the window word has no character position, so the head of the text is
  // returned.
  if (i < 0) return ClearTag2(t.substr(0, static_cast<size_t>(m)), true);
  const Text1 ch{t};
  // A blank, or the end of the text, after a full stop ends a sentence.
  auto blank_at = [&](int64_t k) { return k > len || IsBlank(ch(k)); };

  if (i > len) i = len;
  int64_t k = i;
  // Starts up to five characters further left, but not before fp. A sentence end that close to the
  // window word is stepped over, so it does not leave the word without context.
  if (q > 5) k = i - std::min<int64_t>(std::max<int64_t>(i - fp, 0), 5);
  int64_t c = 0;
  bool tag = false;
  int64_t tag_end = 0;
  bool stopped = false;
  while (k > 0 && k > fp && q > (i - k) - c) {
    const char x = ch(k);
    // A full stop ends a sentence only before a blank, so the one in "3.14" does not stop the
    // walk, while '!', '?' and ';' stop it anywhere. At i itself any sentence end counts.
    if (!tag && IsSentEnd(x) && (k == i || x != '.' || blank_at(k + 1))) {
      stopped = true;
      break;
    }
    // The walk goes backwards, so '>' opens a tag and '<' closes it.
    if (x == '>' && !tag) {
      tag = true;
      tag_end = k;
    } else if (tag && (tag_end - k > kTagGiveUp || k == fp || k == 1)) {
      // No '<' was found in reach, so the '>' was plain text. The characters counted as hidden are
      // given back and the walk resumes at the bracket, which is not tested again in this round
      // and so cannot open the same tag twice.
      c -= tag_end - k;
      k = tag_end;
      tag = false;
    }
    if (k < i) {
      const char n = ch(k + 1);
      if (IsBlank(ch(k)) && (n == '\t' || n == '\r' || n == ' '))
        ++c;
      else if (tag)
        ++c;
    } else if (tag) {
      ++c;
    }
    if (ch(k) == '<' && tag) {
      const char n = ch(k + 1);
      if (!(n == '!' || n == '?' || IsLatin(n))) {
        c -= tag_end - k;
        k = tag_end;
      }
      tag = false;
    }
    --k;
  }
  // The left share ran out inside a word, or the walk passed the start. Move right to the next
  // blank so that the passage does not begin with half a word; the move stops at i, just before
  // the window word.
  if (k == 0 || k < fp || (!stopped && q == (i - k) - c && !IsBlank(ch(k)))) {
    ++k;
    while (k < fp || (fp <= k && k < i && !IsBlank(ch(k)))) ++k;
  }
  // k stands on the blank or sentence end in front of the passage, which is not part of it.
  if (fp < k && k < i) ++k;
  const int64_t j = k;

  k = std::min(i + 2, len);
  tag = false;
  int64_t tag_start = 0;
  // c keeps its value from the left side, so m limits both sides together, and a short left side
  // leaves more room on the right.
  while (k < len && (k - j) - c < m) {
    const char x = ch(k);
    if (x == '<' && !tag && (ch(k + 1) == '!' || ch(k + 1) == '?' || IsLatin(ch(k + 1)))) {
      tag = true;
      tag_start = k;
    } else if (tag && (k - tag_start > kTagGiveUp || k == len)) {
      c -= k - tag_start;
      k = tag_start;
      tag = false;
    }
    if (k > i + 2) {
      const char p = ch(k - 1);
      if (IsBlank(ch(k)) && (p == '\t' || p == '\n' || p == ' '))
        ++c;
      else if (tag)
        ++c;
    } else if (tag) {
      ++c;
    }
    if (ch(k) == '>' && tag) tag = false;
    ++k;
  }
  while (k > 0 && i + 20 < k && !IsBlank(ch(k)) && !IsSentEnd(ch(k))) --k;
  // A cut that stopped on the blank after a full stop ends a sentence too.
  int64_t last = k;
  while (last >= j && last >= 1 && IsBlank(ch(last))) --last;
  const bool sent_end = (k >= 1 && IsSentEnd(ch(k))) || (last >= j && IsSentEnd(ch(last)));
  std::string s =
      k >= j ? t.substr(static_cast<size_t>(j - 1), static_cast<size_t>(k - j + 1)) : std::string();
  // j and k tell Highlight where the cut lies in the whole text. This must come before Trim, which
  // could move the start of s away from j.
  if (win_pos > 0) s = hl.Highlight(s, static_cast<int32_t>(j), static_cast<int32_t>(k), true);
  s = core::Trim(s);
  if (!sent_end) s += "...";
  return s;
}

}  // namespace

std::string GetDocSnippet(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                          int32_t win_pos, int32_t /*win_len*/, const core::TStringList* req_feats,
                          int32_t max_snip_len) {
  if (max_snip_len < 1) return {};
  idx::TDocDataFields* f = ns.GetDocDataFields(doc_id);
  bool found = false;
  std::string t;
  if (f->DocId() != -1) {
    found = f->DocTextStrInDat();
    t = f->GetDocText(zone_ind);
  }
  // found decides here, not whether t is empty, so an empty text held by the index does not lead
  // to a file read.
  if (!found) {
    TDocTextSource src = internal::ReadDocFile(*f);
    t = std::move(src.Text);
    found = src.Found;
  }
  // No text or no window: the cleaned text, cut; never the raw markup.
  if (!found || win_pos < 0) {
    const std::string clean = ClearTag2(t, true);
    return core::Trim(clean.substr(0, std::min(clean.size(), static_cast<size_t>(max_snip_len))));
  }

  THLPos hl;
  hl.SetReplaceHtmlSym(true);
  hl.SetAnyClassName("spn-bold");
  if (std::unique_ptr<idx::TDocShifts> ds = ns.GetDocShift(doc_id, zone_ind, -1)) hl.SetShifts(*ds);
  std::map<int64_t, std::string> keys;
  if (req_feats != nullptr) {
    for (int i = 0; i < req_feats->Count(); ++i) {
      int64_t key = -1;
      try {
        key = idx::FeatStr2Int64(req_feats->Names(i));
      } catch (const std::exception&) {
        continue;  // not a feature key
      }
      // emplace keeps the first value when the request lists a feature twice.
      if (key >= 0) keys.emplace(key, req_feats->ValueFromIndex(i));
    }
  }
  if (!keys.empty()) {
    if (std::unique_ptr<search::TDocSearchRes> r = ns.GetDocSearchRes(doc_id, zone_ind, true)) {
      for (; !r->Eof(); r->Next()) {
        const search::TFeatData fd = r->CurrFeat();
        const auto it = keys.find(idx::Feat2Int64(static_cast<uint16_t>(fd.FeatType), fd.FeatId));
        if (it == keys.end() || IsHdr(ns, fd.FeatType)) continue;
        const std::string title = std::to_string(fd.FeatType) + "_" + std::to_string(fd.FeatId) +
                                  ": " + it->second + " Wt=" + std::to_string(fd.RankTFIDF);
        while (!r->EofPos()) {
          const int32_t p = r->CurrPos();
          // Both ends of a span are included: position 12 with length 3 marks words 12 to 14, and
          // a length of 0 still marks one word.
          hl.Append(p, p + std::max(r->CurrFeatLen(), 1) - 1, title, "", true, false);
          if (!r->NextPos()) break;
        }
      }
    }
  }
  // An exception during the cut gives an empty snippet, so one document cannot fail the caller.
  try {
    return CutSnippet(std::move(t), hl, win_pos, max_snip_len);
  } catch (const std::exception&) {
    return {};
  }
}

namespace {

// What the index tells about one sentence. The start values let min and max accept the first
// position without a special case, and End = -1 also marks a sentence without positions. Pron
// keeps its high start value when no such feature occurs, which passes the distance test for
// eligible sentences.
struct TSentence {
  int32_t Beg = INT32_MAX, End = -1;
  bool Plus = false, Minus = false;
  int64_t Pron = INT32_MAX;
  double Wt = 0;
  std::vector<std::pair<int32_t, int32_t>> R;  // request feature index -> weight
  bool Seen() const { return End >= 0; }
  // A feature the sentence lacks and one with weight 0 both give 0.
  int32_t RankOf(int32_t r) const {
    for (const auto& [ri, w] : R)
      if (ri == r) return w;
    return 0;
  }
};

bool Holds(const core::TInt64List& l, int64_t k) {
  int32_t at;
  return l.Find(k, &at);
}

// Types beyond the configured list weigh 1.0.
double Coef(const collection::TManyNearSearcher& ns, int32_t t) {
  return t >= 0 && static_cast<size_t>(t) < ns.AnnoFeatTypeCoef.size()
             ? ns.AnnoFeatTypeCoef[static_cast<size_t>(t)]
             : 1.0;
}

}  // namespace

std::string GetDocAnno(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                       int32_t sent_cnt, double lyambda, const std::vector<int64_t>& req_feats) {
  if (req_feats.empty()) return {};
  std::unique_ptr<search::TDocSearchRes> r = ns.GetDocSearchRes(doc_id, zone_ind, true);
  if (!r) return {};
  int32_t max_sent = 0, max_pos = 0;
  for (; !r->Eof(); r->Next()) {
    const search::TFeatData fd = r->CurrFeat();
    while (!r->EofPos()) {
      max_sent = std::max(max_sent, r->CurrSent());
      // Only word forms size the word table, while features of other types can also widen a
      // sentence. A sentence may therefore end beyond max_pos, which is why later reads of word
      // check the position.
      if (fd.FeatType == collection::kFormFeatType) max_pos = std::max(max_pos, r->CurrPos());
      if (!r->NextPos()) break;
    }
  }
  if (max_sent > kMaxSent - 1) max_sent = kMaxSent;
  if (max_pos == 0) return {};

  // Sentence numbers count from 1. Slot 0 stays unused, so 0 can mean "no sentence" below.
  std::vector<TSentence> sents(static_cast<size_t>(max_sent) + 1);
  std::vector<int32_t> word(static_cast<size_t>(max_pos) + 1, 0);
  std::vector<int32_t> req_type(req_feats.size());
  for (size_t i = 0; i < req_feats.size(); ++i) req_type[i] = idx::FeatInt64GetType(req_feats[i]);
  r->First();
  for (; !r->Eof(); r->Next()) {
    const search::TFeatData fd = r->CurrFeat();
    const int64_t k = idx::Feat2Int64(static_cast<uint16_t>(fd.FeatType), fd.FeatId);
    const auto at = std::lower_bound(req_feats.begin(), req_feats.end(), k);
    const int32_t ri =
        at != req_feats.end() && *at == k ? static_cast<int32_t>(at - req_feats.begin()) : -1;
    // With no required features configured, a sentence qualifies as soon as it holds a position,
    // and the AnnoMestoim test below is switched off.
    const bool must = ns.AnnoMustBeInSent.Count() == 0 || Holds(ns.AnnoMustBeInSent, k);
    const bool must_not = Holds(ns.AnnoMustNotBeInSent, k);
    const bool pron = ns.AnnoMustBeInSent.Count() != 0 && Holds(ns.AnnoMestoim, k);
    while (!r->EofPos()) {
      const int32_t p = r->CurrPos(), s = r->CurrSent();
      if (s >= 1 && s <= max_sent) {
        TSentence& st = sents[static_cast<size_t>(s)];
        st.Plus = st.Plus || must;
        st.Minus = st.Minus || must_not;
        if (pron) st.Pron = std::min<int64_t>(st.Pron, p);
        if (ri >= 0) {
          auto it =
              std::find_if(st.R.begin(), st.R.end(), [&](const auto& e) { return e.first == ri; });
          // A request feature adds its weight once per sentence, however often it occurs: with
          // rank 80 and coefficient 1.0, three occurrences add 0.8, not 2.4.
          if (it == st.R.end() || it->second == 0)
            st.Wt += fd.RankTFIDF * Coef(ns, fd.FeatType) / 100;
          if (it == st.R.end())
            st.R.emplace_back(ri, fd.RankTFIDF);
          else
            it->second = fd.RankTFIDF;
        }
        st.Beg = std::min(st.Beg, p);
        st.End = std::max(st.End, p);
      }
      if (fd.FeatType == collection::kFormFeatType && p >= 0 && p <= max_pos)
        word[static_cast<size_t>(p)] = fd.FeatId;
      if (!r->NextPos()) break;
    }
  }
  r.reset();

  // Sentences are cut from the text with its markup blanked (same length):
  // one that begins inside a declaration or a style sheet shows none of it.
  const std::string x = BlankMarkup(
      GetDocText(ns, doc_id, zone_ind, -1, -1, -1, "", nullptr, false, true, false, ""));
  THLPos hl;
  if (std::unique_ptr<idx::TDocShifts> ds = ns.GetDocShift(doc_id, zone_ind, -1)) hl.SetShifts(*ds);
  const Text1 ch{x};
  const auto len = static_cast<int64_t>(x.size());

  std::vector<bool> eligible(sents.size(), false), chosen(sents.size(), false);
  for (size_t s = 1; s < sents.size(); ++s) {
    const TSentence& st = sents[s];
    // The last test rejects an AnnoMestoim feature among the first five positions: in a sentence
    // that begins at 20, one at 24 rules it out and one at 25 does not.
    eligible[s] = st.Seen() && st.End - st.Beg + 1 >= ns.AnnoSentMinWordLen && st.Plus &&
                  !st.Minus && st.Pron - st.Beg >= 5;
  }
  auto next_seen = [&](size_t s) {
    for (size_t n = s + 1; n < sents.size(); ++n)
      if (sents[n].Seen()) return n;
    return size_t{0};
  };
  // The text runs up to the first word of the next sentence, so closing punctuation, which has no
  // word position, is kept. The last sentence has no successor and is extended from its last word
  // with IsTail. A missing character position gives an empty text.
  auto text_of = [&](size_t s) -> std::string {
    const TSentence& st = sents[s];
    int64_t a = hl.GetShift(st.Beg);
    if (a > 1 && ch(a - 1) == '"') --a;
    int64_t z;
    if (const size_t n = next_seen(s); n != 0) {
      z = int64_t{hl.GetShift(sents[n].Beg)} - 1;
      if (z >= 0)
        while (z > a && IsBlank(ch(z))) --z;
    } else {
      z = hl.GetShift(st.End);
      if (z >= 0) {
        while (z <= len && IsTail(static_cast<unsigned char>(ch(z)))) ++z;
        --z;
      }
    }
    if (a < 1 || z < 0 || z < a) return {};
    return core::Trim(x.substr(static_cast<size_t>(a - 1), static_cast<size_t>(z - a + 1)));
  };
  // Mode 0 matches at the start, 1 at the end and 2 anywhere. Empty entries are skipped because
  // they would match every sentence. Entries are compared as stored with upper-cased text, so they
  // must be in upper case themselves.
  auto has_entry = [](const core::TStringList& l, const std::string& u, int mode) {
    for (int i = 0; i < l.Count(); ++i) {
      const std::string& e = l[i];
      if (e.empty() || e.size() > u.size()) continue;
      if (mode == 0 && u.compare(0, e.size(), e) == 0) return true;
      if (mode == 1 && u.compare(u.size() - e.size(), e.size(), e) == 0) return true;
      if (mode == 2 && u.find(e) != std::string::npos) return true;
    }
    return false;
  };

  struct TChosen {
    size_t S;
    std::string Text;
    std::set<int32_t> Lead, Words;
  };
  std::vector<TChosen> picks;
  std::vector<float> max_sim(sents.size(), 0.0f);
  // Relevance minus redundancy: with lyambda 0.7, weight 1.2 and similarity 0.5 the score is 0.84
  // - 0.15 = 0.69.
  auto score = [&](size_t s) { return lyambda * sents[s].Wt - (1 - lyambda) * max_sim[s]; };
  auto choose = [&](size_t a, std::string text) {
    chosen[a] = true;
    TChosen c{a, std::move(text), {}, {}};
    const TSentence& sa = sents[a];
    for (int64_t p = sa.Beg; p <= sa.End; ++p) {
      const int32_t w = p <= max_pos ? word[static_cast<size_t>(p)] : 0;
      c.Words.insert(w);
      if (p <= std::min<int64_t>(sa.End, int64_t{sa.Beg} + ns.AnnoCheckFirstWordCount - 1))
        c.Lead.insert(w);
    }
    // Each request feature shared with the new pick adds its squared weight, so rank 80 with
    // coefficient 1.0 adds 0.64. The maximum is kept rather than a sum, so only the most similar
    // pick lowers a score.
    for (size_t s = 1; s < sents.size(); ++s) {
      double sim = 0;
      for (const auto& [ri, w] : sa.R) {
        if (w <= 0) continue;
        if (const int32_t ws = sents[s].RankOf(ri); ws > 0)
          sim += (w / 100.0) * (w / 100.0) * Coef(ns, req_type[static_cast<size_t>(ri)]);
      }
      max_sim[s] = std::max(max_sim[s], static_cast<float>(sim));
    }
    picks.push_back(std::move(c));
  };
  auto word_at = [&](int64_t p) {
    return p >= 0 && p <= max_pos ? word[static_cast<size_t>(p)] : 0;
  };
  auto passes = [&](size_t s, const std::string& text) {
    if (static_cast<int64_t>(text.size()) > ns.AnnoSentMaxSymLen) return false;
    const std::string u = core::AnsiUpperCaseN(text);
    if (has_entry(ns.AnnoBadSentBeg, u, 0) || has_entry(ns.AnnoBadSentEnd, u, 1) ||
        has_entry(ns.AnnoBadSentInclude, u, 2))
      return false;
    const TSentence& st = sents[s];
    const int64_t words = int64_t{st.End} - st.Beg + 1;
    // Rejects a sentence whose first words all occur among the first words of one pick, in
    // whatever order: with a count of 3, "c a b" fails after "a b c".
    if (ns.AnnoCheckFirstWordCount > 0) {
      const int64_t n = std::min<int64_t>(words, ns.AnnoCheckFirstWordCount);
      for (const TChosen& a : picks) {
        bool all = true;
        for (int64_t p = st.Beg; p < st.Beg + n && all; ++p) all = a.Lead.count(word_at(p)) != 0;
        if (all) return false;
      }
    }
    const int32_t pct = ns.AnnoCheckIntersectPercent;
    // The share is taken of the candidate's own length and must exceed the limit: at 60 percent, a
    // sentence of ten words passes with 6 shared words and fails with 7. Values outside 1 to 99
    // switch the test off.
    if (pct > 0 && pct < 100) {
      for (const TChosen& a : picks) {
        int64_t hits = 0;
        for (int64_t p = st.Beg; p <= st.End; ++p) hits += a.Words.count(word_at(p));
        if (hits > 0 && static_cast<double>(hits) / static_cast<double>(words) * 100 > pct)
          return false;
      }
    }
    return true;
  };

  // First pass. Scores change only when a sentence is chosen, so the
  // candidates are ordered once per choice (best score first, the lower
  // number on ties) and the ones that fail are passed over in that order,
  // instead of a scan of every sentence per candidate.
  bool more = true;
  while (more) {
    std::vector<size_t> order;
    for (size_t s = 1; s < sents.size(); ++s)
      if (eligible[s] && !chosen[s] && score(s) > 0) order.push_back(s);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return score(a) > score(b); });
    more = false;
    for (const size_t cand : order) {
      std::string text = text_of(cand);
      if (!passes(cand, text)) {
        // The rejection is final. Picks are only added, so a sentence that fails now would fail
        // against the larger set too.
        eligible[cand] = false;
        if (sent_cnt < 1) break;  // the pass runs once: one candidate
        continue;
      }
      choose(cand, std::move(text));
      more = static_cast<int32_t>(picks.size()) < sent_cnt;
      break;
    }
  }
  // Second pass: fills the remaining places with the best-scoring sentences left, without the
  // eligibility rules or filters and even at negative scores. The strict comparison keeps the
  // lower number on ties.
  while (static_cast<int32_t>(picks.size()) < sent_cnt) {
    size_t best = 0;
    for (size_t s = 1; s < sents.size(); ++s)
      if (sents[s].Seen() && !chosen[s] && (best == 0 || score(s) > score(best))) best = s;
    if (best == 0) break;
    choose(best, text_of(best));
  }
  std::sort(picks.begin(), picks.end(),
            [](const TChosen& a, const TChosen& b) { return a.S < b.S; });
  std::string out;
  for (const TChosen& c : picks) {
    if (!out.empty()) out += ' ';
    out += c.Text;
  }
  return out;
}

}  // namespace views
