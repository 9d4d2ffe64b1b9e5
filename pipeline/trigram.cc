// Letter trigrams of a PLM text for fuzzy search: three consecutive
// characters of the upper-case surface text, a word boundary counting as a
// blank and a punctuation mark as itself. A trigram's position is its own
// running number; the shifts lines map the number to the character offset.
#include <string>

#include "core/plm_file.h"
#include "core/string_list.h"
#include "pipeline/gostrin.h"
#include "pipeline/pre_index_format.h"

namespace pipeline {
namespace {

constexpr int kEmpty = -1;
constexpr int kBlank = ' ';

class TTrigramWriter {
 public:
  TTrigramWriter(const core::TPLMFile& P, const std::string& Zone, core::TStringList& Res,
                 core::TStringList& SRes)
      : p_(P), count_(P.Count()), zone_(Zone), res_(Res), sres_(SRes) {}

  void Run() {
    int32_t i = 1;
    while (i < count_ - 1 && !Word(i)) i = Next(i);
    int32_t j = Next(i), k = Next(j);

    // The opening trigram: a blank and the first word's first two letters.
    Clear();
    c_[0] = kBlank;
    int32_t offset = 0;
    if (i < count_) {
      offset = p_.GetPlmStrs(i)->Pos;
      if (Word(i)) {
        c_[1] = Char(i, 0);
        if (Len(i) > 1) c_[2] = Char(i, 1);
      }
      if (c_[2] == kEmpty) {
        if (j >= count_ || Sep(j)) {
          c_[2] = kBlank;
        } else if (Punct(j) || Word(j)) {
          c_[2] = Char(j, 0);
        }
      }
      if (Full()) {
        Emit(offset);
        prev_offset_ = offset;
      }
    }

    while (i < count_ - 1) {
      Clear();
      const core::TPLMStr* t = p_.GetPlmStrs(i);
      offset = t->Pos;
      if (t->Sentence > sentence_) sentence_ = t->Sentence;
      if (Sep(i)) {
        c_[0] = kBlank;
        if (j < count_) {
          if (Word(j) && Len(j) > 1) {
            c_[1] = Char(j, 0);
            c_[2] = Char(j, 1);
          } else if (Punct(j) || (Word(j) && Len(j) == 1)) {
            c_[1] = Char(j, 0);
          }
          if (c_[2] == kEmpty) {
            if (k >= count_ || Sep(k)) {
              c_[2] = kBlank;
            } else if (Punct(k) || Word(k)) {
              c_[2] = Char(k, 0);
            }
          }
        }
        if (Full()) Emit(offset);
      } else if (Punct(i)) {
        c_[0] = Char(i, 0);
        if (j < count_) {
          if (Sep(j)) {
            c_[1] = kBlank;
          } else if (Word(j)) {
            c_[1] = Char(j, 0);
            if (Len(j) > 1) c_[2] = Char(j, 1);
          }
          if (c_[2] == kEmpty) ThirdAfter(k);
        }
        if (Full()) Emit(offset);
      } else if (Word(i)) {
        const int32_t len = Len(i);
        for (int32_t pos = 1; pos <= len; ++pos) {
          Clear();
          offset = t->Pos + pos - 1;
          c_[0] = Char(i, pos - 1);
          if (pos < len) {
            c_[1] = Char(i, pos);
            if (pos + 1 < len) {
              c_[2] = Char(i, pos + 1);
            } else {
              c_[2] = j < count_ - 1 && Punct(j) ? Char(j, 0) : kBlank;
            }
          } else if (j < count_) {
            if (Punct(j)) {
              c_[1] = Char(j, 0);
            } else if (Sep(j)) {
              c_[1] = kBlank;
            }
            ThirdAfter(k);
          } else {
            c_[1] = kBlank;
          }
          if (Full()) Emit(offset);
        }
      }
      i = j;
      j = k;
      k = Next(k);
    }
  }

 private:
  int32_t Next(int32_t x) const { return x >= count_ ? count_ : p_.Next(x, 1); }
  bool Word(int32_t x) const { return p_.GetPropIsLemmaAndSlujebn(x); }
  bool Punct(int32_t x) const { return p_.GetPropIsZpr(x); }
  bool Sep(int32_t x) const { return p_.GetPropIsRzd(x); }
  int32_t Len(int32_t x) const {
    return static_cast<int32_t>(p_.GetPlmStrs(x)->UpperFirstStr.size());
  }
  int Char(int32_t x, int32_t at) const {
    const std::string& w = p_.GetPlmStrs(x)->UpperFirstStr;
    return at < static_cast<int32_t>(w.size()) ? static_cast<unsigned char>(w[at]) : kEmpty;
  }
  void Clear() { c_[0] = c_[1] = c_[2] = kEmpty; }
  bool Full() const { return c_[0] != kEmpty && c_[1] != kEmpty && c_[2] != kEmpty; }

  // The third cell from the token after next, once the second is known:
  // a mark as itself, a boundary as a blank unless the second cell is one,
  // a word by its first letter; the end of the text closes with a blank.
  void ThirdAfter(int32_t k) {
    if (k < count_) {
      if (Punct(k)) {
        c_[2] = Char(k, 0);
      } else if (Sep(k) && c_[1] != kBlank) {
        c_[2] = kBlank;
      } else if (Word(k)) {
        c_[2] = Char(k, 0);
      }
    } else if (c_[1] != kBlank) {
      c_[2] = kBlank;
    }
  }

  void Emit(int32_t offset) {
    // The opening trigram and the first word's first trigram start at the
    // same character and share one number and one shifts line.
    if (offset == prev_offset_) --number_;
    const char value[3] = {static_cast<char>(c_[0]), static_cast<char>(c_[1]),
                           static_cast<char>(c_[2])};
    res_.Add(
        PreIndexLine(zone_, "TRGM", std::string_view(value, 3), "", 99, number_, 1, sentence_));
    if (offset != prev_offset_)
      sres_.Add(std::to_string(number_) + "\t" + std::to_string(offset + 1));
    ++number_;
  }

  const core::TPLMFile& p_;
  const int32_t count_;
  const std::string& zone_;
  core::TStringList& res_;
  core::TStringList& sres_;
  int c_[3] = {kEmpty, kEmpty, kEmpty};
  int32_t number_ = 1;
  int32_t sentence_ = 1;
  int32_t prev_offset_ = -1;
};

}  // namespace

int32_t TGostrin::PLM2TrigramPreIndex(const std::string& ZoneName, std::string_view /*InHtm*/,
                                      std::string_view APlm, core::TStringList& Res,
                                      core::TStringList& SRes, int32_t /*BegPosShift*/) const {
  core::TStringList lines;
  lines.SetText(APlm);
  const core::TPLMFile plm(lines, 5);
  TTrigramWriter(plm, ZoneName, Res, SRes).Run();
  return 0;
}

}  // namespace pipeline
