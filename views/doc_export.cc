#include "views/doc_export.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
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

// The names an export writes, each looked up once: a word's name was read
// from the feature page index for every document that holds it, a seventh
// of the export. Bounded; the collection object does not change under one
// export.
class TExportNames {
 public:
  explicit TExportNames(collection::TManyNearSearcher& ns) : ns_(ns) {}
  TExportNames(const TExportNames&) = delete;
  TExportNames& operator=(const TExportNames&) = delete;

  const std::string& Feat(int32_t type, int32_t id) {
    const uint64_t key = (uint64_t{static_cast<uint32_t>(type)} << 32) | static_cast<uint32_t>(id);
    auto it = feats_.find(key);
    if (it != feats_.end()) return it->second;
    if (feats_.size() >= kMaxFeats) feats_.clear();
    return feats_.emplace(key, ns_.GetFeatName(type, id)).first->second;
  }

  struct TType {
    std::string Name;
    bool Header = false, Date = false;
  };
  const TType& Type(int32_t type) {
    auto it = types_.find(type);
    if (it != types_.end()) return it->second;
    TType t;
    t.Name = ns_.GetFeatTypeName(type, true);
    t.Header = t.Name.size() > 4 && t.Name.compare(t.Name.size() - 4, 4, "*HDR") == 0;
    t.Date = IsDateType(ns_, type);
    return types_.emplace(type, std::move(t)).first->second;
  }

 private:
  static constexpr size_t kMaxFeats = 1 << 20;  // about 64 MB of names

  collection::TManyNearSearcher& ns_;
  std::unordered_map<uint64_t, std::string> feats_;
  std::unordered_map<int32_t, TType> types_;
};

// Entries deflated on worker threads while the next documents are read:
// deflating was three fifths of an export on one thread. Entries go into
// their archives in the order they were added.
class TDeflateQueue {
 public:
  TDeflateQueue() = default;
  TDeflateQueue(const TDeflateQueue&) = delete;
  TDeflateQueue& operator=(const TDeflateQueue&) = delete;
  ~TDeflateQueue() {
    for (auto& w : work_)
      if (w.valid()) w.wait();
  }

  // zip outlives the queue's next Finish.
  void Add(core::TZipFile& zip, std::string name, std::string value) {
    adding_.push_back({&zip, std::move(name), std::move(value), {}});
    if (adding_.size() >= kBatch) Flush();
  }

  // Puts the running batch into its archives and starts the added one.
  void Flush() {
    Drain();
    Start();
  }

  // Every entry added so far in its archive.
  void Finish() {
    Drain();
    if (adding_.empty()) return;
    Start();
    Drain();
  }

 private:
  void Start() {
    running_ = std::move(adding_);
    adding_.clear();
    const size_t n = running_.size();
    const size_t workers = std::min<size_t>(kWorkers, n);
    for (size_t w = 0; w < workers; ++w)
      work_.push_back(std::async(std::launch::async, [this, w, n, workers] {
        for (size_t i = w * n / workers; i < (w + 1) * n / workers; ++i)
          running_[i].Deflated =
              core::ZipDeflate(running_[i].Value, running_[i].Zip->CompressionLevel);
      }));
  }

  void Drain() {
    for (auto& w : work_) w.get();
    work_.clear();
    for (TEntry& e : running_) {
      e.Zip->AddFile(e.Name);
      e.Zip->SetDeflated(e.Zip->Count() - 1, e.Value, std::move(e.Deflated));
    }
    running_.clear();
  }

  // 128 documents' entries a batch; four threads keep pace with the reading.
  static constexpr size_t kBatch = 3 * 128;
  static constexpr size_t kWorkers = 4;

  struct TEntry {
    core::TZipFile* Zip;
    std::string Name, Value, Deflated;
  };
  std::vector<TEntry> adding_, running_;
  std::vector<std::future<void>> work_;
};

// One document into the set; false when no index holds it.
bool ExportOne(collection::TManyNearSearcher& ns, int64_t d, TExportSet& set, TExportNames& names,
               TDeflateQueue& queue) {
  std::unique_ptr<idx::TDocShifts> sh = ns.GetDocShift(d, 0, -1);
  if (!sh) return false;
  std::string pre = "<shifts>\n";
  char num[24];
  auto put_num = [&](std::string& out, int64_t v) {
    out.append(num, static_cast<size_t>(std::to_chars(num, num + sizeof num, v).ptr - num));
  };
  for (sh->First(); !sh->Eof(); sh->Next()) {
    put_num(pre, sh->Pos());
    pre += '\t';
    put_num(pre, sh->Shift());
    pre += '\n';
  }
  pre += "</shifts>\n<index>\n";
  std::string hdr;
  std::string text = GetDocText(ns, d, 0, -1, -1, -1, "", nullptr, false, true, true, "");
  const std::string id = std::to_string(d);

  std::string head;
  for (int z = 0; z < ns.Zones.Count(); ++z) {
    const auto zone = static_cast<int32_t>(ns.Zones.Objects(z));
    std::unique_ptr<search::TDocSearchRes> r = ns.GetDocSearchRes(d, zone, true);
    if (!r) continue;
    for (; !r->Eof(); r->Next()) {
      const search::TFeatData fd = r->CurrFeat();
      const TExportNames::TType& type = names.Type(fd.FeatType);
      const std::string& name = names.Feat(fd.FeatType, fd.FeatId);
      if (type.Header) {
        if (type.Date && !name.empty() && name[0] == '$') continue;
        hdr.append(type.Name, 0, type.Name.size() - 4);
        hdr += " = ";
        hdr += name;
        hdr += '\n';
        continue;
      }
      head = '\t';
      head += type.Name;
      head += '\t';
      head += name;
      head += '\t';
      put_num(head, fd.FeatId);
      head += '\t';
      put_num(head, fd.RankTFIDF);
      head += '\t';
      for (; !r->EofPos(); r->NextPos()) {
        pre += head;
        put_num(pre, r->CurrPos());
        pre += '|';
        put_num(pre, r->CurrFeatLen());
        pre += '|';
        put_num(pre, r->CurrSent());
        pre += '\n';
      }
    }
  }
  pre += "</index>\n";
  hdr += "DocId=" + id + "\n";
  queue.Add(set.Htm, id + ".htm", std::move(text));
  queue.Add(set.Hdr, id + ".hdr", std::move(hdr));
  queue.Add(set.Pre, id + ".pre", std::move(pre));
  return true;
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

}  // namespace

namespace {

int32_t ExportDocsToZip(collection::TManyNearSearcher& ns, const std::vector<int64_t>& doc_ids,
                        const std::string& dir, int32_t max_doc_id_in_zip, TExportNames& names) {
  TExportSet set(dir);
  // Declared after the set: its threads end before the archives go.
  TDeflateQueue queue;
  int32_t count = 0, in_set = 0;
  for (int64_t d : doc_ids) {
    ++count;
    // A set holds max_doc_id_in_zip documents, not one more.
    if (max_doc_id_in_zip > 0 && in_set >= max_doc_id_in_zip) {
      queue.Finish();
      set.Save();
      set.Restart();
      in_set = 0;
    }
    if (ExportOne(ns, d, set, names, queue)) ++in_set;
  }
  queue.Finish();
  set.Save();
  return count;
}

}  // namespace

int32_t ExportDocToZip(collection::TManyNearSearcher& ns, const std::vector<int64_t>& doc_ids,
                       const std::string& dir, int32_t max_doc_id_in_zip) {
  TExportNames names(ns);
  return ExportDocsToZip(ns, doc_ids, dir, max_doc_id_in_zip, names);
}

int32_t ExportDocToZip(collection::TManyNearSearcher& ns, const std::string& doc_id_file,
                       const std::string& dir, int32_t max_doc_id_in_zip) {
  core::TDocIdList ids;
  if (core::FileExists(doc_id_file)) ids.LoadFromFile(doc_id_file);
  return ExportDocToZip(ns, ToVector(ids), dir, max_doc_id_in_zip);
}

int32_t ExportDocToZipAll(collection::TManyNearSearcher& ns, const std::string& dir) {
  std::vector<std::unique_ptr<idx::TDocReader>> readers;
  for (int32_t i = 0; i < ns.Count(); ++i) readers.push_back(ns.GetNearSearcher(i)->GetDocReader());
  std::vector<int64_t> ids;
  int32_t count = 0;
  TExportNames names(ns);
  if (!readers.empty()) {
    idx::TDocReaderUnion u(std::move(readers));
    for (u.First(); !u.Eof(); u.Next()) {
      ids.push_back(u.Current().DocId);
      if (static_cast<int32_t>(ids.size()) == kAllBatch) {
        count += ExportDocsToZip(ns, ids, dir, kAllMaxInZip, names);
        ids.clear();
      }
    }
  }
  // A walk that ended on a whole batch has nothing left: a set of empty
  // archives after it (which unzip -t refuses) would be noise at best. An
  // empty collection still gets its one set, so an export always leaves one.
  if (!ids.empty() || count == 0) count += ExportDocsToZip(ns, ids, dir, kAllMaxInZip, names);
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
