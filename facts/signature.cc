#include "facts/signature.h"

#include <vector>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/text_entry_list.h"
#include "facts/internal/plm_readings.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

constexpr int64_t kHashSize = 1048576;
constexpr int32_t kSalutation = 10, kSignaturePhrase = 20;
// Characters from a phrase's first character that its follow-up may span.
constexpr int64_t kSpanLimit = 512;

}  // namespace

class TSignature::TPass {
 public:
  TPass(TSignature& S, const core::TPLMFile& P, dictionaries::TTextEntryList& E)
      : s_(S), p_(P), e_(E) {}

  void Run() {
    dictionaries::TLERes res;
    s_.FDic->ProcPLM(p_, res);
    const std::vector<dictionaries::TLEFind> hits = internal::HitsInText(res, p_);
    for (const dictionaries::TLEFind& h : hits)
      if (s_.FDic->LEHaveType(h.LEIndex, kSalutation) && Salutation(h)) break;
    for (const dictionaries::TLEFind& h : hits)
      if (s_.FDic->LEHaveType(h.LEIndex, kSignaturePhrase) && Signature(h)) break;
  }

 private:
  enum class TFollow { kWord, kClosed, kOut };

  const core::TPLMStr& T(int32_t I) const { return *p_.GetPlmStrs(I); }
  bool Punct(int32_t I) const { return p_.GetPropIsZpr(I); }
  bool Within(int32_t First, int32_t I) const {
    return static_cast<int64_t>(T(I).Pos) + T(I).FLen - T(First).Pos <= kSpanLimit;
  }

  // Nothing but separators between the line's start and First.
  bool LineStart(int32_t First) const {
    for (int32_t k = First - 1; k > 0; --k) {
      if (p_.GetPropIsKst(k)) return true;
      if (!p_.GetPropIsRzd(k)) return false;
    }
    return true;
  }

  // From Last + 1 past line breaks, separators and commas to the next word
  // (I), or to punctuation (kClosed).
  TFollow Follow(int32_t First, int32_t Last, int32_t& I) const {
    for (I = p_.Next(Last, 1); I < p_.Count() && Within(First, I); I = p_.Next(I, 1)) {
      if (p_.GetPropIsKst(I) || p_.GetPropIsRzd(I)) continue;
      if (Punct(I)) {
        if (T(I).FirstStr == ",") continue;
        return TFollow::kClosed;
      }
      return TFollow::kWord;
    }
    return TFollow::kOut;
  }

  // Leaves out the tokens without a word position at the end of I..J.
  int32_t DropTail(int32_t I, int32_t J) const {
    while (J > I && T(J).PosInDoc == -1) --J;
    return J;
  }

  void Add(int32_t F, int32_t L, int32_t Group) {
    e_.Add(T(F).Pos, T(L).Pos + T(L).FLen - 1, p_.GetSentTextLem(F, L), p_.GetSentText(F, L), Group,
           -1, F, L, "", -1, "", 1, 1);
  }

  bool Salutation(const dictionaries::TLEFind& H) {
    const int32_t f = H.PLMBegIndex, l = H.PLMEndIndex;
    if (!LineStart(f)) return false;
    int32_t i = 0;
    const TFollow follow = Follow(f, l, i);
    if (follow != TFollow::kWord) {
      // Closed by punctuation, or nothing after it: the phrase alone.
      Add(f, l, kSalutationGroup);
      return true;
    }
    int32_t j = i;
    while (Within(f, j)) {
      const int32_t n = p_.Next(j, 1);
      if (n >= p_.Count() || p_.GetPropIsKst(n) || Punct(n)) break;
      j = n;
    }
    j = DropTail(i, j);
    if (f >= l) return false;
    Add(f, l, kSalutationGroup);
    Add(i, j, kSalutationRestGroup);
    return true;
  }

  bool Signature(const dictionaries::TLEFind& H) {
    const int32_t f = H.PLMBegIndex, l = H.PLMEndIndex;
    if (!LineStart(f)) return false;
    int32_t i = 0;
    const TFollow follow = Follow(f, l, i);
    if (follow == TFollow::kClosed) return false;
    Add(f, l, kSignatureGroup);
    if (follow == TFollow::kOut) return true;
    int32_t j = i;
    for (int32_t n = p_.Next(i, 1); n < p_.Count() && Within(f, n); n = p_.Next(n, 1)) {
      const std::string& t = T(n).FirstStr;
      const int32_t after = p_.Next(n, 1);
      const bool emptyLine = p_.GetPropIsKst(n) && after < p_.Count() && p_.GetPropIsKst(after);
      if (emptyLine || p_.GetPropIsKpr(n) ||
          (!t.empty() && (t[0] == '-' || t[0] == '>' || t[0] == '_' || t[0] == '<')))
        break;
      j = n;
    }
    j = DropTail(i, j);
    if (!core::Trim(p_.GetSentText(i, j)).empty()) Add(i, j, kSignatureTextGroup);
    return true;
  }

  TSignature& s_;
  const core::TPLMFile& p_;
  dictionaries::TTextEntryList& e_;
};

TSignature::TSignature(const std::string& Folder)
    : FDic(std::make_unique<dictionaries::TLEDic>(kHashSize)) {
  FDic->SetCheckWithForm(true);
  FDic->LoadFromPCFFile(VocFile(Folder, "first.txt"), kSalutation);
  FDic->LoadFromPCFFile(VocFile(Folder, "signatire.txt"), kSignaturePhrase);
}

TSignature::~TSignature() = default;

void TSignature::ProcPLM(const core::TPLMFile& P, dictionaries::TTextEntryList& Entries) {
  TPass(*this, P, Entries).Run();
}

}  // namespace facts
