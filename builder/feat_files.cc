// The sorted feature list of a first-stage index: the synchronised feature
// list sorted by (type, new id) in runs of at most ten million names, merged,
// with repeated features dropped (a list of one run is not written out).
#include <unistd.h>

#include <algorithm>

#include "builder/first_index.h"
#include "builder/internal/parallel_sort.h"
#include "builder/settings.h"
#include "builder/srt_unit.h"
#include "core/cp1251.h"
#include "core/file_util.h"
#include "index/feat_srt_name_reader.h"
#include "index/index_dir.h"
#include "index/pack_int.h"
#include "index/records_format.h"

namespace builder {
namespace {

struct TSortEntry {
  int64_t key;
  int32_t feat_id;
  std::string name;
};

int64_t KeyOf(const idx::TFeatInfo& fi) {
  return (static_cast<int64_t>(fi.FeatType) << 32) + static_cast<uint32_t>(fi.NewFeatId);
}

}  // namespace

int64_t TFirstIndex::SortFeatFile() {
  LogWriteStr(core::Cp("Сортировка списка лемм - Этап 1/2"), true);
  std::vector<std::string> runs;
  std::vector<TSortEntry> entries;
  auto sort_entries = [&] {
    internal::ParallelSort(
        entries.begin(), entries.end(),
        [](const TSortEntry& a, const TSortEntry& b) { return a.key < b.key; }, SortWorkers() + 1,
        true);
  };
  // An entry's record in a run, as the merge reads it back.
  auto info_of = [](const TSortEntry& e) {
    return idx::TFeatInfo{static_cast<int32_t>(e.key >> 32), static_cast<int32_t>(e.key), e.feat_id,
                          static_cast<int64_t>(e.name.size()), 0};
  };
  auto write_run = [&] {
    sort_entries();
    runs.push_back(ResFile("~" + std::to_string(runs.size() + 1) + "FeatTmpSrtById.tmp"));
    core::TAtomicFile run(runs.back());
    std::string buf;
    char rec[idx::kFeatInfoSize];
    for (const TSortEntry& e : entries) {
      idx::EncodeFeatInfo(rec, info_of(e));
      buf.append(rec, sizeof rec);
      buf += e.name;
      if (buf.size() >= (1u << 20)) {
        run.Write(buf);
        buf.clear();
      }
    }
    run.Write(buf);
    run.Commit();
    entries.clear();
  };
  {
    idx::TFeatSrtIdReader in(ResFile("~feat_sync.dat"));
    for (; !in.Eof(); in.Next()) {
      entries.push_back(TSortEntry{KeyOf(in.FI()), in.FI().FeatId, in.Name()});
      if (static_cast<int64_t>(entries.size()) >= FSortFeatRunSize) write_run();
    }
  }
  // A list that fits one run is merged from memory: its run would only be
  // read back by this step (a rerun of the step sorts anew).
  const bool in_memory = runs.empty();
  if (in_memory)
    sort_entries();
  else
    write_run();  // the rest, possibly nothing

  LogWriteStr(core::Cp("Сортировка списка лемм - Этап 2/2"), true);
  core::TAtomicFile feats(ResFile("idx_feats.tmp"));
  core::TAtomicFile old_new(ResFile("idx_feats.old.new"));
  int64_t count = 0;
  {
    int64_t prev_type = 0, prev_id = -1;
    std::string fbuf, obuf;
    char rec[idx::kFeatInfoSize];
    // The records in key order, runs merged; of a repeated feature the
    // first is kept.
    auto add = [&](idx::TFeatInfo fi, const std::string& name) {
      if (fi.FeatType != prev_type || fi.NewFeatId != prev_id) {
        fi.FeatStrPos = count * idx::kFeatInfoSize;
        idx::EncodeFeatInfo(rec, fi);
        fbuf.append(rec, sizeof rec);
        idx::PutStrWithLenHBin(&fbuf, name);
        obuf.append(rec, sizeof rec);
        ++count;
        if (fbuf.size() >= (4u << 20)) {
          feats.Write(fbuf);
          old_new.Write(obuf);
          fbuf.clear();
          obuf.clear();
        }
      }
      prev_type = fi.FeatType;
      prev_id = fi.NewFeatId;
    };
    if (in_memory) {
      for (const TSortEntry& e : entries) add(info_of(e), e.name);
      entries.clear();
    } else {
      std::vector<std::unique_ptr<idx::TFeatSrtIdReader>> readers;
      for (const std::string& r : runs)
        readers.push_back(std::make_unique<idx::TFeatSrtIdReader>(r));
      while (true) {
        int pick = -1;
        for (size_t i = 0; i < readers.size(); ++i) {
          if (readers[i]->Eof()) continue;
          if (pick < 0 || KeyOf(readers[i]->FI()) < KeyOf(readers[static_cast<size_t>(pick)]->FI()))
            pick = static_cast<int>(i);
        }
        if (pick < 0) break;
        idx::TFeatSrtIdReader& r = *readers[static_cast<size_t>(pick)];
        add(r.FI(), r.Name());
        r.Next();
      }
    }
    feats.Write(fbuf);
    old_new.Write(obuf);
  }
  feats.Commit();
  old_new.Commit();
  for (const std::string& r : runs) idx::DeleteFileN(r, 10);
  unlink(ResFile("et1_feats_info.dat").c_str());
  return count;
}

}  // namespace builder
