#include "views/doc_export.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "core/typed_list.h"
#include "core/zip_file.h"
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

void AddEntry(core::TZipFile& zip, const std::string& name, const std::string& value) {
  zip.AddFile(name);
  zip.SetUncompressed(zip.Count() - 1, value);
}

// One document into the set; false when no index holds it.
bool ExportOne(collection::TManyNearSearcher& ns, int64_t d, TExportSet& set) {
  std::unique_ptr<idx::TDocShifts> sh = ns.GetDocShift(d, 0, -1);
  if (!sh) return false;
  std::string pre = "<shifts>\n";
  for (sh->First(); !sh->Eof(); sh->Next())
    pre += std::to_string(sh->Pos()) + "\t" + std::to_string(sh->Shift()) + "\n";
  pre += "</shifts>\n<index>\n";
  std::string hdr;
  const std::string text = GetDocText(ns, d, 0, -1, -1, -1, "", nullptr, false, true, true, "");
  const std::string id = std::to_string(d);

  for (int z = 0; z < ns.Zones.Count(); ++z) {
    const auto zone = static_cast<int32_t>(ns.Zones.Objects(z));
    std::unique_ptr<search::TDocSearchRes> r = ns.GetDocSearchRes(d, zone, true);
    if (!r) continue;
    for (; !r->Eof(); r->Next()) {
      const search::TFeatData fd = r->CurrFeat();
      const std::string type = ns.GetFeatTypeName(fd.FeatType, true);
      const std::string name = ns.GetFeatName(fd.FeatType, fd.FeatId);
      if (type.size() > 4 && type.compare(type.size() - 4, 4, "*HDR") == 0) {
        if (IsDateType(ns, fd.FeatType) && !name.empty() && name[0] == '$') continue;
        hdr += type.substr(0, type.size() - 4) + " = " + name + "\n";
        continue;
      }
      const std::string head = "\t" + type + "\t" + name + "\t" + std::to_string(fd.FeatId) + "\t" +
                               std::to_string(fd.RankTFIDF) + "\t";
      for (; !r->EofPos(); r->NextPos())
        pre += head + std::to_string(r->CurrPos()) + "|" + std::to_string(r->CurrFeatLen()) + "|" +
               std::to_string(r->CurrSent()) + "\n";
    }
  }
  pre += "</index>\n";
  hdr += "DocId=" + id + "\n";
  AddEntry(set.Htm, id + ".htm", text);
  AddEntry(set.Hdr, id + ".hdr", hdr);
  AddEntry(set.Pre, id + ".pre", pre);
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

int32_t ExportDocToZip(collection::TManyNearSearcher& ns, const std::vector<int64_t>& doc_ids,
                       const std::string& dir, int32_t max_doc_id_in_zip) {
  TExportSet set(dir);
  int32_t count = 0;
  for (int64_t d : doc_ids) {
    ++count;
    // A set holds max_doc_id_in_zip documents, not one more.
    if (max_doc_id_in_zip > 0 && set.Htm.Count() >= max_doc_id_in_zip) {
      set.Save();
      set.Restart();
    }
    ExportOne(ns, d, set);
  }
  set.Save();
  return count;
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
  if (!readers.empty()) {
    idx::TDocReaderUnion u(std::move(readers));
    for (u.First(); !u.Eof(); u.Next()) {
      ids.push_back(u.Current().DocId);
      if (static_cast<int32_t>(ids.size()) == kAllBatch) {
        count += ExportDocToZip(ns, ids, dir, kAllMaxInZip);
        ids.clear();
      }
    }
  }
  return count + ExportDocToZip(ns, ids, dir, kAllMaxInZip);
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
