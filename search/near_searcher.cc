/*
 * Opens the files of one index folder and answers lookups over them: documents and features by id,
 * stored fields, per-document values, and readers that walk postings or a document's features. The
 * constructor opens and checks everything. After that a lookup goes through the page indexes
 * FDocIndex and FFeatIndex, which give a position and length for each zone, and the data is then
 * read from streams the searcher owns. The page indexes and those streams are shared state: a find
 * replaces the previous find's result, and a read moves the stream. Many readers are handed raw
 * stream pointers, so they must not outlive the searcher.
 */
#include "search/near_searcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "index/descr_file.h"
#include "index/doc_data_fields.h"
#include "index/doc_ids_len_format.h"
#include "index/doc_index.h"
#include "index/doc_reader.h"
#include "index/dop_ind_format.h"
#include "index/dop_ind_reader.h"
#include "index/feat_id.h"
#include "index/feat_index.h"
#include "index/feat_reader.h"
#include "index/index_dir.h"
#include "index/page_dir_format.h"
#include "index/posting_heads.h"
#include "index/text/web_text.h"
#include "search/doc_feats.h"
#include "search/doc_ids_and_len.h"
#include "search/feat_docs.h"
#include "search/list_docs_reader.h"
#include "search/set_order_rank.h"

namespace search {

namespace {

constexpr int32_t kFullFeatReaderBuffer = 8 * 1024 * 1024;
// The largest date-time the runtime represents (31 December 9999).
constexpr double kMaxDateTime = 2958465.99999999;

// With load_memory the file is copied whole into memory. Otherwise it stays open, and other
// processes are denied writing to it for as long as the stream lives.
std::unique_ptr<core::TStream> OpenData(const std::string& fn, bool load_memory) {
  if (load_memory) {
    auto m = std::make_unique<core::TMemoryStream>();
    m->LoadFromFile(fn);
    return m;
  }
  return std::make_unique<core::TFileStream>(fn, core::fmOpenRead | core::fmShareDenyWrite);
}

// The file's modification time as a local date-time.
core::TDateTime FileDate(const std::string& fn) {
  struct stat st;
  // A file that cannot be examined gives date 0 rather than an error.
  if (::stat(fn.c_str(), &st) != 0) return 0;
  struct tm local;
  const time_t t = st.st_mtime;
  localtime_r(&t, &local);
  // Adding the zone's offset from UTC, for example 10800 seconds at UTC+3, shifts the instant to
  // local wall-clock time.
  return core::UnixToDateTime(static_cast<double>(t + local.tm_gmtoff));
}

// Reads exactly n bytes at pos; false when they are not all there.
bool ReadAt(core::TStream& s, int64_t pos, char* buf, int32_t n) {
  if (pos < 0 || s.Seek(pos, core::TSeekOrigin::soBeginning) != pos) return false;
  return s.Read(buf, n) == n;
}

std::string NoDateText() { return core::Cp("[нет данных о дате]"); }

// A page reader of "idx_feats.dat" or "idx_docs.dat": through its ".spg"
// directory when that is trusted and sound; otherwise by a scan of the
// pages, after which the directory is written anew (by one rename, so a
// reader never meets it half-written). A damaged directory - cut short by a
// writer killed mid-write, or not matching its index file - is rebuilt so
// rather than failing every later start.
template <typename Index>
std::unique_ptr<Index> OpenPageIndex(const std::string& index_file, bool trust_spg,
                                     bool load_memory) {
  const std::string spg = core::ChangeFileExt(index_file, idx::kSpgExtension);
  if (trust_spg && core::FileExists(spg)) {
    // Only CorruptionError leads to the rebuild below; any other exception from reading the
    // directory goes to the caller.
    try {
      return std::make_unique<Index>(spg, index_file, load_memory);
    } catch (const core::CorruptionError&) {
    }
  }
  auto index = std::make_unique<Index>(index_file, load_memory);
  try {
    index->SaveToFile(spg);
  } catch (const std::exception&) {
    // A directory that cannot be written is rebuilt at the next start.
  }
  return index;
}

// The "not found" answer: callers recognise it by FeatId and NewFeatId both being -1, and vfz is
// overwritten so that no earlier position or count stays in it.
idx::TFeatInfo AbsentFeat(idx::TFeatPLF& vfz) {
  vfz = idx::TFeatPLF{.DocFirstPos = -1, .Len = 0, .DocCount = 0};
  return idx::TFeatInfo{.FeatType = 0, .NewFeatId = -1, .FeatId = -1};
}

}  // namespace

TNearSearcher::TNearSearcher(const std::string& idx_dir, const std::string& use_fn,
                             bool load_memory)
    : idx::TDescrFile(idx_dir) {
  try {
    // The marker is taken before any data file is opened, so the folder already counts as in use
    // while OpenFiles runs. An empty use_fn means no marker at all.
    if (!use_fn.empty()) {
      FUseFN = core::JoinPath(idx_dir, use_fn);
      // fmCreate takes the exclusive lock that tells the folder cleanup
      // this folder is in use.
      UseFS = std::make_unique<core::TFileStream>(FUseFN, core::fmCreate);
    }
    FIndexDir = idx_dir;
    FPairAlpha = 1.0;
    AIdxFeatsFile = core::JoinPath(idx_dir, idx::DocFeatFile2Name);
    AIdxDocsSent = core::JoinPath(idx_dir, idx::DocSentFile2Name);
    AIdxDocs = core::JoinPath(idx_dir, idx::DocFile1NameDatSrt);
    AIdxFeats = core::JoinPath(idx_dir, idx::FeatIdSrtFile1Name);
    AIdxDocIdAndLen = core::JoinPath(idx_dir, idx::DocIdAndLenNameStr);
    AIdxDocStr = core::JoinPath(idx_dir, "idx_docs_str.dat");
    OpenFiles(load_memory);
  } catch (...) {
    // The destructor does not run for a half-built object: release in the
    // same order it would and drop the marker, so nothing stays held.
    ReleaseFiles();
    throw;
  }
}

// Called by both the destructor and the constructor's failure path, so it must cope with members
// that were never set. The data files are closed first and the marker goes last, so the folder
// stays marked as in use while anything in it is still open.
void TNearSearcher::ReleaseFiles() {
  FeatTypeFiles.clear();
  DeletedDocFeats.clear();
  FFeatIndex.reset();
  FDocIndex.reset();
  AIdxDocFeatsFS.reset();
  PostingHeads.reset();
  AIdxDocsSentFS.reset();
  OwnDocStrFS.reset();
  // This pointer owns nothing; it aliases either OwnDocStrFS or AIdxDocsSentFS, both just closed,
  // and is cleared so that it does not dangle.
  AIdxDocStrFS = nullptr;
  AIdxDocIdAndLenFS.reset();
  // The stream is closed before its file is deleted, because it holds the exclusive lock. If
  // creating the marker failed, UseFS is null and a file already there under that name is left
  // alone.
  if (UseFS) {
    UseFS.reset();
    idx::DeleteFileN(FUseFN, 10);
  }
}

void TNearSearcher::OpenFiles(bool load_memory) {
  IndexDateTime = FileDate(AIdxFeatsFile);
  AIdxDocFeatsFS = OpenData(AIdxFeatsFile, load_memory);
  PostingHeads = idx::TPostingHeads::Open(FIndexDir);
  AIdxDocsSentFS = OpenData(AIdxDocsSent, load_memory);
  AIdxDocIdAndLenFS = OpenData(AIdxDocIdAndLen, load_memory);
  if (core::FileExists(AIdxDocStr)) OwnDocStrFS = OpenData(AIdxDocStr, load_memory);
  // Stored document fields come from the separate string file when the folder has one, and
  // otherwise from the sentence data file.
  AIdxDocStrFS = OwnDocStrFS ? OwnDocStrFS.get() : AIdxDocsSentFS.get();

  for (size_t k = 0; k < FeatTypes.size(); ++k) {
    const std::string fn = core::JoinPath(FIndexDir, idx::DopIndFileName(FeatTypes[k]));
    if (!FeatTypeDopInd[k].empty() && core::FileExists(fn)) {
      FeatTypeFiles.push_back(OpenData(fn, load_memory));
    } else {
      // A null entry keeps FeatTypeFiles parallel to FeatTypes and FeatTypeDopInd, since ValueFile
      // uses one index for all three.
      FeatTypeFiles.push_back(nullptr);
    }
  }

  // The comparison is strict: a folder whose version equals the constant still has its page
  // directories rebuilt by a scan.
  const bool trust_spg = Version() > kSpgTrustedAfterVersion;
  FFeatIndex = OpenPageIndex<idx::TFeatIndex>(AIdxFeats, trust_spg, load_memory);
  FDocIndex = OpenPageIndex<idx::TDocIndex>(AIdxDocs, trust_spg, load_memory);

  // Must come after both page indexes are open, because their counts are what the other files are
  // checked against.
  CheckCounts();
  // A maximum id of 0 is taken as not stated and is replaced by the one the document index
  // reports.
  if (MaxDocId() == 0) SetMaxDocId(FDocIndex->GetMaxDocId());
  FDocCountInColl = static_cast<int32_t>(FDocIndex->Count());
  // One list per zone, indexed by zone number in GetFeatDocCount.
  DeletedDocFeats.resize(static_cast<size_t>(Zones.Count()));
  ReOpenMinus(nullptr, 0, 0);
  CurrDocDataFields = std::make_unique<idx::TDocDataFields>(Zones.Count(), DocTextInStrDat,
                                                            FileNameInStrDat, &DocDataFieldInfo);
}

// The files of a folder are written together and describe each other: a
// count that disagrees means a file was cut, emptied or damaged, and a search
// over it would answer wrongly without a word.
void TNearSearcher::CheckCounts() {
  const std::string descr = core::JoinPath(FIndexDir, idx::kIdxDescrFileName);
  auto damaged = [](const std::string& file, const std::string& what) {
    throw core::CorruptionError("Damaged index file \"" + file + "\": " + what);
  };
  // Pairs each count stated in the description file with the number of records the matching page
  // index really holds.
  struct Stated {
    const char* key;
    int64_t held;
    const char* file;
  } stated[] = {{"DOC_COUNT", FDocIndex->Count(), idx::DocFile1NameDatSrt},
                {"FEAT_COUNT", FFeatIndex->Count(), idx::FeatIdSrtFile1Name}};
  for (const Stated& st : stated) {
    const int i = DescrSL.IndexOfName(st.key);
    // A description without this key is accepted; only a count that is stated and wrong, or is not
    // a number, is an error.
    if (i < 0) continue;
    int64_t n = 0;
    if (!core::TryStrToInt64(core::Trim(DescrSL.ValueFromIndex(i)), &n) || n != st.held)
      damaged(descr, std::string(st.key) + "=" + DescrSL.ValueFromIndex(i) + " but \"" + st.file +
                         "\" holds " + std::to_string(st.held));
  }
  // The id-and-length file: its header against the document index, and room
  // for that many entries (each at least a byte per value).
  AIdxDocIdAndLenFS->Seek(0, core::TSeekOrigin::soBeginning);
  idx::TDocIdsLenHeader h;
  const int64_t size = AIdxDocIdAndLenFS->Size();
  if (!idx::ReadDocIdsLenHeader(*AIdxDocIdAndLenFS, &h))
    damaged(AIdxDocIdAndLen, "no header (" + std::to_string(size) + " bytes)");
  if (h.DocCount != FDocIndex->Count() || h.ZoneCount != FDocIndex->ZoneCount())
    damaged(AIdxDocIdAndLen, std::to_string(h.DocCount) + " documents in " +
                                 std::to_string(h.ZoneCount) + " zones, but \"" +
                                 idx::DocFile1NameDatSrt + "\" holds " +
                                 std::to_string(FDocIndex->Count()) + " in " +
                                 std::to_string(FDocIndex->ZoneCount()));
  // With 1000 documents in 2 zones the file needs its header plus 1000 * (1 + 2) = 3000 bytes. The
  // product is computed in 64 bits so that a large document count cannot overflow it.
  if (size < idx::kDocIdsLenHeaderSize + int64_t{h.DocCount} * (1 + h.ZoneCount))
    damaged(AIdxDocIdAndLen, std::to_string(size) + " bytes cannot hold " +
                                 std::to_string(h.DocCount) + " documents");
}

TNearSearcher::~TNearSearcher() {
  // Files and marker are released before CheckAndDeleteIndexDir looks at the folder, so this
  // object's own handles and marker cannot stand in its way.
  ReleaseFiles();
  CurrDocDataFields.reset();
  idx::CheckAndDeleteIndexDir(FIndexDir);
}

// Each call makes a separate reader over the shared DeletedDocs list, because the reader it is
// passed to takes ownership of it.
std::unique_ptr<TListDocsReader> TNearSearcher::MinusReader() {
  return std::make_unique<TListDocsReader>(&DeletedDocs, false);
}

// ---- Documents ----

bool TNearSearcher::FindDocById(idx::TDocId doc_id, idx::TDoc2& d2) {
  int32_t i = 0;
  // A deleted document is reported just like an unknown one. The deleted list is asked first, so
  // the page index is not searched for such an id.
  if (DeletedDocs.Find(doc_id, &i) || !FDocIndex->FindDocInfo(doc_id, d2)) {
    d2.DocId = -1;
    return false;
  }
  return true;
}

bool TNearSearcher::FindDocById(idx::TDocId doc_id, int32_t zone_ind, idx::TDoc2& d2,
                                idx::TDocPLF& dz) {
  int32_t i = 0;
  // Unlike the overload above, a failure here leaves d2 and dz untouched.
  if (DeletedDocs.Find(doc_id, &i)) return false;
  if (!FDocIndex->FindDoc(doc_id)) return false;
  d2 = FDocIndex->CurrentDoc();
  // A zone out of range still returns true, with dz left as the caller passed it. PLFs() belongs
  // to the document FindDoc has just reached, so it must be read before another find.
  if (zone_ind >= 0 && zone_ind < static_cast<int32_t>(FDocIndex->PLFs().size()))
    dz = FDocIndex->PLFs()[static_cast<size_t>(zone_ind)];
  return true;
}

idx::TDoc2 TNearSearcher::DocInfoById(idx::TDocId doc_id) {
  idx::TDoc2 d2;
  // The deleted list is not consulted, so a deleted document that is still in the index is found
  // here, unlike in FindDocById.
  if (!FDocIndex->FindDocInfo(doc_id, d2)) d2.DocId = -1;
  return d2;
}

int32_t TNearSearcher::GetDocLen(idx::TDocId doc_id, int32_t zone_ind) {
  idx::TDoc2 d2;
  idx::TDocPLF dz;
  if (!FindDocById(doc_id, zone_ind, d2, dz)) return 0;
  return dz.DocPosCnt;
}

idx::TDocPLF TNearSearcher::GetDocLPFById(idx::TDocId doc_id, int32_t zone_ind) {
  // FindDoc has to be evaluated first, since PLFs() describes whatever document was found last.
  // Deleted documents are answered too.
  if (FDocIndex->FindDoc(doc_id) && zone_ind >= 0 &&
      zone_ind < static_cast<int32_t>(FDocIndex->PLFs().size()))
    return FDocIndex->PLFs()[static_cast<size_t>(zone_ind)];
  return idx::TDocPLF{.DocSentPos = -1, .Len = 0, .DocSentCount = 0, .DocPosCnt = 0};
}

std::vector<idx::TDocPLF> TNearSearcher::GetDocLPFByIdArray(const core::TDocIdList& ids,
                                                            int32_t zone_ind) {
  // The result has one entry per id in the same order, so out[i] belongs to ids[i]; an id that is
  // not found contributes the entry with DocSentPos -1.
  std::vector<idx::TDocPLF> out;
  out.reserve(static_cast<size_t>(ids.Count()));
  for (int32_t i = 0; i < ids.Count(); ++i) out.push_back(GetDocLPFById(ids[i], zone_ind));
  return out;
}

int32_t TNearSearcher::GetDocCount() const { return static_cast<int32_t>(FDocIndex->Count()); }

int64_t TNearSearcher::GetIndexSize() const {
  // A negative size counts as 0, so one unreadable file does not reduce the total.
  return std::max<int64_t>(0, core::FileSizeOf(AIdxFeatsFile)) +
         std::max<int64_t>(0, core::FileSizeOf(AIdxDocsSent));
}

// ---- Features ----

idx::TFeatInfo TNearSearcher::GetFeat(int32_t feat_kls, int32_t feat_id, int32_t zone_ind,
                                      idx::TFeatPLF& vfz) {
  idx::TFeatInfo fi;
  // Only the low 16 bits of the type are used for the search: 65537 looks up type 1, and -1 looks
  // up type 65535.
  const int32_t type16 = static_cast<uint16_t>(feat_kls);
  if (FFeatIndex->FindFeatInfo(type16, feat_id, fi) && zone_ind >= 0 &&
      zone_ind < static_cast<int32_t>(FFeatIndex->LastFindPLFs().size())) {
    // The per-zone entries are those of the find in the condition above, so no other feature
    // lookup may come between.
    vfz = FFeatIndex->LastFindPLFs()[static_cast<size_t>(zone_ind)];
    return fi;
  }
  return AbsentFeat(vfz);
}

idx::TFeatInfo TNearSearcher::GetFeat(const std::string& feat_str, idx::TFeatPLF& vfz,
                                      int32_t zone_ind) {
  const int64_t key = idx::FeatStr2Int64(feat_str);
  // An id must contain an underscore; text without one raises ConvertError instead of being
  // reported as an absent feature.
  if (feat_str.find('_') == std::string::npos)
    throw core::ConvertError("'" + feat_str + "' is not a valid feature id");
  return GetFeat(idx::FeatInt64GetType(key), idx::FeatInt64GetFeatId(key), zone_ind, vfz);
}

std::string TNearSearcher::GetFeatName(int32_t feat_type, int32_t feat_id) {
  idx::TFeatInfo fi;
  if (!FFeatIndex->FindFeatInfo(static_cast<uint16_t>(feat_type), feat_id, fi))
    return std::string();
  // LastFindName() belongs to the FindFeatInfo call just made. An unknown feature yields an empty
  // string, which a caller cannot tell from an empty name.
  return FFeatIndex->LastFindName();
}

int64_t TNearSearcher::GetFeatPagePosOrFirstNear(int32_t feat_kls, int32_t feat_id) {
  idx::TFeatInfo fi;
  fi.FeatType = feat_kls;
  fi.FeatId = feat_id;
  int64_t pos = 0;
  // When nothing is found the answer is 0, the start of the file, which GetFullFeatReader can use
  // directly as its starting position.
  if (!FFeatIndex->FindFeatPosOrFirstNear(feat_kls, feat_id, fi, pos)) return 0;
  return pos;
}

int32_t TNearSearcher::GetFeatDocCount(int32_t feat_kls, int32_t feat_id, int32_t zone) {
  idx::TFeatPLF vfz;
  const idx::TFeatInfo fi = GetFeat(feat_kls, feat_id, zone, vfz);
  if (fi.FeatId == -1 && fi.NewFeatId == -1) return 0;
  int32_t cnt = vfz.DocCount;
  if (zone >= 0 && zone < static_cast<int32_t>(DeletedDocFeats.size())) {
    // The posting count in the index still includes deleted documents, so the number of them
    // recorded for this feature and zone is subtracted: 120 postings with 7 deleted give 113.
    const core::TInt64List& del = DeletedDocFeats[static_cast<size_t>(zone)];
    int32_t i = 0;
    if (del.Find(idx::Feat2Int64(static_cast<uint16_t>(feat_kls), feat_id), &i))
      cnt -= del.GetObjectAsInt(i);
  }
  return std::max(cnt, 0);
}

// Maps a document frequency to a weight from 1 to 99, rarer features weighing more. In a
// collection of 1000, a frequency of 10 gives 1 - 1 / log10(1400) = 0.682, so 69 after rounding
// up, and a frequency of 1000 gives 5. Taking at least 10 documents keeps the divisor well above
// zero for tiny or empty collections.
int32_t TNearSearcher::GetFeatIDF(int32_t freq) const {
  const long double n = std::max(FDocCountInColl, 10);
  float f = static_cast<float>(freq);
  // Frequencies of 0 and 1 are both raised to 1.4, which also keeps the logarithm defined. In a
  // collection of 1000 they weigh 96.
  if (f < 1.4f) f = 1.4f;
  const long double w =
      std::ceil((1.0L - std::log10(static_cast<long double>(f)) / std::log10(n * 1.4L)) * 100.0L);
  if (w < 1) return 1;
  if (w > 99) return 99;
  return static_cast<int32_t>(w);
}

int32_t TNearSearcher::GetDocFeatFreq(idx::TDocId doc_id, int32_t zone_ind, int32_t feat_type) {
  // A type the index does not list is answered with 0 before any document data is read.
  if (FeatTypeIndex(feat_type) < 0) return 0;
  auto r = GetDocFeatReader(doc_id, zone_ind, false);
  if (!r) return 0;
  int32_t n = 0;
  for (; !r->Eof(); r->Next())
    if (r->CurrFeat().FeatType == feat_type) ++n;
  return n;
}

bool TNearSearcher::GetInformerData(idx::TDocId doc_id, int32_t feat_type_id,
                                    core::TIntegerList& tmp_conc_ids, core::TIntegerList& tmp_rank,
                                    int32_t zone_ind) {
  idx::TDoc2 d2;
  idx::TDocPLF dz;
  // False means the document is unknown or deleted. A document without features of this type
  // returns true and adds nothing.
  if (!FindDocById(doc_id, zone_ind, d2, dz)) return false;
  auto r = GetDocFeatReader(doc_id, dz, false);
  for (; r && !r->Eof(); r->Next()) {
    const TFeatData fd = r->CurrFeat();
    // Stopping here relies on a document's features coming in ascending order of type; a later
    // entry of the wanted type would be missed otherwise.
    if (fd.FeatType > feat_type_id) break;
    if (fd.FeatType == feat_type_id) {
      // The two lists are appended to in step and not cleared, so a caller who wants only this
      // document's data must pass them empty.
      tmp_conc_ids.Add(fd.FeatId);
      tmp_rank.Add(fd.RankTFIDF);
    }
  }
  return true;
}

// ---- Stored fields and values ----

idx::TDocDataFields* TNearSearcher::GetDocDataFields(idx::TDocId doc_id) {
  // One holder serves all documents, and asking again for the same one costs no read. The returned
  // pointer stays the searcher's, and its content is replaced by the next call for a different
  // document.
  if (CurrDocDataFields->DocId() == doc_id && doc_id >= 0) return CurrDocDataFields.get();
  idx::TDoc2 d2;
  if (!FDocIndex->FindDocInfo(doc_id, d2)) return nullptr;
  CurrDocDataFields->LoadFromStream(*AIdxDocStrFS, d2.DocFilePos, doc_id, DocTextInStrDat,
                                    static_cast<int32_t>(d2.FileDataLen));
  return CurrDocDataFields.get();
}

std::unique_ptr<idx::TDocShifts> TNearSearcher::GetDocIdShifts(idx::TDocId doc_id,
                                                               int32_t zone_ind) {
  // This goes through the shared holder, so a pointer obtained earlier from GetDocDataFields now
  // shows this document.
  idx::TDocDataFields* f = GetDocDataFields(doc_id);
  if (f == nullptr) return nullptr;
  return f->GetDocShift(zone_ind);
}

void TNearSearcher::SetDocInfoFields(const std::string& zgl_fld_name,
                                     const std::string& src_fld_name,
                                     const std::string& date_fld_name,
                                     const std::string& pages_fld_name,
                                     const std::string& card_fld_name,
                                     const std::string& img_url_field) {
  const auto take = [this](const std::string& name, int32_t& num) {
    int i = 0;
    // A name that is not among the stored fields leaves its number as it was, so a value set by an
    // earlier call stays in force.
    if (DocDataFieldInfo.Find(name, &i)) num = static_cast<int32_t>(DocDataFieldInfo.Objects(i));
  };
  take(zgl_fld_name, FDocZglFieldIndex);
  take(src_fld_name, FDocSrcFieldIndex);
  take(date_fld_name, FDocDateFieldIndex);
  take(pages_fld_name, FDocPagesFieldIndex);
  take(card_fld_name, FDocCardFieldIndex);
  take(img_url_field, FDocImgUrlFieldIndex);
  CurrDocDataFields->SetMainFieldNum(FDocZglFieldIndex, FDocSrcFieldIndex, FDocDateFieldIndex,
                                     FDocPagesFieldIndex, FDocCardFieldIndex, FDocImgUrlFieldIndex);
}

// Returns the shared value stream of a feature type, or null when the type is unknown or has no
// value file. The kind is written only on success, so callers test the pointer first.
core::TStream* TNearSearcher::ValueFile(int32_t feat_type, std::string* kind) {
  const int k = FeatTypeIndex(feat_type);
  if (k < 0 || static_cast<size_t>(k) >= FeatTypeFiles.size() ||
      !FeatTypeFiles[static_cast<size_t>(k)])
    return nullptr;
  if (kind) *kind = FeatTypeDopInd[static_cast<size_t>(k)];
  return FeatTypeFiles[static_cast<size_t>(k)].get();
}

std::string TNearSearcher::GetDopValByDocIndex(int32_t index, int32_t in_feat_type) {
  std::string kind;
  core::TStream* s = index >= 0 ? ValueFile(in_feat_type, &kind) : nullptr;
  // A multi-valued file has no fixed records to seek to.
  if (s == nullptr || kind.empty() || kind[0] == 'M') return std::string();
  // Single-valued records (index/dop_ind_format.h) are read up to their
  // value; the kinds F, L and D hold 8-byte values, any other kind 4 bytes.
  const char type = kind == "S" || kind == "F" || kind == "L" || kind == "D" ? kind[0] : 'I';
  const int width = idx::ValueWidth(type);
  // The index is the record's ordinal in the file, not a document id. Records have equal size, so
  // the offset is a plain product, widened to 64 bits to hold positions in large files.
  const int64_t at = int64_t{index} * idx::DopSingleRecordSize(type);
  char buf[idx::kDopDocIdSize + 8] = {};
  if (!ReadAt(*s, at, buf, idx::kDopDocIdSize)) return std::string();
  // The value is read apart from the document id, so a file that ends inside the value is noticed
  // through got. Decoding a short read is harmless because the buffer is zeroed and wide enough
  // for every kind; the result is used only when got is true.
  const bool got = s->Read(buf + idx::kDopDocIdSize, width) == width;
  const idx::TDopValue v = idx::DecodeDopFixedValue(buf + idx::kDopDocIdSize, type);
  // For this kind the stored number is a feature id of the same type, and the text is that
  // feature's name. A negative id means there is no value.
  if (type == 'S') {
    if (!got || v.I < 0) return std::string();
    return GetFeatName(in_feat_type, static_cast<int32_t>(v.I));
  }
  // A negative document id marks a record without a value. This test precedes the date branch, so
  // such a record gives an empty string rather than the "no date" text.
  if (idx::DecodeDopDocId(buf) < 0) return std::string();
  if (type == 'I') return got ? std::to_string(v.I) : std::string();
  if (type == 'L') return got ? std::to_string(v.I) : std::string();
  if (type == 'F') return got ? idx::FloatToStrDot(v.F) : std::string();
  // The comparisons are written negated so that NaN, which fails every comparison, is also
  // rejected before it reaches the date decoder.
  if (!got || !(v.F < kMaxDateTime) || !(v.F > -693594.0)) return NoDateText();
  const core::TDateTimeParts p = core::DecodeDateTime(v.F);
  if (p.year == 0) return NoDateText();
  // A value without a fraction is shown as a date alone: 45000.0 gives 15.03.2023, while 45000.5
  // gives 15.03.2023 12:00:00.
  return core::FormatDateTime(v.F == std::trunc(v.F) ? "dd.mm.yyyy" : "dd.mm.yyyy hh:nn:ss", v.F);
}

int32_t TNearSearcher::GetDopValStrAsIdByDocIndex(int32_t index, int32_t in_feat_type) {
  std::string kind;
  core::TStream* s = index >= 0 ? ValueFile(in_feat_type, &kind) : nullptr;
  // Only single-valued kinds with a 4-byte value can be returned as an id. Everything else, like a
  // missing file or record, gives -1.
  if (s == nullptr || kind.empty() || kind[0] == 'M' || idx::ValueWidth(kind.back()) != 4)
    return -1;
  // Room for the widest value, so that the decoder (which the type
  // chooses) never reads past the buffer; 4 bytes are read.
  char buf[idx::kDopDocIdSize + 8] = {};
  if (!ReadAt(*s, int64_t{index} * idx::DopSingleRecordSize(kind.back()), buf,
              idx::kDopDocIdSize + 4))
    return -1;
  if (idx::DecodeDopDocId(buf) < 0) return -1;
  return static_cast<int32_t>(idx::DecodeDopFixedValue(buf + idx::kDopDocIdSize, kind.back()).I);
}

int32_t TNearSearcher::GetFillFeatTypes(std::vector<int32_t>& ft_ids) const {
  return FFeatIndex->GetFillFeatTypes(ft_ids);
}

std::string TNearSearcher::GetFeatTypeInfo(const core::TStringList* /*param_sl*/) {
  // A negative type starts the reader at the beginning of the file, so this walks the whole
  // feature index on every call.
  auto r = GetFullFeatReader(-1, 0);
  std::string out = "[";
  bool any = false;
  int32_t type = 0;
  int64_t docs = 0, len = 0;
  // Writes the totals of the type just finished. A result longer than the opening bracket already
  // holds an object, so a comma is needed first.
  const auto flush = [&] {
    if (out.size() > 1) out += ",";
    out += "{\"feattypeid\": " + std::to_string(type) +
           ", \"doc_feat_count\": " + std::to_string(docs) +
           ", \"disk_len\": " + std::to_string(len) + "}";
  };
  for (; !r->Eof(); r->Next()) {
    const int32_t t = r->Current().FeatType;
    // Totals are per run of equal types, so the features must come grouped by type. Two features
    // of type 1 with 3 and 4 documents, then one of type 2 with 5, give objects with 7 and 5.
    // Documents are counted once per feature, and only zone 0 is summed.
    if (any && t != type) {
      flush();
      docs = len = 0;
    }
    any = true;
    type = t;
    if (r->ZoneCount() > 0) {
      docs += r->PLF(0).DocCount;
      len += r->PLF(0).Len;
    }
  }
  // The last run has no following type to close it; an index without features yields "[]".
  if (any) flush();
  return out + "]";
}

// ---- Readers ----

std::unique_ptr<TNearSearchRes> TNearSearcher::GetFeatDocReader(int32_t feat_kls, int32_t feat_id,
                                                                int32_t zone_ind,
                                                                bool save_sources) {
  idx::TFeatPLF vfz;
  const idx::TFeatInfo fi = GetFeat(feat_kls, feat_id, zone_ind, vfz);
  if (fi.FeatId == -1 && fi.NewFeatId == -1) return nullptr;
  const int32_t t = fi.FeatType;
  // Types beyond the end of the configuration table are read with the default setting.
  const int32_t conf =
      t < static_cast<int32_t>(ReadFeatTypeConf.size()) ? ReadFeatTypeConf[t] : DefFeatTypeRead;
  const bool hdr = t < static_cast<int32_t>(IsHdrFeatType.size()) && IsHdrFeatType[t];
  // The weight is computed from the undiminished posting count, so deleting documents does not
  // change it. The reader shares the posting stream with all others made here.
  return std::make_unique<TFeatDocs>(fi, vfz, GetFeatIDF(vfz.DocCount), conf, hdr, zone_ind,
                                     IndexPack(), Version(), false, AIdxDocFeatsFS.get(),
                                     MinusReader(), nullptr, false, 0, 0, save_sources,
                                     &PostingSkips, PostingHeads.get());
}

std::unique_ptr<TDocSearchRes> TNearSearcher::GetDocFeatReader(idx::TDocId d,
                                                               const idx::TDocPLF& plf,
                                                               bool filter_hdr_as_zero_pos,
                                                               core::TStream* docs_data) {
  // The deleted list is not checked here; callers such as GetInformerData do that beforehand.
  // Without docs_data the reader uses the shared stream.
  if (d < 0) return nullptr;
  return std::make_unique<TDocFeats>(
      d, plf, ReadFeatTypeConf, filter_hdr_as_zero_pos ? &IsHdrFeatType : nullptr,
      docs_data ? docs_data : AIdxDocsSentFS.get(), IndexPack(), false, nullptr);
}

std::unique_ptr<TDocSearchRes> TNearSearcher::GetDocFeatReader(idx::TDocId d, int32_t zone_ind,
                                                               bool filter_hdr_as_zero_pos,
                                                               core::TStream* docs_data) {
  if (!FDocIndex->FindDoc(d) || zone_ind < 0 ||
      zone_ind >= static_cast<int32_t>(FDocIndex->PLFs().size()))
    return nullptr;
  return GetDocFeatReader(d, FDocIndex->PLFs()[static_cast<size_t>(zone_ind)],
                          filter_hdr_as_zero_pos, docs_data);
}

std::unique_ptr<core::TStream> TNearSearcher::NewDocsDataReadAhead() {
  // A piece of 1 MiB holds the lists of some hundreds of documents.
  constexpr int32_t kPiece = 1 << 20;
  // Data already in memory gains nothing from reading ahead, so null is returned. That null can be
  // passed on as docs_data, where it selects the shared stream.
  if (!AIdxDocsSentFS || dynamic_cast<core::TMemoryStream*>(AIdxDocsSentFS.get())) return nullptr;
  return std::make_unique<TReadAheadStream>(AIdxDocsSentFS.get(), kPiece);
}

std::unique_ptr<TDocIdsAndLen> TNearSearcher::GetDocIdReader() {
  return std::make_unique<TDocIdsAndLen>(nullptr, AIdxDocIdAndLenFS.get(), 0, MinusReader(), false);
}

std::unique_ptr<idx::TDopIndReader> TNearSearcher::GetDocIndReader(int32_t feat_type,
                                                                   bool use_doc_index) {
  std::string kind;
  core::TStream* s = ValueFile(feat_type, &kind);
  if (s == nullptr || kind.empty()) return nullptr;
  return std::make_unique<idx::TDopIndReader>(s, kind, use_doc_index ? FDocIndex.get() : nullptr);
}

std::unique_ptr<idx::TFeatReader> TNearSearcher::GetFullFeatReader(int32_t feat_type_id,
                                                                   int32_t feat_id) {
  // The reader opens the file by name and so has its own position. If the requested feature is
  // absent it may start at a neighbour or at the start of the file, so callers must check what
  // Current() holds.
  int64_t pos = 0;
  if (feat_type_id >= 0)
    pos = std::max<int64_t>(0, GetFeatPagePosOrFirstNear(feat_type_id, feat_id));
  return std::make_unique<idx::TFeatReader>(AIdxFeats, pos, kFullFeatReaderBuffer);
}

std::unique_ptr<idx::TDocReader> TNearSearcher::GetDocReader() {
  // Chooses between the two files by the same rule as OpenFiles.
  return std::make_unique<idx::TDocReader>(
      AIdxDocs, core::FileExists(AIdxDocStr) ? AIdxDocStr : AIdxDocsSent, FileNameInStrDat);
}

std::unique_ptr<TNearSearchRes> TNearSearcher::OrderBy(std::unique_ptr<TNearSearchRes> xnsr,
                                                       int32_t feat_type_srt,
                                                       const core::TIntegerList* feat2number) {
  // The sign carries the direction: -5 sorts by type 5 descending, 5 ascending.
  const bool desc = feat_type_srt < 0;
  const int32_t t = desc ? -feat_type_srt : feat_type_srt;
  std::string kind;
  core::TStream* s = ValueFile(t, &kind);
  // Without a value file, or with a multi-valued kind, the results are handed back unchanged in
  // their present order.
  if (s == nullptr) return xnsr;
  if (kind == "D" || kind == "F" || kind == "L" || kind == "I")
    return std::make_unique<TSetOrderRank>(
        std::move(xnsr), std::make_unique<idx::TDopIndReader>(s, kind, nullptr), desc, nullptr);
  // Values of this kind are feature ids rather than quantities, so feat2number is passed along;
  // the numeric kinds above get null instead.
  if (kind == "S")
    return std::make_unique<TSetOrderRank>(
        std::move(xnsr), std::make_unique<idx::TDopIndReader>(s, kind, nullptr), desc, feat2number);
  return xnsr;
}

}  // namespace search
