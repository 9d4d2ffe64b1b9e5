#include "facts/reference.h"

#include <map>
#include <vector>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "dictionaries/agram_tab.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/text_entry_list.h"
#include "facts/internal/plm_readings.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

constexpr int64_t kHashSize = 8192;
constexpr int32_t kBoth = 1, kHuman = 2, kNonHuman = 4, kStop = 8;

bool PronounCodes(const std::string& Codes) {
  if (Codes.empty()) return false;
  const auto c = static_cast<unsigned char>(Codes[0]);
  return c == 0xF7 || c == 0xF8;  // "ч", "ш"
}

// Grammemes, parts of speech and forms, in CP1251.
const std::string kPlural = core::Cp("мн");
const std::string kSingular = core::Cp("ед");
const std::string kNominative = core::Cp("им");
const std::string kNoun = core::Cp("С");
const std::string kMasc = core::Cp("мр");
const std::string kFem = core::Cp("жр");
const std::string kNeut = core::Cp("ср");
const std::string kConj = core::Cp("СОЮЗ");
const std::string kAnd = core::Cp("И");
const std::string kOn = core::Cp("ОН");
const std::string kOni = core::Cp("ОНИ");
const std::string kIm = core::Cp("ИМ");
const std::string kKotoryj = core::Cp("КОТОРЫЙ");

enum class TContext { None, Person, Thing };

// Kind 1 to 4 and the gender or number letter of a pronoun class.
struct TClass {
  int Kind = 0;
  char Form = 0;  // 'm', 'w', 's' or 'n'
  bool Plural() const { return Form == 'n'; }
};

struct TAntecedent {
  int32_t Token = -1;
  int32_t Entity = -1;  // index into the pass's entities, -1 for a plain word
  std::string Lemma;
};

}  // namespace

class TReference::TPass {
 public:
  TPass(const TReference& R, const core::TPLMFile& P, dictionaries::TTextEntryList& E)
      : r_(R), p_(P), e_(E), entity_(static_cast<size_t>(P.Count()), -1) {}

  void Run() {
    dictionaries::TLERes res;
    r_.FDic->ProcPLM(p_, res);
    hits_ = internal::HitsInText(res, p_);
    // Per token, the types of the hits that cover it.
    cover_.assign(static_cast<size_t>(p_.Count()), 0);
    for (const dictionaries::TLEFind& h : hits_)
      for (int32_t type : {kBoth, kStop})
        if (HasType(h, type))
          for (int32_t k = h.PLMBegIndex; k <= h.PLMEndIndex; ++k)
            cover_[static_cast<size_t>(k)] |= type;
    // Copies, not list positions: every reference written goes into the
    // list in text order and moves the entries after it.
    for (int32_t i = 0; i < e_.Count(); ++i) {
      const dictionaries::TTextEntry t = e_.GetItems(i);
      if (t.GroupId != 20 && t.GroupId != 10) continue;
      if (t.BegPLMIndex < 0 || t.EndPLMIndex >= p_.Count() || t.BegPLMIndex > t.EndPLMIndex)
        continue;
      const auto index = static_cast<int32_t>(entities_.size());
      entities_.push_back(t);
      for (int32_t k = t.BegPLMIndex; k <= t.EndPLMIndex; ++k)
        if (entity_[static_cast<size_t>(k)] < 0) entity_[static_cast<size_t>(k)] = index;
    }
    size_t cursor = 0;
    for (int32_t r = 1; r < p_.Count(); ++r) {
      TClass c;
      if (!ClassOf(r, c)) continue;
      while (cursor + 1 < hits_.size() && hits_[cursor].BegPos < T(r).Pos) ++cursor;
      Resolve(r, c, Context(r, cursor));
    }
  }

 private:
  struct TCandidate {
    int32_t Token;
    int32_t Entity;
    bool Pronoun;
    int64_t Score;
    std::string Lemma;
  };

  const core::TPLMStr& T(int32_t I) const { return *p_.GetPlmStrs(I); }
  const dictionaries::TTextEntry& Entity(int32_t I) const {
    return entities_[static_cast<size_t>(I)];
  }
  std::string Codes(int32_t Record) const { return T(Record).CodeMorphInf; }

  bool HasType(const dictionaries::TLEFind& H, int32_t Type) const {
    return r_.FDic->LEHaveType(H.LEIndex, Type);
  }
  bool Covered(int32_t I, int32_t Type) const {
    return (cover_[static_cast<size_t>(I)] & Type) != 0;
  }

  bool ClassOf(int32_t R, TClass& C) const {
    if (!p_.GetPropIsLemmaOnly(R) || T(R).LemCountVar < 1 || !IsPronounToken(p_, R)) return false;
    static const std::map<std::string, TClass> kForms = [] {
      std::map<std::string, TClass> m;
      const auto add = [&m](const char* Forms, int Kind, char Form) {
        core::TStringList l;
        l.SetCommaText(core::Cp(Forms));
        for (int i = 0; i < l.Count(); ++i) m[l[i]] = {Kind, Form};
      };
      add("ОН", 1, 'm');
      add("ОНА", 1, 'w');
      add("ОНО", 1, 's');
      add("ОНИ", 2, 'n');
      add("ЕГО,НИМ,НЕМ,ЕМУ", 3, 'm');
      add("ЕЕ,НЕЙ,ЕЙ,ЕЮ", 3, 'w');
      add("ИХ,НИХ,ИМИ,НИМИ", 3, 'n');
      return m;
    }();
    const std::string& form = T(R).UpperFirstStr;
    const std::string& lemma = T(R).LemmaStr;
    if (const auto it = kForms.find(form); it != kForms.end()) {
      C = it->second;
      return true;
    }
    if (form == kIm && (lemma == kOn || lemma == kOni)) {
      C = {3, lemma == kOn ? 'm' : 'n'};
      return true;
    }
    if (lemma != kKotoryj) return false;
    const std::string codes = p_.GetSumCodeMorphInf(R);
    const dictionaries::TAgramTab& g = *r_.FAgramTab;
    C.Kind = 4;
    C.Form = g.MIIsNumber(codes, kPlural) ? 'n'
             : g.MIIsRod(codes, kMasc)    ? 'm'
             : g.MIIsRod(codes, kFem)     ? 'w'
                                          : 's';
    return true;
  }

  // The nearest context hit of the pronoun's sentence before the cursor,
  // overridden by the first one from the cursor on (the document's last
  // hit excepted).
  TContext Context(int32_t R, size_t Cursor) const {
    const int32_t sent = T(R).Sentence;
    auto of = [this](const dictionaries::TLEFind& H) {
      return HasType(H, kHuman)      ? TContext::Person
             : HasType(H, kNonHuman) ? TContext::Thing
                                     : TContext::None;
    };
    TContext ctx = TContext::None;
    for (size_t k = Cursor; k-- > 0 && hits_[k].Sent == sent;)
      if ((ctx = of(hits_[k])) != TContext::None) break;
    for (size_t k = Cursor; k + 1 < hits_.size() && hits_[k].Sent == sent; ++k)
      if (const TContext c = of(hits_[k]); c != TContext::None) return c;
    return ctx;
  }

  bool Boundary(int32_t I, const TClass& C) const {
    if (p_.GetPropIsZpr(I)) return true;
    if (C.Kind == 1 || C.Kind == 2) return T(I).UpperFirstStr == kAnd;
    if (C.Kind != 3) return false;
    const std::string codes = p_.GetSumCodeMorphInf(I);
    return !codes.empty() &&
           (r_.FAgramTab->MIIsPartOfSpeech(codes, kConj) || r_.FAgramTab->MIIsGlagWithLico(codes));
  }

  // Whether word I may stand for the pronoun; Nom, Pron and Lemma of the
  // last accepting reading.
  bool Accepts(int32_t I, const TClass& C, const std::string& PronCodes, bool& Nom, bool& Pron,
               std::string& Lemma) const {
    const dictionaries::TAgramTab& g = *r_.FAgramTab;
    bool accepted = false;
    for (int32_t j = I; j < internal::ReadingEnd(p_, I); ++j) {
      const std::string codes = Codes(j);
      const bool nom = !g.CheckPadej(codes, kNominative).empty();
      const bool pron = PronounCodes(codes);
      if (!g.MIIsPartOfSpeech(codes, kNoun) &&
          !(C.Kind != 4 && pron && g.CheckCoordinationFace(codes, PronCodes)))
        continue;
      const bool plural = g.MIIsNumber(codes, kPlural);
      if (C.Plural() ? !plural : (C.Kind == 4 ? plural : !g.MIIsNumber(codes, kSingular))) continue;
      bool ok = C.Kind == 2 || C.Plural();
      if (!ok) {
        const std::string& rod = C.Form == 'm' ? kMasc : C.Form == 'w' ? kFem : kNeut;
        ok = g.MIIsRod(codes, rod) || Covered(I, kBoth);
      }
      if (!ok) continue;
      accepted = true;
      Nom = nom;
      Pron = pron;
      Lemma = T(j).LemmaStr;
    }
    return accepted;
  }

  void Resolve(int32_t R, const TClass& C, TContext Ctx) {
    const int32_t sent = T(R).Sentence;
    if (sent < 1) return;
    const bool quoted = p_.GetPropInParentheses(R);
    const std::string pron_codes = p_.GetSumCodeMorphInf(R);
    std::vector<TCandidate> found;
    bool boundary = false;
    for (int32_t c = p_.Prev(R, 1); c > 0;) {
      if (R - c > kMaxReferenceDistance) break;
      const int32_t cs = T(c).Sentence;
      if ((cs > 0 && sent - cs > 2) || (C.Kind == 4 && cs != sent)) break;
      const bool inside = p_.GetPropInParentheses(c);
      if (quoted && !inside) break;
      if (inside && !quoted) {
        c = p_.Prev(c, 1);
        continue;
      }
      if (Boundary(c, C)) {
        boundary = true;
        c = p_.Prev(c, 1);
        continue;
      }
      bool nom = false, pron = false;
      std::string lemma;
      if (!boundary || !p_.GetPropIsLemmaOnly(c) || T(c).LemCountVar < 1 ||
          !Accepts(c, C, pron_codes, nom, pron, lemma) || Covered(c, kStop)) {
        c = p_.Prev(c, 1);
        continue;
      }
      const int32_t ent = entity_[static_cast<size_t>(c)];
      int64_t score = 10000LL * (sent - cs) + (R - c) - (nom ? 10000 : 0);
      if ((Ctx == TContext::Person && ent >= 0) || (Ctx == TContext::Thing && ent < 0))
        score -= 100000;
      found.push_back({c, ent, pron, score, lemma});
      const int32_t from = ent >= 0 ? std::min(c, Entity(ent).BegPLMIndex) : c;
      c = p_.Prev(from, 1);
    }
    if (found.empty()) return;
    const TCandidate* best = &found[0];
    for (const TCandidate& f : found)
      if (f.Score < best->Score) best = &f;
    TAntecedent a{best->Token, best->Entity, best->Lemma};
    if (best->Pronoun) {
      if (const auto it = resolved_.find(best->Token); it != resolved_.end()) a = it->second;
    }
    std::string name, span;
    if (a.Entity >= 0) {
      const dictionaries::TTextEntry& t = Entity(a.Entity);
      name = t.TEStr;
      span = std::to_string(t.BegPos) + ";" + std::to_string(t.EndPos);
    } else {
      name = a.Lemma;
      span = std::to_string(T(a.Token).Pos) + ";" +
             std::to_string(T(a.Token).Pos + T(a.Token).FLen - 1);
    }
    resolved_[R] = a;
    e_.Add(T(R).Pos, T(R).Pos + T(R).FLen - 1, span, name, kReferenceGroup, -1, R, R, "", -1, "", 1,
           1);
  }

  const TReference& r_;
  const core::TPLMFile& p_;
  dictionaries::TTextEntryList& e_;
  std::vector<dictionaries::TLEFind> hits_;
  std::vector<dictionaries::TTextEntry> entities_;  // the person and organisation entries
  std::vector<int32_t> entity_;  // per token: the first of entities_ over it, -1 for none
  std::vector<int32_t> cover_;   // per token: kBoth and kStop of the hits over it
  std::map<int32_t, TAntecedent> resolved_;
};

TReference::TReference(const std::string& Folder)
    : FDic(std::make_unique<dictionaries::TLEDic>(kHashSize)) {
  FDic->SetCheckWithForm(true);
  FDic->SetFactLoaders(true);
  FDic->LoadFromTxtFile(VocFile(Folder, "both.txt"), kBoth);
  FDic->LoadFromTxtFile(VocFile(Folder, "human_contexts.txt"), kHuman);
  FDic->LoadFromTxtFile(VocFile(Folder, "non_human_contexts.txt"), kNonHuman);
  FDic->LoadFromTxtFile(VocFile(Folder, "stop_phrases.txt"), kStop);
  FAgramTab = std::make_unique<dictionaries::TAgramTab>(VocFile(Folder, "AGRAMTAB.TAB"));
}

TReference::~TReference() = default;

void TReference::ProcPLM(const core::TPLMFile& P, core::TStringList* Aux1, core::TStringList* Aux2,
                         bool Flag, dictionaries::TTextEntryList* Entries) {
  (void)Aux1;
  (void)Aux2;
  (void)Flag;
  if (Entries != nullptr) TPass(*this, P, *Entries).Run();
}

bool TReference::IsPronounToken(const core::TPLMFile& P, int32_t Index) {
  if (Index < 0 || Index >= P.Count()) return false;
  for (int32_t j = Index; j < internal::ReadingEnd(P, Index); ++j)
    if (PronounCodes(P.GetPlmStrs(j)->CodeMorphInf)) return true;
  return false;
}

}  // namespace facts
