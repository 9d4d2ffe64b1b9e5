/*
 * Stores entries made of word sequences, each with a type, an id and info strings, and finds an
 * equal sequence again. AddLemEntry turns words into lemma ids through the string table, looks for
 * the same id sequence, then adds a row or hangs the info on the row found. Size 0 selects list
 * mode, where each lemma keeps a sorted chain of its places in entries; other sizes hash the whole
 * sequence. Entries and extra infos share one row numbering over parallel arrays such as LEType
 * and LELen, which must grow together. Info text lies in one buffer, read back by offset.
 */
#include "dictionaries/le_dic.h"

#include <algorithm>
#include <limits>

#include "core/coding.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/memory_trees.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "dictionaries/internal/candidates.h"

namespace dictionaries {
namespace {

// The lemma table holds a few lemmas per entry; its nodes grow by half.
constexpr int32_t kLemNodesInMemory = 16384;
constexpr int32_t kDefaultLemBuckets = 131072;
constexpr int32_t kInitialWorkLen = 16;

[[noreturn]] void IndexError(int32_t index) {
  throw core::ListError("List index (" + std::to_string(index) + ") out of bounds");
}

}  // namespace

TLEDic::TLEDic(int64_t AHashTableSize) : FHashTableSize(AHashTableSize) {
  if (AHashTableSize < 0 || (AHashTableSize > 0 && AHashTableSize < 8) ||
      AHashTableSize > std::numeric_limits<int32_t>::max())
    throw core::Exception("TLEDic size " + std::to_string(AHashTableSize) +
                          " is not 0 and not 8 to 2147483647");
  // The smallest non-zero size, 8, gives 8 / 4 = 2 buckets, the fewest the string table accepts.
  const int32_t buckets =
      AHashTableSize == 0 ? kDefaultLemBuckets : static_cast<int32_t>(AHashTableSize / 4);
  FLemStr = std::make_unique<hash_unit::THashTable>(buckets, kLemNodesInMemory, "");
  for (const char* item : {"ФИО=20", "ДЛЖ=25", "ДАТА=72", "ОРГ=10", "ГЕО=30", "АДР=35", "ПРР=60",
                           "ТРМ=500", "ТРМ#L=500", "ТРМ#N=500", "ТРМ#E=500"}) {
    const std::string s = core::Cp(item);
    const size_t eq = s.find('=');
    PsevdoList.push_back({s.substr(0, eq), s.substr(eq + 1)});
  }
  if (AHashTableSize > 0) {
    // The reservation is only a growth hint, capped at 16 MiB however large the table is.
    MS.reserve(static_cast<size_t>(std::min<int64_t>(AHashTableSize, 1 << 24)));
    LEHashTable.assign(static_cast<size_t>(AHashTableSize), -1);
  }
  GrowWorkArrays(kInitialWorkLen);
}

TLEDic::~TLEDic() = default;

void TLEDic::AddPsevdoType(std::string_view Name, std::string_view Value) {
  PsevdoList.push_back({std::string(Name), std::string(Value)});
}

// Keeps the three work arrays at one length. AddLemEntry calls it again when an entry has more
// lemmas than they can hold.
void TLEDic::GrowWorkArrays(int32_t Len) {
  CurrLEArr.resize(static_cast<size_t>(Len));
  XPos.resize(static_cast<size_t>(Len));
  XFeat.resize(static_cast<size_t>(Len));
}

// Rotates left by ByteCnt bits, taken modulo 32: 0x81000000 rotated by 8 gives 0x00000081. A count
// of 0 returns early because the right shift by 32 would be undefined.
uint32_t TLEDic::CiclicShl(uint32_t K, uint8_t ByteCnt) {
  const uint32_t n = ByteCnt & 31u;
  if (n == 0) return K;
  return (K << n) | ((K >> (32 - n)) & ((1u << n) - 1));
}

// Folds the ids together with XOR. Id i is first rotated by 8 * (i % 4) bits and inverted at odd
// i, so order matters: {1, 2} gives 0xFFFFFDFE before the modulo and {2, 1} gives 0xFFFFFEFD. An
// odd length also inverts the first id. With table size 8, {5} becomes 4294967290, which modulo 7
// is 5, so its key is 6. Bucket 0 is left to the empty sequence.
uint32_t TLEDic::GetHKey(const std::vector<int32_t>& IL, int32_t ElCnt) const {
  if (ElCnt <= 0) return 0;
  uint32_t n = static_cast<uint32_t>(IL[0]);
  if (ElCnt % 2 == 1) n = ~n;
  for (int32_t i = 1; i < ElCnt; ++i) {
    uint32_t m = static_cast<uint32_t>(IL[static_cast<size_t>(i)]);
    for (int32_t r = 0; r < i % 4; ++r) m = CiclicShl(m, 8);
    if (i % 2 == 1) m = ~m;
    n ^= m;
  }
  // Non-empty keys run 1..size-1; list mode (size 0) never uses the key.
  const uint32_t mod = static_cast<uint32_t>(FHashTableSize - 1);
  return mod == 0 ? 1 : n % mod + 1;
}

uint32_t TLEDic::GetHKey(const core::TIntegerList& IL) const {
  std::vector<int32_t> v(static_cast<size_t>(IL.Count()));
  for (int32_t i = 0; i < IL.Count(); ++i) v[static_cast<size_t>(i)] = IL.Get(i);
  return GetHKey(v);
}

// The new lemma's id is the table's count before the append, while the return value is the node
// index. LemIdOf passes that index on as an id and AddLemEntry uses ids as node indexes, so the
// two numberings must agree.
int32_t TLEDic::AddLemToIndex(std::string_view Str) {
  const int32_t id = FLemStr->Count();
  const int32_t node = FLemStr->AddItem(Str, id, -1);
  // List mode indexes both chain arrays by lemma id, so each new lemma needs its slot at once; -1
  // marks an empty chain.
  if (ListMode()) {
    LemBegIndex.push_back(-1);
    LemRevBegIndex.push_back(-1);
  }
  return node;
}

// Returns the id stored with the string, or -1 when it is absent. It cannot be const, since a hit
// marks the node as seen.
int32_t TLEDic::GetLemIndex(std::string_view Str) {
  const int32_t node = FLemStr->FindItem(Str);
  return node < 0 ? -1 : FLemStr->GetFeatId(node);
}

// The key differs by mode: the lemma id in hash mode, the last record of the lemma's chain in list
// mode. An unknown lemma gives nullopt, which differs from a known lemma with an empty chain,
// whose key is -1.
std::optional<int32_t> TLEDic::MatchKey(std::string_view Lemma) {
  const int32_t id = GetLemIndex(Lemma);
  if (id < 0) return std::nullopt;
  return ListMode() ? LemRevBegIndex[static_cast<size_t>(id)] : id;
}

int32_t TLEDic::LemIdOf(std::string_view Str) {
  const int32_t id = GetLemIndex(Str);
  return id >= 0 ? id : AddLemToIndex(Str);
}

// Appends exactly one id and one PsevdoItem string per word, so both outputs stay parallel to SL;
// ordinary words get an empty string. Words not yet known are added on the way.
bool TLEDic::GetLemIndexes(const std::vector<std::string>& SL, std::vector<int32_t>& ResLEInds,
                           std::vector<std::string>& PsevdoItem, bool LoadPsevdo) {
  for (const std::string& word : SL) {
    // These flags tell FormAndMarkers which markers are worth trying for a token. They are set
    // whether or not LoadPsevdo is on.
    if (!HaveCK && word == internal::WordClassMarkers().CK) {
      HaveCK = true;
    } else if (!HaveCBK && word == internal::WordClassMarkers().CBK) {
      HaveCBK = true;
    } else if (!HaveCKCBK && word == internal::WordClassMarkers().CKCBK) {
      HaveCKCBK = true;
    } else if (!HaveAny && word == internal::WordClassMarkers().Any) {
      HaveAny = true;
    }
    int32_t id;
    if (LoadPsevdo && word.size() >= 2 && word[0] == '$' && word[1] == '[') {
      id = GetPsevdoLemIndex(word);
      if (id < 0) id = AddPsevdoLemToIndex(word);
      PsevdoItem.push_back(word);
    } else {
      id = LemIdOf(word);
      PsevdoItem.emplace_back();
    }
    ResLEInds.push_back(id);
  }
  return true;
}

int32_t TLEDic::AddLemEntry(const std::vector<std::string>& SL, std::string_view ALEInfoStr,
                            int32_t ALEType, bool LoadPsevdo, int32_t ALEId) {
  // All lengths are checked before any word is added, so an over-long third word cannot leave the
  // first two behind in the string table.
  for (const std::string& word : SL)
    if (word.size() > hash_unit::kMaxStringLen)
      throw core::Exception("Word longer than 255 bytes cannot be a lemma (" +
                            std::to_string(word.size()) + " bytes)");
  std::vector<int32_t> il;
  std::vector<std::string> psevdo;
  GetLemIndexes(SL, il, psevdo, LoadPsevdo);
  const int32_t cnt = static_cast<int32_t>(il.size());
  if (cnt > 0) {
    // The first lemma's node remembers the longest entry it begins.
    const int32_t doc = FLemStr->GetNode(il[0]).DocCnt;
    if (doc < cnt) FLemStr->AddDocCount(il[0], cnt - doc);
  }
  if (cnt > FMaxLemCountInTE) {
    FMaxLemCountInTE = cnt;
    if (cnt > XArrLen()) GrowWorkArrays(cnt);
  }
  int32_t le_id = -1;
  const bool found = ListMode() ? CheckLemEntry(il, le_id) : CheckLemEntryHash(il, le_id);
  // A repeated sequence gets no second entry: its info joins the existing row, or is dropped when
  // duplicates are ignored. Either way the caller receives the existing row.
  if (found) {
    if (!FIgnoreDuplicates) AddInfoForLE(ALEInfoStr, ALEType, le_id, ALEId);
    return le_id;
  }
  le_id = RowCount();
  // The info is stored before any row array grows, because SetLemsStr may raise and the arrays
  // would otherwise differ in length.
  const uint32_t info = SetLemsStr(ALEInfoStr, ALEType);
  if (ListMode()) {
    // The start is taken before the insertion appends its records. They lie in one run from here,
    // and GetEntryLemIds and GetEntryPsevdo read them as such.
    LEArrStart.push_back(static_cast<int32_t>(LIIndex.size()));
    InsertLemEntryLems(il, le_id, &psevdo);
    LEType.push_back(ALEType);
    LEInfoPos.push_back(info);
    LEInfoNext.push_back(0);
    LELen.push_back(cnt);
    LEId.push_back(ALEId);
    return le_id;
  }
  LEType.push_back(ALEType);
  LEInfoPos.push_back(info);
  LEInfoNext.push_back(0);
  LELen.push_back(cnt);
  LEArrStart.push_back(static_cast<int32_t>(LEArray.size()));
  for (int32_t i = 0; i < cnt; ++i) {
    LEArray.push_back(il[static_cast<size_t>(i)]);
    if (!psevdo[static_cast<size_t>(i)].empty()) {
      // Holds the LIPsevdo index plus one, leaving 0 for no string: the first string stored, at
      // index 0, is recorded as 1.
      LEArrayPsevdo.push_back(1 + static_cast<int32_t>(LIPsevdo.size()));
      LIPsevdo.push_back(psevdo[static_cast<size_t>(i)]);
    } else {
      LEArrayPsevdo.push_back(0);
    }
  }
  // The row becomes the head of its bucket's chain, so newer entries are met first. LENextByHash
  // must receive its element for this row before the head is overwritten, or the rest of the chain
  // would be lost.
  const uint32_t k = GetHKey(il);
  LENextByHash.push_back(LEHashTable[k]);
  LEId.push_back(ALEId);
  LEHashTable[k] = le_id;
  return le_id;
}

bool TLEDic::CheckLemEntryHash(const std::vector<int32_t>& LemIds, int32_t& FoundLEInd) const {
  // An empty sequence never matches, so each empty entry added gets its own row.
  if (LemIds.empty()) return false;
  const int32_t cnt = static_cast<int32_t>(LemIds.size());
  for (int32_t k = LEHashTable[GetHKey(LemIds)]; k != -1;
       k = LENextByHash[static_cast<size_t>(k)]) {
    // Comparing lengths first also keeps the comparison below within the candidate's own ids in
    // LEArray.
    if (LELen[static_cast<size_t>(k)] != cnt) continue;
    const int32_t s = LEArrStart[static_cast<size_t>(k)];
    if (std::equal(LemIds.begin(), LemIds.end(), LEArray.begin() + s)) {
      FoundLEInd = k;
      return true;
    }
  }
  return false;
}

// Finds an equal entry in list mode by merging the lemmas' chains, which are sorted by position,
// then entry. Each lemma has a cursor at its own position. For ids {7, 9}, let 7 begin entries 2
// and 5 and 9 stand second in entries 3 and 5: entry 2 fails because the second cursor is already
// at 3, then entry 5 moves it to 5 and matches.
bool TLEDic::CheckLemEntry(const std::vector<int32_t>& LemIds, int32_t& FoundLEInd) const {
  const size_t cnt = LemIds.size();
  if (cnt == 0) return false;
  std::vector<int32_t> rec(cnt);
  for (size_t i = 0; i < cnt; ++i) {
    int32_t r = LemBegIndex[static_cast<size_t>(LemIds[i])];
    while (r >= 0 && LILemPos[static_cast<size_t>(r)] < static_cast<int32_t>(i) + 1)
      r = LINextInd[static_cast<size_t>(r)];
    rec[i] = r;
  }
  while (rec[0] >= 0 && LILemPos[static_cast<size_t>(rec[0])] == 1) {
    const int32_t c = LIIndex[static_cast<size_t>(rec[0])];
    bool ok = true;
    // Cursors only move forward, which is enough because c rises from one round to the next. A
    // cursor left behind by an early stop catches up in a later round.
    for (size_t i = 1; i < cnt && ok; ++i) {
      int32_t& r = rec[i];
      const int32_t pos = static_cast<int32_t>(i) + 1;
      while (r >= 0 && LILemPos[static_cast<size_t>(r)] == pos &&
             LIIndex[static_cast<size_t>(r)] < c)
        r = LINextInd[static_cast<size_t>(r)];
      ok =
          r >= 0 && LILemPos[static_cast<size_t>(r)] == pos && LIIndex[static_cast<size_t>(r)] == c;
    }
    // Agreement at all positions may still mean only that the sought sequence begins a longer
    // entry, so the length must match too.
    if (ok && LELen[static_cast<size_t>(c)] == static_cast<int32_t>(cnt)) {
      FoundLEInd = c;
      return true;
    }
    rec[0] = LINextInd[static_cast<size_t>(rec[0])];
  }
  return false;
}

// Appends one record per lemma and links it into that lemma's doubly linked chain, keeping the
// order CheckLemEntry relies on. With records (1, 0) and (2, 4) in the chain, a new (1, 5) goes
// between them.
void TLEDic::InsertLemEntryLems(const std::vector<int32_t>& LemIds, int32_t LEIndex,
                                const std::vector<std::string>* PsevdoItem) {
  for (size_t i = 0; i < LemIds.size(); ++i) {
    const int32_t lem = LemIds[i];
    const int32_t pos = static_cast<int32_t>(i) + 1;
    const int32_t r = static_cast<int32_t>(LIIndex.size());
    LIIndex.push_back(LEIndex);
    LILemId.push_back(lem);
    LILemPos.push_back(pos);
    LIPsevdo.push_back(PsevdoItem != nullptr && i < PsevdoItem->size() ? (*PsevdoItem)[i]
                                                                       : std::string());
    // Before the first record with a greater (position, entry) pair.
    int32_t next = LemBegIndex[static_cast<size_t>(lem)];
    while (next >= 0) {
      const int32_t p = LILemPos[static_cast<size_t>(next)];
      if (p > pos || (p == pos && LIIndex[static_cast<size_t>(next)] >= LEIndex)) break;
      next = LINextInd[static_cast<size_t>(next)];
    }
    // With no later record the new one goes last, so its predecessor is the old tail, or -1 if the
    // chain was empty.
    const int32_t prev =
        next >= 0 ? LIPrevInd[static_cast<size_t>(next)] : LemRevBegIndex[static_cast<size_t>(lem)];
    LINextInd.push_back(next);
    LIPrevInd.push_back(prev);
    if (prev >= 0) {
      LINextInd[static_cast<size_t>(prev)] = r;
    } else {
      LemBegIndex[static_cast<size_t>(lem)] = r;
    }
    if (next >= 0) {
      LIPrevInd[static_cast<size_t>(next)] = r;
    } else {
      LemRevBegIndex[static_cast<size_t>(lem)] = r;
    }
  }
}

// Appends a record of type, length, text and four 0xFF bytes and returns its offset. The 12 is the
// overhead around the text, so a 5-byte info takes 17 bytes.
uint32_t TLEDic::SetLemsStr(std::string_view AInfo, int32_t ALEType) {
  // Offsets are 32-bit: refuse a record that would end past 4 GiB.
  if (MS.size() + AInfo.size() + 12 > std::numeric_limits<uint32_t>::max() ||
      AInfo.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw core::Exception("TLEDic info store would pass 4 GiB");
  const uint32_t at = static_cast<uint32_t>(MS.size());
  char head[8];
  core::EncodeFixed32(head, static_cast<uint32_t>(ALEType));
  core::EncodeFixed32(head + 4, static_cast<uint32_t>(AInfo.size()));
  MS.append(head, 8);
  MS.append(AInfo);
  MS.append("\xFF\xFF\xFF\xFF", 4);
  return at;
}

std::string TLEDic::GetLemsStr(uint32_t AInfoPos, int32_t& ALEType) const {
  // The first check makes the two header words readable; only then can the length be read and the
  // whole record checked against the buffer.
  if (static_cast<size_t>(AInfoPos) + 12 > MS.size())
    throw core::CorruptionError("Info record at " + std::to_string(AInfoPos) +
                                " lies past the store's end");
  ALEType = static_cast<int32_t>(core::DecodeFixed32(MS.data() + AInfoPos));
  const uint32_t len = core::DecodeFixed32(MS.data() + AInfoPos + 4);
  if (static_cast<size_t>(AInfoPos) + 12 + len > MS.size())
    throw core::CorruptionError("Info record at " + std::to_string(AInfoPos) +
                                " is longer than the store");
  return std::string(MS.data() + AInfoPos + 8, len);
}

void TLEDic::CheckRow(int32_t Row) const {
  if (Row < 0 || Row >= RowCount()) IndexError(Row);
}

// Adds a row that carries only an info, marked by length -1, and links it directly after the
// entry's row. Links hold row + 1, with 0 as the end. If entry 3 receives rows 7 and then 9, the
// chain reads 3, 9, 7: the entry's first info leads, followed by the newest.
void TLEDic::AddInfoForLE(std::string_view AInfoStr, int32_t ALEType, int32_t APos, int32_t ALEId) {
  CheckRow(APos);
  const int32_t r = RowCount();
  const uint32_t info = SetLemsStr(AInfoStr, ALEType);
  const int32_t link = LEInfoNext[static_cast<size_t>(APos)];
  LEInfoNext[static_cast<size_t>(APos)] = r + 1;
  LEInfoPos.push_back(info);
  LEInfoNext.push_back(link);
  LEType.push_back(ALEType);
  LENextByHash.push_back(-1);
  LEId.push_back(ALEId);
  LELen.push_back(-1);
  LEArrStart.push_back(0);
  // The cached answer of this entry is stale now.
  if (LEInfoLastIndex == APos) LEInfoLastIndex = -1;
}

// The results go into the two lists, cleared first; the return value is 0 in every case. A
// negative index leaves them empty, while one past the last row raises ListError.
int32_t TLEDic::GetLEInfo(int32_t ALEIndex, core::TIntegerList& ALETypes,
                          core::TStringList& ALEInfos) const {
  ALETypes.Clear();
  ALEInfos.Clear();
  if (ALEIndex < 0) return 0;
  CheckRow(ALEIndex);
  // An info chain only points forward, so it ends within the row count.
  for (int32_t k = ALEIndex; k != -1; k = LEInfoNext[static_cast<size_t>(k)] - 1) {
    int32_t type = 0;
    std::string s = GetLemsStr(LEInfoPos[static_cast<size_t>(k)], type);
    ALETypes.AddDbl(type, k);
    ALEInfos.Add(std::move(s));
  }
  return 0;
}

// Remembers the infos of one entry, so asking for its count, strings and types in turn walks the
// chain once. The walk fills local lists first, so an error there leaves the previous answer
// intact.
void TLEDic::FillInfoCache(int32_t Index) {
  if (Index == LEInfoLastIndex) return;
  core::TIntegerList types;
  core::TStringList infos;
  GetLEInfo(Index, types, infos);
  LEInfoLastIL.clear();
  LEInfoLastSL.clear();
  for (int32_t i = 0; i < types.Count(); ++i) {
    LEInfoLastIL.push_back(types.Get(i));
    LEInfoLastSL.push_back(infos.Strings(i));
  }
  LEInfoLastIndex = Index;
}

int32_t TLEDic::GetLEInfoCount(int32_t Index) {
  FillInfoCache(Index);
  return static_cast<int32_t>(LEInfoLastIL.size());
}

std::string TLEDic::GetLEInfoStr(int32_t LEIndex, int32_t Ind) {
  FillInfoCache(LEIndex);
  if (Ind < 0 || Ind >= static_cast<int32_t>(LEInfoLastSL.size())) IndexError(Ind);
  return LEInfoLastSL[static_cast<size_t>(Ind)];
}

int32_t TLEDic::GetLEInfoType(int32_t LEIndex, int32_t Ind) {
  FillInfoCache(LEIndex);
  if (Ind < 0 || Ind >= static_cast<int32_t>(LEInfoLastIL.size())) IndexError(Ind);
  return LEInfoLastIL[static_cast<size_t>(Ind)];
}

std::string TLEDic::GetLEInfoStrPart(int32_t LEIndex, int32_t Ind, int32_t Part) {
  return GetParameterFromDOgString(GetLEInfoStr(LEIndex, Ind), Part);
}

// Fields are separated by @ and numbered from 1: in a@b@c, field 2 is b and field 4 is empty. A
// missing field therefore looks the same as an empty one.
std::string TLEDic::GetParameterFromDOgString(std::string_view Str, int32_t Num) {
  if (Num <= 0) return std::string();
  size_t start = 0;
  for (int32_t field = 1;; ++field) {
    const size_t at = Str.find('@', start);
    if (field == Num)
      return std::string(
          Str.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return std::string();
    start = at + 1;
  }
}

// Walks the chain afresh instead of using the cached answer, which lets it stay const.
bool TLEDic::LEHaveType(int32_t LEIndex, int32_t TypeID) const {
  core::TIntegerList types;
  core::TStringList infos;
  GetLEInfo(LEIndex, types, infos);
  for (int32_t i = 0; i < types.Count(); ++i)
    if (types.Get(i) == TypeID) return true;
  return false;
}

int32_t TLEDic::GetLEType(int32_t Row) const {
  CheckRow(Row);
  return LEType[static_cast<size_t>(Row)];
}

int32_t TLEDic::GetLELen(int32_t Row) const {
  CheckRow(Row);
  return LELen[static_cast<size_t>(Row)];
}

int32_t TLEDic::GetLEId(int32_t Row) const {
  CheckRow(Row);
  return LEId[static_cast<size_t>(Row)];
}

// Returns a copy of the entry's lemma ids in order. Info-only rows, with length -1, and empty
// entries give an empty vector.
std::vector<int32_t> TLEDic::GetEntryLemIds(int32_t Row) const {
  CheckRow(Row);
  const int32_t len = LELen[static_cast<size_t>(Row)];
  std::vector<int32_t> out;
  if (len <= 0) return out;
  if (!ListMode()) {
    const int32_t s = LEArrStart[static_cast<size_t>(Row)];
    return std::vector<int32_t>(LEArray.begin() + s, LEArray.begin() + s + len);
  }
  const int32_t s = LEArrStart[static_cast<size_t>(Row)];
  return std::vector<int32_t>(LILemId.begin() + s, LILemId.begin() + s + len);
}

std::vector<std::string> TLEDic::GetEntryPsevdo(int32_t Row) const {
  CheckRow(Row);
  const int32_t len = LELen[static_cast<size_t>(Row)];
  // The length is raised to 0 first, since -1 converted to size_t would ask for an enormous
  // vector.
  std::vector<std::string> out(static_cast<size_t>(std::max(len, 0)));
  if (len <= 0) return out;
  if (!ListMode()) {
    const int32_t s = LEArrStart[static_cast<size_t>(Row)];
    for (int32_t i = 0; i < len; ++i) {
      const int32_t p = LEArrayPsevdo[static_cast<size_t>(s + i)];
      if (p > 0) out[static_cast<size_t>(i)] = LIPsevdo[static_cast<size_t>(p - 1)];
    }
    return out;
  }
  const int32_t s = LEArrStart[static_cast<size_t>(Row)];
  for (int32_t i = 0; i < len; ++i)
    out[static_cast<size_t>(i)] = LIPsevdo[static_cast<size_t>(s + i)];
  return out;
}

// The pointer refers to the vector inside TermTree, so it must not be used after that element is
// erased; nullptr means the name has none.
const std::vector<int32_t>* TLEDic::TermTreeOf(std::string_view TermPsevdo) const {
  const auto it = TermTree.find(std::string(TermPsevdo));
  return it == TermTree.end() ? nullptr : &it->second;
}

}  // namespace dictionaries
