// Step 4000 of an iteration: the features of the batch receive the ids of
// the collection. The batch's feature list is sorted by name in bounded
// runs; under the lock of the synchronisation folder the runs are merged
// with the folder's name dictionary "feat_srt_name.dat", new names of a
// synchronised type get the next free id of their type, and the new
// dictionary replaces the old one. The batch gets its id table
// "~feat_sync.dat" and its name file "idx_feat_srt.dat".
//
// The replacement of the dictionary is the only moment at which the folder
// changes. Every rename is checked; the old files are kept as ".bak" until
// all three new files are in place, and a replacement cut short (a failed
// rename, a killed process) is rolled back to the old dictionary, at once
// or by the next synchronisation in the folder, so that an id once handed
// out and recorded is never handed out again.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <tuple>

#include "builder/crash_point.h"
#include "builder/first_index.h"
#include "builder/internal/parallel_sort.h"
#include "builder/settings.h"
#include "builder/srt_unit.h"
#include "builder/sync_lock.h"
#include "core/buff_file_stream.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "index/descr_file.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/feat_smc_format.h"
#include "index/feat_srt_name_reader.h"
#include "index/index_dir.h"
#include "index/records_format.h"

namespace builder {
namespace {

constexpr int32_t kReadBuffer = 1 << 20;
constexpr int32_t kWriteBuffer = 8 << 20;
constexpr int kFileTries = 10;
constexpr int32_t kMaxNewFeatId = std::numeric_limits<int32_t>::max() - 10;
constexpr size_t kTypeSlots = idx::kMaxFeatType + 1;

// The dictionary files of a synchronisation folder, in the order in which
// the new versions are renamed in: the summary and the page directory
// first, the names last, so that the names file in place says which
// version the folder holds.
struct TDictFile {
  const char* Name;
  const char* New;
  const char* Bak;
};
constexpr TDictFile kDictFiles[] = {
    {"feat_srt_name.smc", "~feat_srt_name.smc", "feat_srt_name.smc.bak"},
    {"feat_srt_name.spg", "~feat_srt_name.spg", "feat_srt_name.spg.bak"},
    {"feat_srt_name.dat", "~feat_srt_name.dat", "feat_srt_name.bak"},
};
constexpr const TDictFile& kDictNames = kDictFiles[2];

struct TRunItem {
  uint16_t Type = 0;
  int32_t Id = 0;
  std::string Name;
};

bool RunItemLess(const TRunItem& a, const TRunItem& b) {
  const int c = idx::CompareFeatNames(a.Type, a.Name, b.Type, b.Name);
  return c != 0 ? c < 0 : a.Id < b.Id;
}

[[noreturn]] void Damaged(const std::string& file, const std::string& what) {
  throw core::CorruptionError("Damaged dictionary \"" + file + "\": " + what);
}

void MustRename(const std::string& from, const std::string& to, const std::string& fail_name) {
  const bool fail = !fail_name.empty() && core::ExtractFileName(from) == fail_name;
  if (fail || !idx::RenameFileN(from, to, kFileTries))
    throw core::FileError("Cannot rename \"" + from + "\" to \"" + to + "\"");
}

bool Exists(const std::string& fn) { return core::FileExists(fn); }

std::string ReadAll(const std::string& fn) {
  std::string bytes;
  if (!core::ReadWholeFile(fn, bytes)) throw core::FileError("Cannot read \"" + fn + "\"");
  return bytes;
}

}  // namespace

// A replacement that stopped half-way leaves ".bak" files. The names file
// is renamed away last and renamed in last: while "feat_srt_name.dat" is
// missing and its ".bak" exists the new version never arrived, and the old
// files are put back; while both exist the new version is complete and
// only the old files are left to delete.
void TFirstIndex::RecoverFeatDictionary(const std::string& dir) {
  auto f = [&](const char* name) { return core::JoinPath(dir, name); };
  const bool names = Exists(f(kDictNames.Name));
  const bool names_bak = Exists(f(kDictNames.Bak));
  bool any_bak = false;
  for (const TDictFile& d : kDictFiles) any_bak = any_bak || Exists(f(d.Bak));
  if (!any_bak) return;
  if (names && names_bak) {
    LogWriteStr("Finish the replacement of feat_srt_name.dat", true);
    for (const TDictFile& d : kDictFiles)
      if (Exists(f(d.Bak)) && !idx::DeleteFileN(f(d.Bak), kFileTries))
        throw core::FileError("Cannot delete \"" + f(d.Bak) + "\"");
    return;
  }
  LogWriteStr("Restore feat_srt_name.dat from its .bak files", true);
  // Old names in place (the move aside stopped before them) or not: every
  // ".bak" is an old file whose place is free or holds a new version.
  for (const TDictFile& d : kDictFiles) {
    if (Exists(f(d.Bak))) {
      MustRename(f(d.Bak), f(d.Name), "");
    } else if (!names_bak) {
      // The move aside stopped before this file: it is the old one.
    } else if (Exists(f(d.Name))) {
      // All old files were moved aside before any new one came in, so this
      // one is new; the old dictionary had none.
      if (!idx::DeleteFileN(f(d.Name), kFileTries))
        throw core::FileError("Cannot delete \"" + f(d.Name) + "\"");
    }
  }
}

void TFirstIndex::ReplaceFeatDictionary(const std::string& dir) {
  auto f = [&](const char* name) { return core::JoinPath(dir, name); };
  for (const TDictFile& d : kDictFiles)
    if (Exists(f(d.Bak)) && !idx::DeleteFileN(f(d.Bak), kFileTries))
      throw core::FileError("Cannot delete \"" + f(d.Bak) + "\"");
  CrashPoint("feat_sync_replace_begin");
  try {
    for (const TDictFile& d : kDictFiles) {
      if (Exists(f(d.Name))) MustRename(f(d.Name), f(d.Bak), FTestFailRename);
      CrashPoint(std::string("feat_sync_bak_") + d.Name);
    }
    for (const TDictFile& d : kDictFiles) {
      MustRename(f(d.New), f(d.Name), FTestFailRename);
      CrashPoint(std::string("feat_sync_new_") + d.Name);
    }
  } catch (const core::Exception& e) {
    // Back to the old dictionary before the error goes on.
    try {
      RecoverFeatDictionary(dir);
    } catch (const core::Exception& e2) {
      throw core::FileError(std::string(e.what()) +
                            "; restoring the old dictionary failed: " + e2.what());
    }
    throw;
  }
  // The old files last: the ".bak" of the names file goes after the others.
  for (const TDictFile& d : kDictFiles) {
    if (Exists(f(d.Bak))) idx::DeleteFileN(f(d.Bak), kFileTries);
    CrashPoint(std::string("feat_sync_del_") + d.Bak);
  }
}

std::vector<std::string> TFirstIndex::WriteFeatNameRuns() {
  std::vector<std::string> runs;
  const int64_t max_items = std::max<int64_t>(1, SortFeatListMaxSize);
  std::vector<TRunItem> items;
  int64_t bytes = 0;
  auto write_run = [&] {
    internal::ParallelSort(items.begin(), items.end(), RunItemLess, SortWorkers() + 1, false);
    const std::string fn = ResFile("~" + std::to_string(runs.size() + 1) + "FeatTmpSrtByName.tmp");
    core::TBuffFileStream out(fn, core::fmCreate, kWriteBuffer);
    runs.push_back(fn);
    std::string rec;
    for (const TRunItem& it : items) {
      rec.clear();
      idx::PutFlatFeatNameRecord(&rec, it.Type, it.Id, it.Name);
      out.WriteString(rec);
    }
    out.SaveBuffer();
    items.clear();
    bytes = 0;
  };
  {
    const std::string list = ResFile("et1_feats_info.dat");
    idx::TFeatSrtIdReader in(list);
    for (; !in.Eof(); in.Next()) {
      const idx::TFeatInfo& fi = in.FI();
      if (fi.FeatType < 0 || fi.FeatType > idx::kMaxFeatType)
        throw core::CorruptionError("Feature type " + std::to_string(fi.FeatType) + " in \"" +
                                    list + "\" is outside 0.." + std::to_string(idx::kMaxFeatType));
      if (in.Name().size() > static_cast<size_t>(std::numeric_limits<int16_t>::max()))
        throw core::CorruptionError("Feature name of " + std::to_string(in.Name().size()) +
                                    " bytes in \"" + list + "\" is too long");
      items.push_back({static_cast<uint16_t>(fi.FeatType), fi.FeatId, in.Name()});
      bytes += static_cast<int64_t>(in.Name().size()) + 8;
      if (static_cast<int64_t>(items.size()) >= max_items || bytes > 20 * max_items) write_run();
    }
  }
  write_run();  // the rest, even when empty: there is always one run
  return runs;
}

int64_t TFirstIndex::SetNewFeatIdLocalNew() {
  const std::string dir = FFeatSyncPath.empty() ? AMainFileDir : FFeatSyncPath;
  auto sync_file = [&](const char* name) { return core::JoinPath(dir, name); };
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::vector<int32_t> max_used(kTypeSlots, 0);
  std::vector<uint8_t> synced = FFeatTypeSync;
  synced.resize(kTypeSlots, 0);
  LogWriteStr(core::Cp("Синхронизация лемм и словоформ - 1/2"), true);
  const std::vector<std::string> runs = WriteFeatNameRuns();

  TSyncLock lock(dir, ResFileDir);
  LogWriteStr(core::Cp("Синхронизация лемм и словоформ - 2/2"), true);
  RecoverFeatDictionary(dir);
  const std::string dict = sync_file(kDictNames.Name);
  if (Exists(dict)) {
    LogWriteStr("Filesize feat_srt_name.dat: " + std::to_string(GetFileSize(dict)), true);
  } else {
    LogWriteStr("File now not exist: feat_srt_name.dat", true);
    core::TFileStream(dict, core::fmCreate);
  }
  const std::string smc = sync_file(kDictFiles[0].Name);
  std::vector<int64_t> names_max(kTypeSlots, 0);  // the highest id of each type in the dictionary
  auto check_entry = [&](const idx::TFeatSrtNameReader& g, uint16_t prev_type,
                         const std::string& prev_name, bool first) {
    if (g.FeatType() > idx::kMaxFeatType)
      Damaged(dict, "feature type " + std::to_string(g.FeatType()));
    if (!first && idx::CompareFeatNames(prev_type, prev_name, g.FeatType(), g.Name()) >= 0)
      Damaged(dict, "names out of order at type " + std::to_string(g.FeatType()));
  };
  auto guarded = [&](auto&& fn) {
    try {
      fn();
    } catch (const core::CorruptionError& e) {
      const std::string what = e.what();
      if (what.rfind("Damaged dictionary", 0) == 0) throw;
      Damaged(dict, what);
    }
  };
  std::unique_ptr<idx::TFeatSrtNameReader> g;
  guarded([&] { g = std::make_unique<idx::TFeatSrtNameReader>(dict); });
  const bool with_smc = Exists(smc);
  if (with_smc) {
    LogWriteStr("Open feat_srt_name.smc", true);
    for (const idx::TFeatSmcData& r : idx::DecodeFeatSmc(ReadAll(smc), smc)) {
      if (r.MaxUsedId < 0 || r.MaxUsedId > std::numeric_limits<int32_t>::max())
        Damaged(smc, "highest id " + std::to_string(r.MaxUsedId) + " of type " +
                         std::to_string(r.FeatTypeId));
      int32_t& m = max_used[static_cast<size_t>(r.FeatTypeId)];
      m = std::max(m, static_cast<int32_t>(r.MaxUsedId));
    }
  } else {
    LogWriteStr("Without feat_srt_name.smc; Find max ids in feat_srt_name.dat", true);
    guarded([&] {
      for (; !g->Eof(); g->Next()) {
        if (g->FeatType() > idx::kMaxFeatType)
          Damaged(dict, "feature type " + std::to_string(g->FeatType()));
        int32_t& m = max_used[g->FeatType()];
        m = std::max(m, g->CurrentId());
      }
      g->First();
    });
  }
  const std::vector<int32_t> max_before = max_used;

  idx::TFeatNameFileWriter out_dict(sync_file(kDictNames.New), FZipFeatSync,
                                    idx::kFeatNameMaxPageSize);
  idx::TFeatNameFileWriter out_local(ResFile(idx::kIdxFeatSrtFile), FZipFeatSync,
                                     idx::kFeatNameMaxPageSize);
  core::TBuffFileStream out_map(ResFile("~feat_sync.dat"), core::fmCreate, kWriteBuffer);
  int64_t new_count = 0;
  {
    std::vector<std::unique_ptr<idx::TFeatSrtNameReader>> run_readers;
    std::vector<idx::TFeatSrtNameReader*> ptrs;
    for (const std::string& r : runs) {
      run_readers.push_back(std::make_unique<idx::TFeatSrtNameReader>(r));
      ptrs.push_back(run_readers.back().get());
    }
    idx::TFeatSrtNameReaderUnion u(ptrs, static_cast<int32_t>(ptrs.size()), true);
    uint16_t prev_type = 0;
    std::string prev_name;
    bool g_first = true;
    // Moves the dictionary on, checking what the folder holds.
    auto g_next = [&] {
      prev_type = g->FeatType();
      prev_name = g->Name();
      g_first = false;
      guarded([&] { g->Next(); });
      if (!g->Eof()) check_entry(*g, prev_type, prev_name, false);
    };
    auto g_keep = [&] {
      names_max[g->FeatType()] = std::max<int64_t>(names_max[g->FeatType()], g->CurrentId());
      out_dict.Add(g->FeatType(), g->CurrentId(), g->Name());
    };
    if (!g->Eof()) check_entry(*g, 0, "", true);
    std::string rec(idx::kFeatInfoSize, '\0');
    auto write_map = [&](uint16_t t, int32_t id, int32_t local, const std::string& name) {
      idx::EncodeFeatInfo(rec.data(),
                          idx::TFeatInfo{t, id, local, static_cast<int64_t>(name.size()), 0});
      out_map.WriteString(rec);
      out_map.WriteString(name);
    };
    for (; !u.Eof(); u.Next()) {
      const uint16_t t = u.FeatType();
      const std::string& s = u.Name();
      while (!g->Eof() && idx::CompareFeatNames(g->FeatType(), g->Name(), t, s) < 0) {
        g_keep();
        g_next();
      }
      if (g->Eof() || g->FeatType() != t || g->Name() != s) {
        ++new_count;
        int32_t y = u.CurrentId();
        if (synced[t] != 0) {
          if (max_used[t] > kMaxNewFeatId)
            throw core::Exception("Error max new feat id more then (MaxInt - 10)");
          y = ++max_used[t];
        }
        out_dict.Add(t, y, s);
        out_local.Add(t, y, s);
        write_map(t, y, u.CurrentId(), s);
      } else {
        g_keep();
        out_local.Add(t, g->CurrentId(), s);
        write_map(t, g->CurrentId(), u.CurrentId(), s);
        g_next();
      }
    }
    while (!g->Eof()) {
      g_keep();
      g_next();
    }
    (void)g_first;
  }
  g.reset();
  // A summary behind its dictionary would hand out ids that are taken.
  if (with_smc)
    for (size_t t = 0; t < kTypeSlots; ++t)
      if (synced[t] != 0 && names_max[t] > max_before[t])
        Damaged(smc, "type " + std::to_string(t) + " holds id " + std::to_string(names_max[t]) +
                         " above its highest id " + std::to_string(max_before[t]) +
                         " (delete the file to have it rebuilt from the dictionary)");
  const int64_t full_count = out_dict.Count();
  out_dict.Finish(sync_file(kDictFiles[1].New));
  out_local.Finish(ResFile("idx_feat_srt.spg"), new_count);
  out_map.SaveBuffer();

  const idx::TFeatNamePageState& st = out_dict.State();
  auto at = [](const std::vector<int64_t>& v, size_t t, int64_t def) {
    return t < v.size() ? v[t] : def;
  };
  std::string smc_bytes;
  for (size_t t = 0; t < kTypeSlots; ++t) {
    const int64_t pages = at(st.N_PageCount, t, 0);
    if (max_used[t] > 0 || pages > 0)
      idx::PutFeatSmcRecord(&smc_bytes, {static_cast<int32_t>(t), max_used[t],
                                         pages > 0 ? at(st.N_PagePos, t, -1) : -1, pages});
  }
  core::WriteFileAtomic(sync_file(kDictFiles[0].New), smc_bytes);
  if (FSaveFeatSyncLog) {
    std::string log =
        "\r\nPath: " + ResFileDir + "\r\nFull feat count: " + FormatThousands(full_count) + "\r\n";
    for (size_t t = 0; t < kTypeSlots; ++t) {
      const int64_t pages = at(st.N_PageCount, t, 0), freqs = at(st.N_Freqs, t, 0);
      if (max_used[t] > 0 || pages > 0 || freqs > 0)
        log += "SaveFeatId=" + std::to_string(t) + "; MaxUsedId=" + FormatThousands(max_used[t]) +
               "; PageBegPosition=" + FormatThousands(pages > 0 ? at(st.N_PagePos, t, -1) : -1) +
               "; PageCount=" + FormatThousands(pages) + "; Freq = " + FormatThousands(freqs) +
               "\r\n";
    }
    core::TFileStream lf(sync_file("feat_srt_name.log"), Exists(sync_file("feat_srt_name.log"))
                                                             ? core::fmOpenReadWrite
                                                             : core::fmCreate);
    lf.Seek(0, core::TSeekOrigin::soEnd);
    lf.WriteString(log);
  }
  for (const std::string& r : runs) idx::DeleteFileN(r, kFileTries);
  ReplaceFeatDictionary(dir);
  LogWriteStr(
      core::Cp("Синхронизация лемм и словоформ - определено новых ") + FormatThousands(new_count),
      true);
  LogWriteStr("Full feat count: " + std::to_string(full_count), true);
  return new_count;
}

}  // namespace builder
