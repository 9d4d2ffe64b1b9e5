#include "views/doc_export.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "core/text_buffer.h"
#include "core/typed_list.h"
#include "core/zip_file.h"
#include "core/zip_format.h"
#include "index/doc_data_fields.h"
#include "index/doc_reader.h"
#include "index/feat_reader.h"
#include "index/index_dir.h"
#include "search/near_search_res.h"
#include "search/near_searcher.h"
#include "views/doc_text.h"
#include "views/internal/doc_file.h"
#include "views/internal/export_names.h"

namespace views {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kAllBatch = 1000;
constexpr int32_t kAllMaxInZip = 10000;
constexpr int kListLockWaitMs = 500;

// The three archives of a set and the base name they are saved under.
struct TExportSet {
  std::string Dir, Base;
  core::TZipFile Htm, Hdr, Pre;

  explicit TExportSet(std::string dir) : Dir(std::move(dir)) { DrawBase(); }
  void DrawBase() {
    for (;;) {
      Base = Dir + "/" + core::FormatDateTime("yyyymmdd_hhnnss_zzz", core::Now());
      if (!core::FileExists(Base + "_hdr.zip") && !core::FileExists(Base + "_pre.zip") &&
          !core::FileExists(Base + "_htm.zip"))
        return;
    }
  }
  void Save() {
    Htm.SaveToFile(Base + "_htm.zip");
    Hdr.SaveToFile(Base + "_hdr.zip");
    Pre.SaveToFile(Base + "_pre.zip");
  }
  void Restart() {
    Htm = core::TZipFile();
    Hdr = core::TZipFile();
    Pre = core::TZipFile();
    DrawBase();
  }
};

bool IsDateType(const collection::TManyNearSearcher& ns, int32_t ft) {
  int p;
  if (!ns.FeatTypeIdIndex.Find(ft, &p)) return false;
  const int i = ns.FeatTypeIdIndex.GetObjectAsInt(p);
  return i < ns.FeatTypeDopInd.Count() && ns.FeatTypeDopInd[i] == "D";
}

// One entry's contents as the archive needs them: kept deflated, with the
// CRC and size of the plain bytes, which can then go at once.
struct TEntryData {
  uint32_t Crc = 0, Size = 0;
  std::string Deflated;
};

// One document's three entries; Found off when no index holds the
// document.
struct TDocEntries {
  bool Found = false;
  std::string Id;
  TEntryData Htm, Hdr, Pre;
};

// The raw bytes of value deflated at level, with their CRC and size: on the
// reading threads, so that the thread writing the archives has the headers
// ready.
void Pack(std::string_view value, core::TZipCompressionLevel level, TEntryData& out) {
  out.Deflated = core::ZipDeflate(value, level);  // refuses more than 4 GiB
  out.Crc = core::ZipCRC32(value);
  out.Size = static_cast<uint32_t>(value.size());
}

// The decimal digits of v at `at`, which has room for 20 of them.
char* PutNum(char* at, int64_t v) { return std::to_chars(at, at + 20, v).ptr; }

// Reads documents on a thread of its own: its own searcher of every index
// of the collection (own file handles and caches, no marker file, the
// collection's deleted documents), so it shares nothing with the collection
// object but the names, asked under the mutex. Owned by one thread at a time.
class TExportReader {
 public:
  TExportReader(collection::TManyNearSearcher& ns, std::mutex& ns_mutex,
                internal::TExportNames& names)
      : ns_(ns), ns_mutex_(ns_mutex), names_(names) {
    for (int32_t i = 0; i < ns.Count(); ++i) {
      const search::TNearSearcher* from = ns.GetNearSearcher(i);
      if (from == nullptr) {
        nsr_.push_back(nullptr);
        continue;
      }
      // Never loaded into memory again: the collection's own copy serves
      // the searches, these only read the documents once.
      auto s = std::make_unique<search::TNearSearcher>(from->IndexDir(), "", false);
      s->SetDocInfoFields(ns.DocZglField, ns.DocSrcField, ns.DocDateField, ns.DocPageField,
                          ns.DocCardField, ns.DocImgURLField);
      s->DeletedDocs.Clear();
      for (int32_t k = 0; k < from->DeletedDocs.Count(); ++k)
        s->DeletedDocs.Add(from->DeletedDocs.Get(k));
      nsr_.push_back(std::move(s));
    }
    for (int z = 0; z < ns.Zones.Count(); ++z)
      zones_.push_back(static_cast<int32_t>(ns.Zones.Objects(z)));
  }
  TExportReader(const TExportReader&) = delete;
  TExportReader& operator=(const TExportReader&) = delete;

  // The entries of document d as the collection object would give them
  // (the index that holds it is the last one that does), deflated at the
  // archives' levels htm, hdr, pre.
  void Read(int64_t d, const core::TZipCompressionLevel (&level)[3], TDocEntries& out);

 private:
  struct TType {
    internal::TExportNames::TType* Names = nullptr;
    std::string Name;
    bool Header = false, Date = false;
  };
  TType& Type(int32_t type);
  std::string_view Name(TType& type, int32_t type_id, int32_t id);

  collection::TManyNearSearcher& ns_;
  std::mutex& ns_mutex_;  // guards ns_
  internal::TExportNames& names_;
  std::unordered_map<int32_t, TType> types_;
  // Names of ids past the shared table's, kept by this thread; bounded.
  static constexpr size_t kMaxFarNames = 1 << 16;
  std::unordered_map<uint64_t, std::string> far_names_;
  std::vector<std::unique_ptr<search::TNearSearcher>> nsr_;
  std::vector<int32_t> zones_;
  // A feature of the document being read, with its occurrences
  // occ_[OccBegin, OccEnd) as position, length, sentence.
  struct TFeatRow {
    TType* Type = nullptr;
    int32_t TypeId = 0, Id = 0;
    uint8_t Rank = 0;
    size_t OccBegin = 0, OccEnd = 0;
    const char* Kept = nullptr;  // the kept name, when there is one
  };
  // Kept from one document to the next, with their memory.
  // The pre-index form is a line an occurrence, of five pieces: a line
  // checks for room once instead of once a piece, in memory kept from one
  // document to the next.
  core::TTextBuffer pre_;
  std::string hdr_, head_, scratch_;
  std::vector<TFeatRow> feats_;
  std::vector<int32_t> occ_;
};

TExportReader::TType& TExportReader::Type(int32_t type) {
  auto it = types_.find(type);
  if (it != types_.end()) return it->second;
  TType t;
  {
    std::lock_guard<std::mutex> lock(ns_mutex_);
    t.Name = ns_.GetFeatTypeName(type, true);
    t.Date = IsDateType(ns_, type);
  }
  t.Header = t.Name.size() > 4 && t.Name.compare(t.Name.size() - 4, 4, "*HDR") == 0;
  t.Names = &names_.Type(type);
  return types_.emplace(type, std::move(t)).first->second;
}

std::string_view TExportReader::Name(TType& type, int32_t type_id, int32_t id) {
  if (id >= 0 && id < internal::TExportNames::kDenseIds)
    return names_.Name(*type.Names, id, scratch_);
  const uint64_t key = (uint64_t{static_cast<uint32_t>(type_id)} << 32) | static_cast<uint32_t>(id);
  auto it = far_names_.find(key);
  if (it != far_names_.end()) return it->second;
  if (far_names_.size() >= kMaxFarNames) far_names_.clear();
  std::string name;
  {
    std::lock_guard<std::mutex> lock(ns_mutex_);
    name = ns_.GetFeatName(type_id, id);
  }
  return far_names_.emplace(key, std::move(name)).first->second;
}

void TExportReader::Read(int64_t d, const core::TZipCompressionLevel (&level)[3],
                         TDocEntries& out) {
  out = TDocEntries();
  search::TNearSearcher* s = nullptr;
  for (size_t i = nsr_.size(); i-- > 0;) {
    idx::TDoc2 d2;
    if (nsr_[i] && nsr_[i]->FindDocById(d, d2)) {
      s = nsr_[i].get();
      break;
    }
  }
  if (s == nullptr) return;
  std::unique_ptr<idx::TDocShifts> sh = s->GetDocIdShifts(d, 0);
  if (!sh) return;
  out.Found = true;
  core::TTextBuffer& pre = pre_;
  pre.Clear();
  pre.Append("<shifts>\n");
  for (sh->First(); !sh->Eof(); sh->Next()) {
    char* at = pre.Room(2 * 20 + 2);
    at = PutNum(at, sh->Pos());
    *at++ = '\t';
    at = PutNum(at, sh->Shift());
    *at++ = '\n';
    pre.Commit(at);
  }
  pre.Append("</shifts>\n<index>\n");
  // The text view of a whole document without marks, features or page
  // frame is the stored text, or the document's own file when none is.
  idx::TDocDataFields* f = s->GetDocDataFields(d);
  std::string htm = f->GetDocText(0);
  if (htm.empty()) htm = internal::ReadDocFile(*f).Text;
  out.Id = std::to_string(d);

  std::string& hdr = hdr_;
  hdr.clear();
  // The features first, then their names all together (see
  // TExportNames::Prefetch), then the lines.
  std::vector<TFeatRow>& feats = feats_;
  std::vector<int32_t>& occ = occ_;
  feats.clear();
  occ.clear();
  for (const int32_t zone : zones_) {
    std::unique_ptr<search::TDocSearchRes> r = s->GetDocFeatReader(d, zone, true);
    if (!r) continue;
    for (; !r->Eof(); r->Next()) {
      const search::TFeatData fd = r->CurrFeat();
      TFeatRow row;
      row.Type = &Type(fd.FeatType);  // types_ only grows: the address holds
      row.TypeId = fd.FeatType;
      row.Id = fd.FeatId;
      row.Rank = fd.RankTFIDF;
      row.OccBegin = occ.size();
      if (!row.Type->Header)
        for (; !r->EofPos(); r->NextPos()) {
          occ.push_back(r->CurrPos());
          occ.push_back(r->CurrFeatLen());
          occ.push_back(r->CurrSent());
        }
      row.OccEnd = occ.size();
      names_.Prefetch(*row.Type->Names, row.Id);
      feats.push_back(row);
    }
  }
  for (TFeatRow& row : feats)
    if ((row.Kept = names_.Kept(*row.Type->Names, row.Id)) != nullptr) __builtin_prefetch(row.Kept);
  std::string& head = head_;
  for (const TFeatRow& row : feats) {
    const TType& type = *row.Type;
    const std::string_view name = row.Kept != nullptr ? internal::TExportNames::Bytes(row.Kept)
                                                      : Name(*row.Type, row.TypeId, row.Id);
    if (type.Header) {
      if (type.Date && !name.empty() && name[0] == '$') continue;
      hdr.append(type.Name, 0, type.Name.size() - 4);
      hdr += " = ";
      hdr += name;
      hdr += '\n';
      continue;
    }
    // The feature's part of its lines, once; then one line an occurrence.
    head.assign(1, '\t');
    head += type.Name;
    head += '\t';
    head += name;
    head += '\t';
    char num[24];
    head.append(num, static_cast<size_t>(PutNum(num, row.Id) - num));
    head += '\t';
    head.append(num, static_cast<size_t>(PutNum(num, row.Rank) - num));
    head += '\t';
    for (size_t k = row.OccBegin; k < row.OccEnd; k += 3) {
      char* at = pre.Room(head.size() + 3 * 20 + 3);
      std::memcpy(at, head.data(), head.size());
      at = PutNum(at + head.size(), occ[k]);
      *at++ = '|';
      at = PutNum(at, occ[k + 1]);
      *at++ = '|';
      at = PutNum(at, occ[k + 2]);
      *at++ = '\n';
      pre.Commit(at);
    }
  }
  pre.Append("</index>\n");
  hdr += "DocId=";
  hdr += out.Id;
  hdr += '\n';
  Pack(htm, level[0], out.Htm);
  Pack(hdr, level[1], out.Hdr);
  Pack(pre.View(), level[2], out.Pre);
}

// The readers of one export, one a thread, and the archives' writer on the
// calling thread. Reading, formatting and deflating a document all run on
// the readers: one thread reading for the collection object was the limit
// (7,900 documents a second at 200,000 against 11,000 for Info-ZIP's zip).
class TExportReaders {
 public:
  TExportReaders(collection::TManyNearSearcher& ns, size_t docs)
      : names_([&ns](int32_t type, int32_t id) { return ns.GetFeatName(type, id); }, ns_mutex_) {
    // Each thread opens every index's files again: a collection of many
    // indexes gets fewer threads rather than run out of file handles.
    const size_t indexes = static_cast<size_t>(std::max(ns.Count(), 1));
    const size_t threads = std::clamp<size_t>(kMaxSearchers / indexes, 1, Processors());
    const size_t want = std::clamp<size_t>((docs + kChunk - 1) / kChunk, 1, threads);
    for (size_t i = 0; i < want; ++i)
      readers_.push_back(std::make_unique<TExportReader>(ns, ns_mutex_, names_));
  }
  TExportReaders(const TExportReaders&) = delete;
  TExportReaders& operator=(const TExportReaders&) = delete;

  // Reads the windows of ids that next hands out (false: none left; called
  // with the collection object's mutex held) on the readers, and gives
  // write each window's entries in order, on the calling thread. Readers
  // go on to the next windows while one is written (putting entries into
  // archives and saving them was a fifth of the time while every reader
  // waited), and from one window into the next without waiting for the
  // window's last chunk.
  void Run(const std::function<bool(std::vector<int64_t>&)>& next,
           const std::function<void(std::vector<TDocEntries>&)>& write);

 private:
  struct TWindow {
    std::vector<int64_t> Ids;
    std::vector<TDocEntries> Out;
    size_t Claimed = 0, Done = 0;  // guarded by mu_
  };
  void Work(TExportReader& r, const core::TZipCompressionLevel (&level)[3]);
  // The processors of the machine, at most kMaxThreads (one when unknown).
  static size_t Processors() {
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads);
  }

  // 16 documents a turn keep the threads even.
  static constexpr size_t kChunk = 16;
  // Deflating three entries a document costs more than three times what
  // Info-ZIP spends on the text alone (about 50 against 14 CPU seconds for
  // 200,000 documents of the peer corpus), so the export takes every
  // processor it finds: on a busy machine the threads share what is free,
  // and the server answers its other requests on its own threads beside
  // them. A reader holds about 8 MB (a peak of 155 against 84 MB with 15
  // and 6 of them over 200,000 documents); 16 bound that on a large machine.
  static constexpr size_t kMaxThreads = 16;
  // Up to about 16 files a searcher: at most about 400 files of one export.
  static constexpr size_t kMaxSearchers = 24;
  // Windows read at once, ahead of the one being written: the four bound
  // the entries held (about 3 KB deflated a document).
  static constexpr size_t kWindowsAhead = 3;

  std::mutex ns_mutex_;  // guards the collection object
  internal::TExportNames names_;
  std::vector<std::unique_ptr<TExportReader>> readers_;

  std::mutex mu_;  // guards windows_, stop_, failed_ and the windows' counts
  std::condition_variable work_cv_, done_cv_;
  std::deque<std::unique_ptr<TWindow>> windows_;
  bool stop_ = false;
  std::exception_ptr failed_;
};

void TExportReaders::Work(TExportReader& r, const core::TZipCompressionLevel (&level)[3]) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    TWindow* w = nullptr;
    work_cv_.wait(lock, [&] {
      if (stop_) return true;
      for (const auto& x : windows_)
        if (x->Claimed < x->Ids.size()) {
          w = x.get();
          return true;
        }
      return false;
    });
    if (stop_) return;
    const size_t b = w->Claimed, e = std::min(w->Ids.size(), b + kChunk);
    w->Claimed = e;
    lock.unlock();
    try {
      for (size_t k = b; k < e; ++k) r.Read(w->Ids[k], level, w->Out[k]);
    } catch (...) {
      lock.lock();
      if (!failed_) failed_ = std::current_exception();
      stop_ = true;
      work_cv_.notify_all();
      done_cv_.notify_all();
      return;
    }
    lock.lock();
    w->Done += e - b;
    if (w->Done == w->Ids.size()) done_cv_.notify_all();
  }
}

void TExportReaders::Run(const std::function<bool(std::vector<int64_t>&)>& next,
                         const std::function<void(std::vector<TDocEntries>&)>& write) {
  const core::TZipFile defaults;
  const core::TZipCompressionLevel level[3] = {defaults.CompressionLevel, defaults.CompressionLevel,
                                               defaults.CompressionLevel};
  windows_.clear();
  stop_ = false;
  failed_ = nullptr;
  std::vector<std::thread> threads;
  std::exception_ptr write_failed;
  try {
    for (auto& r : readers_) threads.emplace_back([this, &r, &level] { Work(*r, level); });
    bool more = true;
    size_t in_flight = 0;  // windows_.size(), known here as only this thread adds and takes them
    const auto fill = [&] {
      while (more && in_flight < kWindowsAhead) {
        auto w = std::make_unique<TWindow>();
        {
          std::lock_guard<std::mutex> lock(ns_mutex_);
          more = next(w->Ids);
        }
        if (!more) return;
        w->Out.resize(w->Ids.size());
        {
          std::lock_guard<std::mutex> lock(mu_);
          windows_.push_back(std::move(w));
        }
        ++in_flight;
        work_cv_.notify_all();
      }
    };
    fill();
    while (in_flight > 0) {
      std::unique_ptr<TWindow> w;
      {
        std::unique_lock<std::mutex> lock(mu_);
        done_cv_.wait(
            lock, [&] { return stop_ || windows_.front()->Done == windows_.front()->Ids.size(); });
        if (stop_) break;
        w = std::move(windows_.front());
        windows_.pop_front();
      }
      --in_flight;
      fill();
      write(w->Out);
    }
  } catch (...) {
    write_failed = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& t : threads) t.join();
  windows_.clear();
  if (failed_) std::rethrow_exception(failed_);
  if (write_failed) std::rethrow_exception(write_failed);
}

bool HasDotDot(const fs::path& p) {
  for (const fs::path& part : p)
    if (part == "..") return true;
  return false;
}

bool Inside(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), i = p.begin();
  for (; r != root.end(); ++r, ++i) {
    if (r->empty()) continue;  // the trailing "/" of a folder
    if (i == p.end() || *i != *r) return false;
  }
  return true;
}

std::vector<int64_t> ToVector(const core::TDocIdList& l) {
  std::vector<int64_t> v;
  v.reserve(static_cast<size_t>(l.Count()));
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l.Get(i));
  return v;
}

// Puts documents' entries into sets of at most max documents (0 or less:
// one set), in the order given.
class TSetWriter {
 public:
  TSetWriter(const std::string& dir, int32_t max) : set_(dir), max_(max) {}

  void Add(TDocEntries& e) {
    ++count_;
    // A set holds max documents, not one more.
    if (max_ > 0 && in_set_ >= max_) {
      set_.Save();
      set_.Restart();
      in_set_ = 0;
    }
    if (!e.Found) return;
    Put(set_.Htm, e.Id + ".htm", e.Htm);
    Put(set_.Hdr, e.Id + ".hdr", e.Hdr);
    Put(set_.Pre, e.Id + ".pre", e.Pre);
    ++in_set_;
  }
  // Saves the last set, also when it is empty; the count of ids handled.
  int32_t Finish() {
    set_.Save();
    return count_;
  }

 private:
  static void Put(core::TZipFile& zip, const std::string& name, TEntryData& data) {
    zip.AddFile(name);
    zip.SetDeflated(zip.Count() - 1, data.Crc, data.Size, std::move(data.Deflated));
  }

  TExportSet set_;
  int32_t max_, count_ = 0, in_set_ = 0;
};

// A window of a long id list: a bound on the entries held at once.
constexpr size_t kReadWindow = 1024;

}  // namespace

int32_t ExportDocToZip(collection::TManyNearSearcher& ns, const std::vector<int64_t>& doc_ids,
                       const std::string& dir, int32_t max_doc_id_in_zip) {
  TExportReaders readers(ns, doc_ids.size());
  TSetWriter writer(dir, max_doc_id_in_zip);
  size_t at = 0;
  readers.Run(
      [&](std::vector<int64_t>& ids) {
        const size_t end = std::min(doc_ids.size(), at + kReadWindow);
        ids.assign(doc_ids.begin() + static_cast<std::ptrdiff_t>(at),
                   doc_ids.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
        return !ids.empty();
      },
      [&](std::vector<TDocEntries>& read) {
        for (TDocEntries& e : read) writer.Add(e);
      });
  return writer.Finish();
}

int32_t ExportDocToZip(collection::TManyNearSearcher& ns, const std::string& doc_id_file,
                       const std::string& dir, int32_t max_doc_id_in_zip) {
  core::TDocIdList ids;
  if (core::FileExists(doc_id_file)) ids.LoadFromFile(doc_id_file);
  return ExportDocToZip(ns, ToVector(ids), dir, max_doc_id_in_zip);
}

int32_t ExportDocToZipAll(collection::TManyNearSearcher& ns, const std::string& dir) {
  std::vector<std::unique_ptr<idx::TDocReader>> doc_readers;
  int64_t docs = 0;
  for (int32_t i = 0; i < ns.Count(); ++i) {
    doc_readers.push_back(ns.GetNearSearcher(i)->GetDocReader());
    docs += ns.GetNearSearcher(i)->GetDocCount();
  }
  std::unique_ptr<idx::TDocReaderUnion> u;
  if (!doc_readers.empty()) {
    u = std::make_unique<idx::TDocReaderUnion>(std::move(doc_readers));
    u->First();
  }
  TExportReaders readers(ns, static_cast<size_t>(std::max<int64_t>(docs, 0)));
  int32_t count = 0;
  // Each batch of the walk is a window of its own and a set of its own. A
  // walk that ends on a whole batch has nothing left: a set of empty
  // archives after it (which unzip -t refuses) would be noise at best.
  readers.Run(
      [&](std::vector<int64_t>& ids) {
        ids.clear();
        for (; u && !u->Eof() && static_cast<int32_t>(ids.size()) < kAllBatch; u->Next())
          ids.push_back(u->Current().DocId);
        return !ids.empty();
      },
      [&](std::vector<TDocEntries>& read) {
        TSetWriter writer(dir, kAllMaxInZip);
        for (TDocEntries& e : read) writer.Add(e);
        count += writer.Finish();
      });
  // An empty collection still gets its one set, so an export always leaves
  // one.
  if (count == 0) TSetWriter(dir, kAllMaxInZip).Finish();
  return count;
}

std::string ConfineExportPath(const std::string& root, const std::string& path) {
  const fs::path p(path);
  if (HasDotDot(p)) throw core::Exception("Error parameter: \"..\" in the path " + path);
  const fs::path r = fs::path(root).lexically_normal();
  const fs::path full = (p.is_absolute() ? p : r / p).lexically_normal();
  if (!Inside(r, full)) throw core::Exception("Error parameter: the path is outside " + root);
  // A link inside the root must not lead out of it either.
  std::error_code ec;
  const fs::path real_root = fs::weakly_canonical(r, ec);
  const fs::path real = ec ? fs::path() : fs::weakly_canonical(full, ec);
  if (ec || !Inside(real_root, real))
    throw core::Exception("Error parameter: the path is outside " + root);
  std::string out = full.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

int32_t ExportDocToZip(collection::TManyNearSearcher& ns, const core::TStringList& params) {
  std::string dir = ConfineExportPath(ns.FExportRoot, params.Values("res_dir"));
  // What is asked is known, and refused when too much, before any folder
  // is made.
  const std::string docids = params.Values("docids");
  const bool all = docids == "all";
  core::TDocIdList ids;
  int64_t asked = 0;
  if (all) {
    for (int32_t i = 0; i < ns.Count(); ++i) asked += ns.GetNearSearcher(i)->GetDocCount();
  } else if (!docids.empty()) {
    ids.SetCommaText(docids);
    asked = ids.Count();
  } else {
    const std::string file = params.Values("docids_file");
    const std::string fn = file.empty() ? file : ConfineExportPath(ns.FExportRoot, file);
    if (fn.empty() || !core::FileExists(fn))
      throw core::Exception("Error parameter: not find file and doclist");
    ids.LoadFromFile(fn);
    asked = ids.Count();
  }
  if (asked > ns.MaxExportDocs)
    throw core::Exception("Error parameter: the export asks for " + std::to_string(asked) +
                          " documents, MaxExportDocs allows " + std::to_string(ns.MaxExportDocs));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw core::FileError("Unable to create folder " + dir + ": " + ec.message());
  if (const std::string sub = params.Values("sub_dir"); !sub.empty()) {
    if (fs::path(sub).is_absolute())
      throw core::Exception("Error parameter: sub_dir must be a relative path");
    dir = ConfineExportPath(dir, sub);
    fs::create_directories(dir, ec);
    if (ec) throw core::FileError("Unable to create folder " + dir + ": " + ec.message());
  }
  if (all) return ExportDocToZipAll(ns, dir);
  int64_t max_in_zip = 1000;
  if (const std::string v = params.Values("max_in_zip"); !v.empty())
    if (!core::TryStrToInt64(v, &max_in_zip)) max_in_zip = 1000;
  return ExportDocToZip(ns, ToVector(ids), dir, static_cast<int32_t>(max_in_zip));
}

int32_t SetUserGoodDocs(collection::TManyNearSearcher& ns, const core::TStringList& params) {
  const std::string user = params.Values("user_id");
  if (!collection::IsValidUserId(user))
    throw core::Exception("Error parameter: user_id must be letters, digits, \"_\" or \"-\"");
  std::error_code ec;
  fs::create_directories(ns.FGoodDocsDir, ec);
  const std::string fn = collection::UserGoodDocsFile(ns, user);
  const std::string lock_fn = core::ChangeFileExt(fn, ".tmp");
  std::unique_ptr<core::TFileStream> lock = idx::CreateWaitingFile(lock_fn, kListLockWaitMs);
  try {
    core::TFileStream f(fn, core::fmCreate);
    f.WriteString(params.Values("docids"));
  } catch (...) {
    lock.reset();
    ::unlink(lock_fn.c_str());
    throw;
  }
  lock.reset();
  ::unlink(lock_fn.c_str());
  return 0;
}

void ExportFeatsOrderByIdFast(collection::TManyNearSearcher& ns, int32_t feat_type_id,
                              const std::string& feat_type, const std::string& feat_name,
                              bool show_docs, int32_t min_freq, int32_t max_freq,
                              int64_t min_doc_id, int64_t max_doc_id, bool as_dump,
                              const std::function<void(const std::string&)>& out) {
  std::unique_ptr<idx::TFeatReaderUnion> u = ns.GetFullFeatReaderUnion(feat_type_id, -1);
  const std::string head = "#" + feat_type + "\t";
  for (; !u->Eof(); u->Next()) {
    const idx::TFeatInfo& fi = u->Current();
    if (fi.FeatType < feat_type_id) continue;
    if (fi.FeatType > feat_type_id) break;
    const int32_t id = fi.FeatId;
    std::string prefix;
    if (!as_dump) {
      const std::string name = u->Name();
      if (!feat_name.empty() && feat_name != name) continue;
      const int32_t cnt = u->PLF(0).DocCount;
      if (cnt <= min_freq || cnt >= max_freq) continue;
      out(head + name + "\t" + std::to_string(id) + "\t" + std::to_string(cnt));
      if (!show_docs) continue;
      prefix = " ";
    } else {
      prefix = head + std::to_string(id) + "\t";
    }
    try {
      std::unique_ptr<search::TNearSearchRes> r = ns.GetFeatReaderUnion(feat_type_id, id, 0, false);
      for (r->First(); !r->Eof(); r->Next(0)) {
        const search::TDocInfo& d = *r->GetCurrDoc();
        if (d.DocId < min_doc_id || d.DocId > max_doc_id) continue;
        out(prefix + std::to_string(d.DocId) + "\t" + std::to_string(d.PosCnt) + "\t" +
            std::to_string(std::llround(d.RankTFIDF * 100)));
      }
    } catch (const std::exception&) {
      // One feature's damaged postings do not end the export.
    }
  }
}

}  // namespace views
