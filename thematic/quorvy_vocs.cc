/*
 * Loads a thematic vocabulary folder into three in-memory indexes plus its GEO lists, and passes
 * look-ups and edits on to the one that holds the data. An existing folder of type 0 gets all
 * three indexes or raises; other types and absent folders get none, so the forwarding methods test
 * for the index first and otherwise give a not-found answer. Concept edits stay in memory until
 * SaveVocs takes the lists out of the concept index and replaces the files. TQuorvyVocsArr builds
 * one vocabulary per distinct folder and type in its constructor, owns them, and hands out plain
 * pointers that last as long as it does.
 */
#include "thematic/quorvy_vocs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/enciphered_list.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "thematic/concept_index.h"
#include "thematic/geo_lists.h"
#include "thematic/le_index.h"
#include "thematic/rubric_index.h"

namespace thematic {

const char kVocsLoadError1[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE8 \xF1\xEB\xEE\xE2\xE0\xF0\xE5\xE9 1!";
const char kVocsLoadError2[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE8 \xF1\xEB\xEE\xE2\xE0\xF0\xE5\xE9 2!";
// A prefix only: LoadVocList appends CR LF and the quoted file name.
const char kVocsFileNotFound[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE8 \xF1\xEB\xEE\xE2\xE0\xF0\xE5\xE9! "
    "\xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED \xF4\xE0\xE9\xEB \xE8\xED\xE4\xE5\xEA\xF1\xEE\xE2: ";

core::TStringList LoadVocList(const std::string& FileName) {
  // A directory of that name is refused as well, since only a regular file passes this test.
  if (!std::filesystem::is_regular_file(FileName))
    throw core::Exception(std::string(kVocsFileNotFound) + "\r\n\"" + FileName + "\"");
  core::TStringList list;
  list.LoadFromFile(FileName);
  return list;
}

TQuorvyVocs::TQuorvyVocs(const std::string& Dir, int32_t VocsType, const std::string& PassPhrase)
    : VocsType_(VocsType), VocsDir_(Dir) {
  // An absent folder is no error: the object is built with no index and no GEO lists, and its
  // look-ups answer from their null tests.
  if (!std::filesystem::is_directory(Dir)) return;
  if (VocsType == 0) LoadIndexes(Dir, PassPhrase);
  // Every type of vocabulary has its GEO lists; each file is optional.
  Geo_ = std::make_unique<TGeoLists>(Dir + "/GEO");
}

void TQuorvyVocs::LoadIndexes(const std::string& Dir, const std::string& PassPhrase) {
  core::TEncipheredListLoader enciphered(!PassPhrase.empty(), PassPhrase);
  // The concepts list goes first: it decides whether the rest is enciphered.
  auto load = [&](const char* name) {
    const std::string path = Dir + "/" + name;
    // Enciphered() is asked on each call, not once up front, because reading the concepts list can
    // change the answer for the lists after it.
    return enciphered.Enciphered() ? enciphered.LoadList(path) : LoadVocList(path);
  };
  auto path = [&](const char* name) { return Dir + "/" + name; };
  auto optional = [&](const char* name) {
    // Only absence is tolerated, giving an empty list; a file that exists but cannot be loaded
    // still fails the whole vocabulary.
    return std::filesystem::exists(path(name)) ? load(name) : core::TStringList();
  };
  try {
    // Read here although it is first used for the concept index further down; moving it there
    // would load the text-entry lists before the choice between enciphered and plain is made.
    core::TStringList concepts = load("Concepts.lst");
    {
      // These lists die at the end of the block, before the next group is read, which keeps the
      // peak memory down. The index must therefore hold no reference to them once it is built.
      core::TStringList words = optional("TEWords.lst");
      core::TStringList entries = load("TextEntr.lst");
      core::TStringList dets = load("TEDets.lst");
      core::TStringList e_words = optional("E_TEWords.lst");
      core::TStringList e_entries = load("E_TextEntr.lst");
      core::TStringList e_dets = load("E_TEDets.lst");
      TEIndex_ = std::make_unique<TLEIndex>(entries, dets, words, e_entries, e_dets, e_words);
    }
    {
      core::TStringList rel = load("RelRel.lst");
      core::TStringList names = load("ConcStrs.lst");
      core::TStringList e_names = load("E_ConcStrs.lst");
      core::TStringList doms = load("ConcDoms.lst");
      // The argument order differs from the loading order: the relations list, read first in this
      // block, is passed last.
      ConceptIndex_ = std::make_unique<TConceptIndex>(concepts, names, e_names, doms, rel);
    }
    // A name's place here is its argument number below, so "RubrIds.lst", the twelfth, arrives as
    // r[11]. Adding or moving a name means changing the constructor call too.
    const char* rubric_files[] = {
        "ConjInds.lst",  "ConjDets.lst", "CRubInds.lst", "CRubDets.lst",   "RCjInds.lst",
        "RCjDets.lst",   "RNamInds.lst", "RNamDets.lst", "E_RNamDets.lst", "RMarkInds.lst",
        "RMarkDets.lst", "RubrIds.lst",  "RubHosts.lst"};
    std::vector<core::TStringList> r;
    for (const char* f : rubric_files) r.push_back(load(f));
    RubricIndex_ = std::make_unique<vocs_index::TRubricIndex>(
        r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12]);
  } catch (const std::exception&) {
    // A missing file, a failed read and lists that do not fit each other all end in this one
    // message, so the file name LoadVocList reports is not passed on. As the exception leaves the
    // constructor, the indexes built so far are freed.
    throw core::Exception(kVocsLoadError2);
  }
}

TQuorvyVocs::~TQuorvyVocs() = default;

bool TQuorvyVocs::FindTextEntries(const std::vector<core::TStringListN*>& TESLs,
                                  core::TIntegerList& TEIds, core::TIntegerList& TEWCnts,
                                  core::TStringList& TEStrs, core::TStringList& TEConcInfo,
                                  char Lang) {
  // Answers() looks at ConceptIndex_ alone, yet it covers TEIndex_ and RubricIndex_ too, because
  // LoadIndexes builds all three or raises. On this early return the output lists keep what the
  // caller had in them.
  if (!Answers()) return false;
  // The match is case-sensitive: 'R' gives 1, 'E' gives 2, and any other letter, 'r' included,
  // gives 3.
  uint8_t lang = Lang == 'R' ? 1 : Lang == 'E' ? 2 : 3;
  return TEIndex_->FindTextEntries(TESLs, TEIds, TEWCnts, TEStrs, TEConcInfo, lang);
}

bool TQuorvyVocs::GetConceptInfo(int32_t Id, std::string& Name, std::string& EngName,
                                 int32_t& Domain, std::string& RelStr) {
  if (!Answers()) return false;
  // RelStr and Domain change places between this signature and that of the index.
  return ConceptIndex_->GetConceptInfo(Id, Name, EngName, RelStr, Domain);
}

void TQuorvyVocs::GetConceptName(std::string& Name, int32_t Id, bool Russian) {
  // Cleared before the test, so an unknown id yields an empty name and not the one left from an
  // earlier call.
  Name.clear();
  int32_t pos = 0;
  if (!Answers() || !ConceptIndex_->FindPos(Id, pos)) return;
  Name = Russian ? ConceptIndex_->NameAt(pos) : ConceptIndex_->EngNameAt(pos);
}

int32_t TQuorvyVocs::GetConceptDomain(int32_t Id) {
  return Answers() ? ConceptIndex_->GetDomain(Id) : -1;
}

void TQuorvyVocs::GetConceptRelStr(std::string& RelStr, int32_t Id) {
  RelStr.clear();
  int32_t pos = 0;
  if (Answers() && ConceptIndex_->FindPos(Id, pos)) RelStr = ConceptIndex_->RelStrAt(pos);
}

bool TQuorvyVocs::GetConceptRubrics(int32_t RubricatorId, int32_t ConceptId,
                                    core::TIntegerList& List) {
  // Without indexes the result is false and List is not touched, so a caller that reuses a list
  // must look at the result.
  return Answers() && RubricIndex_->GetConceptRubrics(RubricatorId, ConceptId, List);
}

bool TQuorvyVocs::GetRubricConjConcepts(int32_t RubricatorId, int32_t RubricId,
                                        core::TIntegerList& List) {
  return Answers() && RubricIndex_->GetRubricConjConcepts(RubricatorId, RubricId, List);
}

bool TQuorvyVocs::GetRubricConjIds(int32_t RubricatorId, int32_t RubricId,
                                   core::TIntegerList& List) {
  return Answers() && RubricIndex_->GetRubricConjIds(RubricatorId, RubricId, List);
}

bool TQuorvyVocs::GetRubricMarks(int32_t RubricatorId, int32_t RubricId, core::TStringList& Items) {
  return Answers() && RubricIndex_->GetRubricMarks(RubricatorId, RubricId, Items);
}

void TQuorvyVocs::GetRubricName(std::string& Name, int32_t RubricatorId, int32_t RubricId,
                                bool Russian) {
  Name = Answers() ? RubricIndex_->GetRubricName(RubricatorId, RubricId, Russian) : std::string();
}

void TQuorvyVocs::AddUpperRubrics(int32_t RubricatorId, core::TIntegerList& RubricIds,
                                  core::TIntegerList& Ranks) {
  if (Answers()) RubricIndex_->AddUpperRubrics(RubricatorId, RubricIds, Ranks);
}

bool TQuorvyVocs::GetConceptTreeDown(int32_t Id, std::string& Text) {
  return Answers() && ConceptIndex_->GetTreeDown(Id, Text);
}

int32_t TQuorvyVocs::GetConceptIdByName(std::string_view Name) {
  // Testing the pointer is enough here: the indexes are only ever built for type 0, so a non-null
  // one already implies the right type.
  return ConceptIndex_ ? ConceptIndex_->GetIdByName(Name) : -1;
}

int32_t TQuorvyVocs::FindRubricByName(std::string_view Text, int32_t& RubricatorId) {
  // Set first so that the caller gets a defined rubricator id even when there is no index to
  // search.
  RubricatorId = -1;
  return RubricIndex_ ? RubricIndex_->FindRubricByName(Text, RubricatorId) : -1;
}

int32_t TQuorvyVocs::FindRubricByCode(std::string_view Text, int32_t& RubricatorId) {
  RubricatorId = -1;
  return RubricIndex_ ? RubricIndex_->FindRubricByCode(Text, RubricatorId) : -1;
}

int32_t TQuorvyVocs::GetWordId(std::string_view Word) {
  return TEIndex_ ? TEIndex_->GetWordId(Word) : -1;
}

bool TQuorvyVocs::GetTextEntryInfo(int32_t, std::string&, std::string&, std::string&, int32_t&) {
  return false;  // the dictionary keeps no entry records
}

int32_t TQuorvyVocs::AddConcept(int32_t Id, const std::string& Name, const std::string& EngName,
                                const std::string& RelStr, int32_t Domain) {
  return ConceptIndex_ ? ConceptIndex_->AddConcept(Id, Name, EngName, RelStr, Domain) : -1;
}

int32_t TQuorvyVocs::AddRel(int32_t Id, const std::string& RelStr) {
  return ConceptIndex_ ? ConceptIndex_->AddRel(Id, RelStr) : -1;
}

int32_t TQuorvyVocs::AddTextEntry(int32_t Id, int32_t Freq, const std::string& Text,
                                  const std::string& ConcIds, bool Ambig) {
  return TEIndex_ ? TEIndex_->AddTextEntry(Id, Freq, Text, ConcIds, Ambig) : 0;
}

bool TQuorvyVocs::SaveVocs() {
  if (!ConceptIndex_) return false;
  core::TStringList lists[5];
  // The lists come back in the order the index constructor takes them, relations last, while
  // lists[] follows names[]. That is why slot 1, "RelRel.lst", is the last argument; a wrong slot
  // would write a list under another's name.
  ConceptIndex_->GetLists(lists[0], lists[2], lists[3], lists[4], lists[1]);
  const char* names[5] = {"Concepts.lst", "RelRel.lst", "ConcStrs.lst", "E_ConcStrs.lst",
                          "ConcDoms.lst"};
  // All five are written before any is renamed, so a failure part way
  // leaves every old list whole.
  std::vector<std::unique_ptr<core::TAtomicFile>> files;
  for (int i = 0; i < 5; ++i) {
    auto f = std::make_unique<core::TAtomicFile>(VocsDir_ + "/" + names[i]);
    std::string text;
    for (int k = 0; k < lists[i].Count(); ++k) {
      text += lists[i][k];
      // Each item ends with a line feed, the last one included: items "a" and "b" become "a\nb\n",
      // and an empty list becomes an empty file.
      text += '\n';
    }
    // The file object is kept in the vector uncommitted. If a later list raises, the vector is
    // destroyed and no Commit has run.
    f->Write(text);
    files.push_back(std::move(f));
  }
  for (auto& f : files) f->Commit();
  return true;
}

// ---- GEO lists.

bool TQuorvyVocs::GeoListsLoaded() const { return Geo_ && Geo_->GeoListsLoaded(); }

// The GEO calls depend on Geo_ alone and not on Answers(), so they also work for types 1 and 2
// when the folder exists.
void TQuorvyVocs::ApplyMinusBeg(core::TPLMFile& Plm) {
  if (Geo_) Geo_->ApplyMinusBeg(Plm);
}

bool TQuorvyVocs::IsMinusBeg(std::string_view Word, bool& NeedsDot) {
  // NeedsDot is left unset when there are no GEO lists, so it has a meaning only after a true
  // result.
  return Geo_ && Geo_->IsMinusBeg(Word, NeedsDot);
}

int32_t TQuorvyVocs::MatchMinusNotUseTE(int32_t Parent, int32_t Pos,
                                        const core::TPLMFile& Plm) const {
  return Geo_ ? Geo_->MatchMinusNotUseTE(Parent, Pos, Plm) : -1;
}

bool TQuorvyVocs::HasMinusNotUseTEBefore(int32_t Pos, int32_t MaxWords,
                                         const core::TPLMFile& Plm) const {
  return Geo_ && Geo_->HasMinusNotUseTEBefore(Pos, MaxWords, Plm);
}

int32_t TQuorvyVocs::FindReplTE(const core::TStringList& Words, std::vector<int32_t>& Nums,
                                std::vector<int32_t>& Flags, core::TStringList& Found,
                                core::TStringList& Texts) {
  return Geo_ ? Geo_->FindReplTE(Words, Nums, Flags, Found, Texts) : 0;
}

bool TQuorvyVocs::IsReplVerb(std::string_view Word) const { return Geo_ && Geo_->IsReplVerb(Word); }
bool TQuorvyVocs::IsReplNoun(std::string_view Word) const { return Geo_ && Geo_->IsReplNoun(Word); }
bool TQuorvyVocs::IsReplPlusWord(std::string_view Word) const {
  return Geo_ && Geo_->IsReplPlusWord(Word);
}

// ---- TQuorvyVocsArr.

std::string NormalizeVocsDir(std::string_view Dir) {
  std::string d(Dir);
  // Removes one slash at most: "/v/" becomes "/v", "/v//" becomes "/v/", and "/" stays as it is.
  // The size test also keeps back() off an empty string.
  if (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

TQuorvyVocsArr::TQuorvyVocsArr(const core::TStringList& Dirs, const core::TIntegerList& Types,
                               const core::TStringList* PassPhrases) {
  // Surplus entries in Types are accepted and ignored.
  if (Dirs.Count() == 0 || Types.Count() < Dirs.Count()) throw core::Exception(kVocsLoadError1);
  // Slot i belongs to line i, and the slot of a repeated line stays null. Slot 0 is always filled,
  // since the first line has nothing to repeat.
  Vocs.resize(Dirs.Count());
  for (int i = 0; i < Dirs.Count(); ++i) {
    const std::string key = NormalizeVocsDir(Dirs[i]);
    if (FindVocs(key, Types.Get(i)) != nullptr) continue;
    // A phrase list shorter than Dirs is allowed; the lines beyond its end get an empty phrase and
    // are read as plain lists.
    const std::string phrase =
        PassPhrases != nullptr && i < PassPhrases->Count() ? (*PassPhrases)[i] : std::string();
    Vocs[i] = std::make_unique<TQuorvyVocs>(Dirs[i], Types.Get(i), phrase);
    // upper_bound places the new entry after equal folders, which keeps DirList sorted for the
    // binary search in FindVocs and leaves equal folders in line order.
    auto at = std::upper_bound(DirList.begin(), DirList.end(), key,
                               [](const std::string& k, const auto& e) { return k < e.first; });
    // Must follow the filling of Vocs[i]: FindVocs dereferences the slot of every entry it meets,
    // and the next turn of this loop already calls it.
    DirList.insert(at, {key, i});
    ++Count_;
  }
}

TQuorvyVocsArr::~TQuorvyVocsArr() = default;

TQuorvyVocs* TQuorvyVocsArr::FindVocs(std::string_view Dir, int32_t VocsType) const {
  const std::string key = NormalizeVocsDir(Dir);
  // Lands on the first entry of the folder; the loop then walks the run of equal folders until the
  // type matches.
  auto it = std::lower_bound(DirList.begin(), DirList.end(), key,
                             [](const auto& e, const std::string& k) { return e.first < k; });
  for (; it != DirList.end() && it->first == key; ++it)
    if (Vocs[it->second]->VocsType() == VocsType) return Vocs[it->second].get();
  return nullptr;
}

TQuorvyVocs* TQuorvyVocsArr::GetVocs(std::string_view Dir, int32_t VocsType) const {
  if (Count_ == 0) return nullptr;
  if (TQuorvyVocs* v = FindVocs(Dir, VocsType)) return v;
  // The fallback may differ from the request in both folder and type. Code that must not touch
  // another vocabulary has to call FindVocs and handle null.
  return Vocs[0] ? Vocs[0].get() : nullptr;
}

}  // namespace thematic
