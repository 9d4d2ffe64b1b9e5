// The annotation (sentences that together cover the main themes), the
// thematic annotation (the strongest theme heads with their levels) and the
// key words of the main themes.
#include <algorithm>
#include <set>

#include "core/round_up.h"
#include "thematic/ini_params.h"
#include "thematic/lem_entrys.h"
#include "thematic/theme_info.h"

namespace thematic {

namespace {

// Straight, typographic and angle quotes of CP1251.
bool IsQuote(unsigned char c) {
  return c == '"' || c == 0x84 || c == 0x93 || c == 0x94 || c == 0xAB || c == 0xBB;
}

bool StartsWithAny(const std::string& t, const core::TStringList& values) {
  // Empty list values are skipped here and in the two functions below, because an empty string
  // would match each sentence and bar it.
  for (int i = 0; i < values.Count(); ++i)
    if (!values[i].empty() && t.compare(0, values[i].size(), values[i]) == 0) return true;
  return false;
}

bool EndsWithAny(const std::string& t, const core::TStringList& values) {
  for (int i = 0; i < values.Count(); ++i) {
    const std::string& v = values[i];
    // The length test must come before the subtraction, which would wrap for a text shorter than
    // the value and make compare throw.
    if (!v.empty() && t.size() >= v.size() && t.compare(t.size() - v.size(), v.size(), v) == 0)
      return true;
  }
  return false;
}

bool ContainsAny(const std::string& t, const core::TStringList& values) {
  for (int i = 0; i < values.Count(); ++i)
    if (!values[i].empty() && t.find(values[i]) != std::string::npos) return true;
  return false;
}

// A quoted passage with MaxLemInQuote words or more, or a lone quote.
bool LongQuote(const std::string& t, int32_t max_lem) {
  int32_t quotes = 0, words = 0;
  // A word is counted at the blank that follows it, so the last word before a quote is left out:
  // with a limit of 3, four words between quotes are the fewest that return true. Opening and
  // closing quotes are not told apart, so text between two quoted passages is measured too.
  for (size_t i = 0; i < t.size(); ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (IsQuote(c)) {
      if (quotes > 0 && words >= max_lem) return true;
      ++quotes;
      words = 0;
    } else if (c == ' ' && i > 0 && t[i - 1] != ' ' &&
               !IsQuote(static_cast<unsigned char>(t[i - 1]))) {
      ++words;
    }
  }
  return quotes == 1;
}

// Fewer than two blanks inside the text that start a word.
bool TooFewWords(const std::string& t) {
  int32_t starts = 0;
  for (size_t i = 1; i + 1 < t.size(); ++i)
    if (t[i] == ' ' && t[i + 1] != ' ') ++starts;
  return starts < 2;
}

bool CapitalStart(const std::string& t) {
  if (t.empty()) return false;
  const auto c = static_cast<unsigned char>(t[0]);
  // Latin A-Z or the CP1251 range А-Я; a digit, quote or blank in front fails the test.
  return (c >= 'A' && c <= 'Z') || (c >= 192 && c <= 223);
}

}  // namespace

// Bars unsuitable sentences, finds the main themes in the rest, then picks sentences until each
// theme is covered or the length limit is reached. If nothing was picked, the opening sentences
// stand in. A percentage limit is applied last, to the finished choice.
void TThemInfo::MakeAnnotation() {
  FAnnotation = {};
  const TIniParam& p = FIniParam;
  const TLemEntrys& le = FLemEntrys;
  const int32_t n = le.FSentTexts.Count();
  auto text = [&](int32_t s) -> const std::string& { return le.FSentTexts[s]; };
  auto length = [&](int32_t s) { return static_cast<int64_t>(text(s).size()); };
  auto dependent = [&](int32_t s) {
    return s >= 0 && s < le.FMestSents.Count() && le.FMestSents.Get(s) != 0;
  };

  // Step 1: sentences that may not stand in an annotation.
  std::vector<bool> excluded(static_cast<size_t>(n), false);
  for (int32_t s = 0; s < n; ++s) {
    const std::string& t = text(s);
    bool out = false;
    // A dependent sentence falls with the excluded run before it, if a sentence of that run is
    // longer than one byte. The loop must go forward, because this test reads the final verdict on
    // s - 1.
    if (s > 0 && dependent(s) && excluded[static_cast<size_t>(s - 1)]) {
      for (int32_t x = s - 1; x >= 0 && excluded[static_cast<size_t>(x)] && !out; --x)
        out = text(x).size() > 1;
    }
    out = out || s == le.FHeaderSent;
    out = out ||
          (!p.AddHeaderInAnnotation && s >= le.FSentenceHeaderBeg && s <= le.FSentenceHeaderEnd);
    out = out || !CapitalStart(t) || LongQuote(t, p.MaxLemInQuote);
    out = out || StartsWithAny(t, p.BadSentBeg) || EndsWithAny(t, p.BadSentEnd) ||
          ContainsAny(t, p.BadSentPosl);
    out = out || t.size() > 250 || TooFewWords(t);
    excluded[static_cast<size_t>(s)] = out;
  }

  // Step 2: the main themes met in each eligible sentence.
  const auto& themes = FThemes.MainThemes;
  const size_t theme_count = themes.size();
  // Maps a concept index to the first main theme that holds it, or -1, so a concept shared by
  // themes counts for the earliest.
  std::vector<int32_t> theme_of(static_cast<size_t>(FConcInfo.Count), -1);
  for (size_t row = 0; row < theme_count; ++row)
    for (int32_t c : themes[row])
      if (c >= 0 && c < FConcInfo.Count && theme_of[static_cast<size_t>(c)] < 0)
        theme_of[static_cast<size_t>(c)] = static_cast<int32_t>(row);
  std::vector<std::set<int32_t>> sent_themes(static_cast<size_t>(n));
  for (const TLemEntry& e : le.FItems) {
    if (e.Sentence < 0 || e.Sentence >= n || excluded[static_cast<size_t>(e.Sentence)]) continue;
    // All readings of an entry count here, not just the selected one.
    for (const TTextEntry& te : e.TextEntries)
      for (const TSynConcept& c : te.Concepts) {
        const int32_t i = FConcepts.IndexOf(c.Id);
        if (i >= 0 && theme_of[static_cast<size_t>(i)] >= 0)
          sent_themes[static_cast<size_t>(e.Sentence)].insert(theme_of[static_cast<size_t>(i)]);
      }
  }

  // Step 3: the choice.
  bool full = false;
  std::set<int32_t> covered, chosen;
  int64_t chosen_length = 0;
  // A percentage cannot be tested while choosing, since its base is the total length of the
  // choice.
  const bool limited = p.MaxAnno > 0 && !p.MaxAnnoPercent;
  auto add = [&](int32_t s) {
    if (chosen.count(s) != 0) return true;
    // The first sentence is taken whatever its length. After that, with MaxAnno 300 and 200 bytes
    // chosen, a sentence of 120 is refused and full ends all further passes, even if a shorter one
    // would fit.
    if (limited && !chosen.empty() && chosen_length + length(s) > p.MaxAnno) {
      full = true;
      return false;
    }
    chosen.insert(s);
    chosen_length += length(s);
    return true;
  };
  auto done = [&] { return full || covered.size() >= theme_count; };
  // The first sentence of the run of dependent sentences that ends at s;
  // -1 when the run reaches back past the beginning.
  auto chain_start = [&](int32_t s) {
    for (int32_t x = s;; --x) {
      if (x < 0) return -1;
      if (!dependent(x)) return x;
      // The run can stop here because the sentence that x leans on is already chosen.
      if (x > 0 && chosen.count(x - 1) != 0) return x;
    }
  };
  // Adds s and then the sentences before it, back to an independent or already chosen one, and
  // covers the themes of each. Excluded sentences can enter as context; they bring no themes, as
  // none were recorded for them.
  auto add_chain = [&](int32_t s) {
    for (int32_t x = s; x >= 0 && !full && chosen.count(x) == 0; --x) {
      if (!add(x)) break;
      for (int32_t t : sent_themes[static_cast<size_t>(x)]) covered.insert(t);
      if (!dependent(x)) break;
    }
  };
  auto pairs = [&](bool dep) {
    for (int32_t s = 0; s < n && !done(); ++s) {
      const std::set<int32_t>& st = sent_themes[static_cast<size_t>(s)];
      if (dependent(s) != dep || st.size() < 2) continue;
      bool added = false, refused = false;
      const std::vector<int32_t> v(st.begin(), st.end());
      for (size_t a = 0; a < v.size() && !full; ++a)
        for (size_t b = a + 1; b < v.size() && !full; ++b) {
          // A pair is passed over only when both themes are covered, so one new theme is enough to
          // take the sentence.
          if (covered.count(v[a]) != 0 && covered.count(v[b]) != 0) continue;
          if (!added && !refused) {
            if (!dep) {
              if (!add(s)) break;
            } else {
              if (s - chain_start(s) > p.MaxSentWithMestSent) {
                refused = true;
                continue;
              }
              add_chain(s);
              if (full) break;
            }
            added = true;
          }
          covered.insert(v[a]);
          covered.insert(v[b]);
        }
    }
  };
  // Takes sentences with exactly one theme that is still uncovered. A dependent one is passed over
  // when its run is too long: with MaxSentWithMestSent 2, s = 7 and a run starting at 4, the
  // distance is 3.
  auto singles = [&](bool dep) {
    for (int32_t s = 0; s < n && !done(); ++s) {
      const std::set<int32_t>& st = sent_themes[static_cast<size_t>(s)];
      if (dependent(s) != dep || st.size() != 1 || covered.count(*st.begin()) != 0) continue;
      if (!dep) {
        if (!add(s)) break;
      } else {
        if (s - chain_start(s) > p.MaxSentWithMestSent) continue;
        add_chain(s);
        if (full) break;
      }
      covered.insert(*st.begin());
    }
  };
  // Sentences with several themes go first, and independent ones before those that pull in
  // context. Without main themes, done() holds from the start and all four passes do nothing.
  pairs(false);
  pairs(true);
  singles(false);
  singles(true);
  // Up to three opening sentences are taken, barred ones included. Each is inserted before the
  // limit is tested, so the one that crosses it stays.
  if (chosen.empty()) {
    for (int32_t s = 0; s < n && s < 3; ++s) {
      chosen.insert(s);
      if (p.MaxAnno > 0 && !p.MaxAnnoPercent && chosen_length + length(s) > p.MaxAnno) break;
      chosen_length += length(s);
    }
  }
  // The set is ordered, so sentences come out in document order whatever pass chose them.
  std::vector<int32_t> sents(chosen.begin(), chosen.end());
  if (p.MaxAnnoPercent && p.MaxAnno > 0 && !sents.empty()) {
    // The percentage is of the chosen sentences, not of the document. Lengths 100, 80, 60 with
    // MaxAnno 50 give a budget of 120: the first is kept, and 180 is too much for the second. The
    // first stays even when it alone exceeds the budget.
    const double budget = static_cast<double>(chosen_length) * p.MaxAnno / 100;
    int64_t total = length(sents[0]);
    size_t keep = 1;
    while (keep < sents.size() && total + length(sents[keep]) <= budget)
      total += length(sents[keep++]);
    sents.resize(keep);
  }
  FAnnotation.Sents = std::move(sents);
  FAnnotation.Count = static_cast<int32_t>(FAnnotation.Sents.size());
}

void TThemInfo::MakeThematicAnnotation() {
  FThematicAnnotation = {};
  const TConcInfo& ci = FConcInfo;
  auto item = [&](int32_t i) -> const TConcItem& { return ci.Items[static_cast<size_t>(i)]; };
  // Heads by descending rank; a later head goes before equal ranks.
  std::vector<int32_t> heads, ranks;
  auto insert = [&](int32_t h) {
    const int32_t k = item(h).Rank;
    size_t at = 0;
    while (at < ranks.size() && ranks[at] > k) ++at;
    heads.insert(heads.begin() + static_cast<std::ptrdiff_t>(at), h);
    ranks.insert(ranks.begin() + static_cast<std::ptrdiff_t>(at), k);
  };
  // Local heads are inserted after the main ones, so a local head precedes a main head of the same
  // rank.
  for (int32_t h : FThemes.MainNodes) insert(h);
  for (int32_t h : FThemes.LocalNodes) insert(h);
  if (heads.empty()) return;
  const int32_t top = ranks[0];
  int32_t max_link = 0;
  // The strongest link of the top head alone is the scale for the link levels of all rows.
  for (int32_t w : item(heads[0]).LinkWeights) max_link = std::max(max_link, w);
  const size_t count = std::min<size_t>(heads.size(), 7);
  for (size_t t = 0; t < count; ++t) {
    const int32_t h = heads[t];
    TAnnotLevels row;
    // Members by frequency: each goes to the place of its frequency among
    // the distinct frequencies seen so far.
    std::set<int32_t> freqs;
    std::vector<int32_t> members;
    for (int32_t id : item(h).RelIds) {
      const int32_t c = FConcepts.IndexOf(id);
      if (c < 0 || item(c).Freq <= 0) continue;
      const int32_t f = item(c).Freq;
      freqs.insert(f);
      // Frequencies 5, 2, 9 arrive as 2, 5, 9. The place counts distinct values, not members, so
      // repeated frequencies do not push it further.
      const auto p = std::distance(freqs.begin(), freqs.find(f));
      members.insert(members.begin() + std::min<std::ptrdiff_t>(p, std::ssize(members)), c);
    }
    row.Concepts.push_back(h);
    row.Concepts.insert(row.Concepts.end(), members.begin(), members.end());
    const int32_t k = item(h).Rank;
    // Levels are quarters of the top rank: with top 40, ranks from 30 give 4, from 20 give 3, from
    // 10 give 2, and the rest 1.
    if (t == 0 || k >= core::RoundUpInt(0.75 * top))
      row.Level = 4;
    else if (k >= core::RoundUpInt(0.5 * top))
      row.Level = 3;
    else if (k >= core::RoundUpInt(0.25 * top))
      row.Level = 2;
    else
      row.Level = 1;
    const std::vector<int32_t>& links = item(h).Links;
    // Each row holds its links to the rows above it, so row t has t levels and the table is
    // triangular. The binary search needs Links in ascending order, with LinkWeights parallel to
    // it.
    for (size_t u = 0; u < t; ++u) {
      auto it = std::lower_bound(links.begin(), links.end(), heads[u]);
      int32_t level = 0;
      if (it != links.end() && *it == heads[u]) {
        const int32_t w = item(h).LinkWeights[static_cast<size_t>(it - links.begin())];
        // With max_link 8, a weight from 4 gives 3, from 2 gives 2, and 1 gives 1; an absent link
        // stays 0.
        if (w >= core::RoundUpInt(0.5 * max_link))
          level = 3;
        else if (w >= core::RoundUpInt(0.25 * max_link))
          level = 2;
        else if (w >= 1)
          level = 1;
      }
      row.LinkLevels.push_back(level);
    }
    FThematicAnnotation.Items.push_back(std::move(row));
    FThematicAnnotation.Count = static_cast<int32_t>(FThematicAnnotation.Items.size());
  }
}

// Takes at most one key word from each main theme: the first concept in the row that yields one. A
// text entry listed in KeyWordTE is preferred to the concept's own name.
void TThemInfo::MakeKeyWords() {
  FKeyWords.Clear();
  FKeyWords.SetSorted(true);
  FKeyWordIds.clear();
  const TIniParam& p = FIniParam;
  auto listed = [](const core::TStringList& list, const std::string& s) {
    int at = 0;
    // Find relies on a sorted list, so an unsorted one is searched with IndexOf.
    return list.Sorted() ? list.Find(s, &at) : list.IndexOf(s) >= 0;
  };
  for (const std::vector<int32_t>& row : FThemes.MainThemes) {
    for (int32_t c : row) {
      const TTextConcept& conc = FConcepts.FItems[static_cast<size_t>(c)];
      const std::string& name = conc.Name;
      // An empty KeyWordConc admits all concepts.
      if (p.KeyWordConc.Count() > 0 && !listed(p.KeyWordConc, name)) continue;
      std::string picked;
      bool found = false;
      for (const TLemEntry& e : FLemEntrys.FItems) {
        for (const TTextEntry& te : e.TextEntries) {
          bool has = false;
          for (const TSynConcept& sc : te.Concepts) has = has || sc.Id == conc.Id;
          if (has && listed(p.KeyWordTE, te.Name)) {
            picked = te.Name;
            found = true;
            break;
          }
        }
        if (found) break;
      }
      // The concept's name serves only if it is plain: none of these marks and at most three
      // blanks, which is four words with single spacing.
      if (!found && name.find_first_of(".,[(") == std::string::npos &&
          std::count(name.begin(), name.end(), ' ') <= 3) {
        picked = name;
        found = true;
      }
      if (!found) continue;
      int at = 0;
      // The id goes in at the place where the sorted list put the word, which keeps both lists
      // parallel. A word already present keeps its first id, and the theme still ends there
      // without trying its next concept.
      if (!FKeyWords.Find(picked, &at)) {
        at = FKeyWords.Add(picked);
        FKeyWordIds.insert(FKeyWordIds.begin() + at, conc.Id);
      }
      break;
    }
  }
}

}  // namespace thematic
