/*
 * Finds quoted and reported speech in a tokenized document and adds each find to the entry list,
 * linked to a speaker when one is found. The constructor loads word lists, a coefficient and
 * phrase sequences; ProcPLM then runs a TPass, which first precomputes the opening quote and
 * sentence start of every token and then walks the tokens once. At each token it tries the pattern
 * of a quotation followed by a dash, and otherwise looks for a phrase from the loaded sequences.
 * Speakers are taken from entries of group 20, so these must already be in the list when ProcPLM
 * is called. Pronouns lower a find's quality, and stop words limit where its speaker is sought.
 */
#include "facts/dir_speech.h"

#include <algorithm>
#include <filesystem>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/text_entry_list.h"
#include "facts/entity_lines.h"
#include "facts/internal/plm_readings.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

constexpr char kEmDash = '\x97';
const std::string kSeparator = core::Cp("@РЗД@");

// A missing file gives an empty list, not an error. The effect differs by list: an empty FAfter
// accepts any word after the dash, while an empty FMest or FStopFio switches its check off.
core::TStringListN OptionalList(const std::string& FileName) {
  core::TStringListN list;
  std::error_code ec;
  if (std::filesystem::is_regular_file(FileName, ec)) list.LoadFromFile(FileName);
  list.SetSorted(true);
  return list;
}

// Lower-case letters and Ё (0xA8) lie outside these ranges, so the text must be upper-cased and
// its Ё replaced beforehand; otherwise each such letter becomes a token of its own.
bool IsRunStart(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF);
}

}  // namespace

// Splits a vocabulary phrase the way document tokens are compared. "A-B C," gives "A-B", the
// separator, "C" and ",": a hyphen stays inside a run but cannot start one. Each blank or "@"
// yields its own separator, so two blanks demand two separator tokens in the document.
std::vector<std::string> TDirSpeech::SequenceTokens(std::string_view Text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < Text.size();) {
    const auto c = static_cast<unsigned char>(Text[i]);
    if (IsRunStart(c)) {
      size_t j = i + 1;
      while (j < Text.size() && (IsRunStart(static_cast<unsigned char>(Text[j])) || Text[j] == '-'))
        ++j;
      out.emplace_back(Text.substr(i, j - i));
      i = j;
    } else if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '@') {
      out.push_back(kSeparator);
      ++i;
    } else {
      out.emplace_back(1, c == static_cast<unsigned char>(kEmDash) ? '-' : Text[i]);
      ++i;
    }
  }
  return out;
}

// Each line is a phrase, optionally followed by "=L". The first token becomes the map key and the
// rest the tail to compare, so "A B=L" is stored under "A" with the tail separator, "B" and Left
// set. Without the file there are no sequences and MatchSequence always fails.
void TDirSpeech::LoadSequences(const std::string& FileName) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FileName, ec)) return;
  core::TStringList lines;
  lines.LoadFromFile(FileName);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    const size_t eq = line.find('=');
    std::string text = core::AnsiUpperCaseN(line.substr(0, eq));
    std::replace(text.begin(), text.end(), '\xA8', '\xC5');  // Ё is Е
    const std::string side =
        eq == std::string::npos ? "" : core::Trim(core::AnsiUpperCaseN(line.substr(eq + 1)));
    std::vector<std::string> tokens = SequenceTokens(text);
    if (tokens.empty()) continue;
    auto& chain = FSequences[tokens[0]];
    // Inserting at the front means that, among phrases sharing a first token, the one latest in
    // the file is tried first and wins.
    chain.insert(
        chain.begin(),
        TSequence{std::vector<std::string>(tokens.begin() + 1, tokens.end()), side == "L"});
  }
}

TDirSpeech::TDirSpeech(const std::string& Folder)
    : FAfter(OptionalList(VocFile(Folder, "after.lst"))),
      FMest(OptionalList(VocFile(Folder, "mest.lst"))),
      FStopFio(OptionalList(VocFile(Folder, "stop_fio.lst"))) {
  FMit = TKoefIni(VocFile(Folder, "koef.ini")).Get("mit", 0.333);
  LoadSequences(VocFile(Folder, "posled.lst"));
}

// Count receives the number of tokens after the first, so Index + Count is the last token of the
// phrase; a one-token phrase gives 0. Left and Count are set only on success.
bool TDirSpeech::MatchSequence(const core::TPLMFile& P, int32_t Index, bool& Left,
                               int32_t& Count) const {
  if (Index < 0 || Index >= P.Count()) return false;
  std::string key = P.GetPlmStrs(Index)->UpperFirstStr;
  std::replace(key.begin(), key.end(), kEmDash, '-');
  auto chain = FSequences.find(key);
  // A separator token's own text need not equal the marker, so it is recognised by its property
  // when its text has no chain.
  if (chain == FSequences.end() && P.GetPropIsRzd(Index)) chain = FSequences.find(kSeparator);
  if (chain == FSequences.end()) return false;
  for (const TSequence& s : chain->second) {
    bool ok = true;
    for (size_t k = 0; k < s.Tokens.size() && ok; ++k) {
      const int32_t t = Index + 1 + static_cast<int32_t>(k);
      ok = t < P.Count() &&
           (s.Tokens[k] == kSeparator ? P.GetPropIsRzd(t)
                                      : s.Tokens[k] == P.GetPlmStrs(t)->UpperFirstStr);
    }
    if (!ok) continue;
    Left = s.Left;
    Count = static_cast<int32_t>(s.Tokens.size());
    return true;
  }
  return false;
}

// The speeches of one document.
class TDirSpeech::TPass {
 public:
  // Only references, pointers and a string view are kept, so all the arguments must outlive the
  // pass.
  TPass(const TDirSpeech& D, const core::TPLMFile& P, core::TStringList* Listing,
        core::TStringList* Html, std::string_view Title, dictionaries::TTextEntryList& E)
      : d_(D), p_(P), listing_(Listing), html_(Html), title_(Title), e_(E) {}

  void Run() {
    const int32_t n = p_.Count();
    // The last opening quotation mark at or before each token, so that the
    // search of every closing quote is one look-up.
    open_.assign(static_cast<size_t>(n), -1);
    // Token 0 is never tested and keeps -1, so an index below 1 means that no quote opens before
    // the token.
    for (int32_t i = 1; i < n; ++i)
      open_[static_cast<size_t>(i)] = IsOpening(i) ? i : open_[static_cast<size_t>(i - 1)];
    sent_start_.assign(static_cast<size_t>(n), 0);
    for (int32_t i = 1; i < n; ++i)
      sent_start_[static_cast<size_t>(i)] =
          T(i).Sentence == T(i - 1).Sentence ? sent_start_[static_cast<size_t>(i - 1)] : i;
    for (int32_t a = 0; a < n; ++a) {
      if (DirectPattern(a)) {
        if (d_.FAfter.Count() == 0 || In(d_.FAfter, core::AnsiUpperCaseN(T(a + 5).LemmaStr))) {
          Direct(a);
          // The indirect search is skipped here even when Direct returns without writing anything.
          continue;
        }
      }
      Indirect(a);
    }
  }

 private:
  const core::TPLMStr& T(int32_t I) const { return *p_.GetPlmStrs(I); }
  static bool In(const core::TStringListN& L, const std::string& S) {
    int found = 0;
    return L.Find(S, &found);
  }
  // The token's form or the lemma of one of its readings is in L.
  bool TokenIn(const core::TStringListN& L, int32_t I) const {
    if (In(L, T(I).UpperFirstStr)) return true;
    for (int32_t j = I; j < internal::ReadingEnd(p_, I); ++j)
      if (In(L, T(j).LemmaStr)) return true;
    return false;
  }
  bool Closing(int32_t I) const {
    const std::string& s = T(I).FirstStr;
    return !s.empty() && std::string_view("!),.;?]").find(s[0]) != std::string_view::npos;
  }
  // A quote before a word, after neither a word nor a comma; a quote that
  // begins a paragraph opens whatever ended the paragraph before it (the
  // author's name under a quotation, say).
  bool IsOpening(int32_t I) const {
    if (I + 1 >= p_.Count() || !p_.GetPropIsQuot(I) || !p_.GetPropIsLemma(I + 1)) return false;
    int32_t j = I - 1;
    while (j > 0 && p_.GetPropIsRzd(j)) --j;
    return j <= 0 || T(j).Paragraph != T(I).Paragraph ||
           (!p_.GetPropIsLemma(j) && T(j).FirstStr != ",");
  }
  // The morphology marks only the hyphen inside a compound word as one; a
  // free-standing dash is plain punctuation, written as a hyphen, an en dash
  // or an em dash.
  bool Dash(int32_t I) const {
    const std::string& s = T(I).FirstStr;
    return p_.GetPropIsDef(I) || s == "-" || s == "\x96" || s == std::string(1, kEmDash);
  }
  // Matches a closing quote at A, then a comma, a separator, a dash and a separator. The bound A +
  // 5 < Count guarantees the author's first word at A + 5, which Run and Direct read unchecked.
  bool DirectPattern(int32_t A) const {
    return A + 5 < p_.Count() && p_.GetPropIsQuot(A) && T(A + 1).FirstStr == "," &&
           p_.GetPropIsRzd(A + 2) && p_.GetPropIsZpr(A + 3) && Dash(A + 3) &&
           p_.GetPropIsRzd(A + 4);
  }
  // Each pronoun token in B..E, both ends included, multiplies the quality once, however many of
  // its readings match. With FMit at 0.333, two pronouns give 0.333 * 0.333 = 0.110889.
  double PronounFactor(int32_t B, int32_t E) const {
    double q = 1;
    for (int32_t t = B; t <= E; ++t)
      if (p_.GetPropIsLemma(t) && TokenIn(d_.FMest, t)) q *= d_.FMit;
    return q;
  }

  // The first entry that may lie within tokens From..: the list is in
  // text order, so earlier ones end before the token starts.
  int32_t FirstEntryFrom(int32_t From) const {
    int32_t lo = 0, hi = e_.Count();
    while (lo < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (e_.GetItems(mid).BegPos < T(From).Pos) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  // The author's words run from A + 5 to the last closing mark of their sentence, or cover just
  // the first token if there is none.
  void Direct(int32_t A) {
    const int32_t first = A + 5;
    int32_t off = first;
    while (off + 1 < p_.Count() && T(off + 1).Sentence == T(first).Sentence) ++off;
    while (off > first && !Closing(off)) --off;
    double q = 1;
    int32_t end = -1;
    for (int32_t t = first; t <= off; ++t) {
      if (!p_.GetPropIsLemma(t)) continue;
      for (int32_t j = t; j < internal::ReadingEnd(p_, t); ++j) {
        const bool pron =
            (j == t && In(d_.FMest, T(j).UpperFirstStr)) || In(d_.FMest, T(j).LemmaStr);
        if (pron) {
          q *= d_.FMit;
          break;
        }
        const bool stop = end < 0 && ((j == t && In(d_.FStopFio, T(j).UpperFirstStr)) ||
                                      In(d_.FStopFio, T(j).LemmaStr));
        if (stop) {
          end = t - 1;
          break;
        }
      }
    }
    // The loop above leaves a token at its first pronoun reading, so a stop reading behind it goes
    // unseen. This pass tests such tokens again, but only if no stop word was found.
    for (int32_t t = first; end < 0 && t <= off; ++t)
      if (p_.GetPropIsLemma(t) && TokenIn(d_.FStopFio, t)) end = t - 1;
    if (end < 0) end = off;
    const int32_t endpos = T(off).Pos + T(off).FLen - 1;
    if (A < 2) return;
    // Looking up A - 2 instead of A keeps at least one token between the quotes.
    const int32_t i = open_[static_cast<size_t>(A - 2)];
    if (i < 1) return;
    const std::string quoted = p_.GetSentText(i + 1, A - 1);
    const std::string author = p_.GetSentText(first, off);
    q *= PronounFactor(i + 1, A - 1);
    dictionaries::TTextEntry speaker;
    speaker.TEId = -1;
    // The first group 20 entry lying wholly between the opening quote and the token before the
    // stop word becomes the speaker.
    for (int32_t k = FirstEntryFrom(i); k < e_.Count(); ++k) {
      const dictionaries::TTextEntry e = e_.GetItems(k);
      const bool within = e.BegPLMIndex >= i && e.EndPLMIndex <= end;
      if (within && e.GroupId == 20) {
        speaker = e;
        break;
      }
      if (!within && e.BegPos >= endpos) break;
    }
    Write("direct", q, "\"" + quoted + "\", - " + author, quoted, author, T(i).Pos, endpos, i, end,
          speaker);
  }

  // Every token where a phrase matches makes its own entry, so one sentence can yield several. The
  // text runs from the sentence's start to the last shift token or closing mark after A.
  void Indirect(int32_t A) {
    bool left = false;
    int32_t count = 0;
    if (!d_.MatchSequence(p_, A, left, count)) return;
    const int32_t n_tokens = p_.Count();
    const int32_t sentence = T(std::min(A + 5, n_tokens - 1)).Sentence;
    int32_t b = A + count;
    if (T(b).Sentence != sentence) {
      b = A + count - 1;
    } else {
      while (b + 1 < n_tokens && T(b + 1).Sentence == sentence) ++b;
    }
    int32_t n = b;
    while (n > A && !p_.GetPropIsShift(n) && !Closing(n)) --n;
    // Nothing after A ended the text, so it keeps its full length up to b.
    if (n == A) n = b;
    const int32_t c = sent_start_[static_cast<size_t>(A)];
    if (c <= 1) return;
    const std::string text = p_.GetSentText(c, n);
    const int32_t endpos = T(n).Pos + T(n).FLen - 1;
    const double q = PronounFactor(c, n);
    int32_t end = n;
    // No break here, so the last stop word sets the limit, whereas in Direct the first one does.
    for (int32_t t = c; t <= n; ++t)
      if (TokenIn(d_.FStopFio, t)) end = t - 1;
    dictionaries::TTextEntry speaker;
    speaker.TEId = -1;
    for (int32_t k = FirstEntryFrom(c); k < e_.Count(); ++k) {
      const dictionaries::TTextEntry e = e_.GetItems(k);
      if (e.BegPLMIndex >= c && e.EndPLMIndex <= end) {
        // The last person before the phrase wins. Only when there is none and Left is set may the
        // first person at or after A be taken; without Left the search ends at A.
        if (speaker.TEId >= 0 && e.BegPLMIndex >= A) break;
        if (e.GroupId != 20) continue;
        if (!left && e.BegPLMIndex >= A) break;
        speaker = e;
      } else if (e.BegPos >= endpos) {
        break;
      }
    }
    Write("indirect", q, text, text, text, T(c).Pos, endpos, c, end, speaker);
  }

  // Quality and Author reach only the listing; the entry carries Speech and the speaker. The title
  // goes to Html once, before the first find.
  void Write(const char* Type, double Q, const std::string& Speech, const std::string& Clear,
             const std::string& Author, int32_t BegPos, int32_t EndPos, int32_t First, int32_t Last,
             const dictionaries::TTextEntry& Speaker) {
    const bool has = Speaker.TEId >= 0;
    if (listing_ != nullptr) {
      listing_->Add("  <sentence begpos=\"" + std::to_string(BegPos) + "\" endpos=\"" +
                    std::to_string(EndPos) + "\">");
      listing_->Add("    <speech type=\"" + std::string(Type) + "\" quality=\"" + FloatToStrDot(Q) +
                    "\">" + Speech + "</speech>");
      listing_->Add("    <clear_speech>" + Clear + "</clear_speech>");
      listing_->Add("    <text>" + Author + "</text>");
      listing_->Add("    <fio>");
      if (has) listing_->Add("      <item>" + Speaker.TEStr + "</item>");
      listing_->Add("    </fio>");
      listing_->Add("  </sentence>");
    }
    if (!heading_ && html_ != nullptr)
      html_->Add("<div style=\"color: #000077\"><b>" + std::string(title_) + "</b></div><p>");
    heading_ = true;
    // A stop word on the first token puts Last before First: with First 10, Last is 9, and the
    // maximum stores 10..10. A find without a speaker is still added, with -1 and an empty name.
    e_.Add(BegPos, EndPos, "", Speech, kSpeechGroup, -1, First, std::max(First, Last), "",
           has ? Speaker.TEId : -1, has ? Speaker.TEStr : "", 1, 1);
  }

  const TDirSpeech& d_;
  const core::TPLMFile& p_;
  core::TStringList* listing_;
  core::TStringList* html_;
  std::string_view title_;
  dictionaries::TTextEntryList& e_;
  std::vector<int32_t> open_;        // per token: the last opening quote at or before it
  std::vector<int32_t> sent_start_;  // per token: the first token of its sentence
  bool heading_ = false;
};

// Entries is both input and output. When it is null or the document is empty nothing is written,
// not even to Listing or Html, each of which may be null.
void TDirSpeech::ProcPLM(const core::TPLMFile& P, core::TStringList* Listing,
                         core::TStringList* Html, std::string_view Title,
                         dictionaries::TTextEntryList* Entries) const {
  if (Entries != nullptr && P.Count() > 0) TPass(*this, P, Listing, Html, Title, *Entries).Run();
}

}  // namespace facts
