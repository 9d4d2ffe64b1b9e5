// Deleted documents of an index folder: the deleted-id list and, per zone,
// how many deleted documents hold each feature. Both are plain text files
// beside the index (the text forms of the typed lists), replaced safely
// whenever a document is deleted, and loaded into the searcher at start and
// on every reload.
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/typed_list.h"
#include "index/doc_index.h"
#include "index/feat_id.h"
#include "index/index_dir.h"
#include "search/near_searcher.h"

namespace search {

namespace {

// "idx_docs_del_feats_freq.dat" -> "idx_docs_del_feats_freq_z<N>.dat".
std::string ZoneFileName(int32_t zone) {
  const std::string base = kDeletedFeatsFile;
  return base.substr(0, base.rfind('.')) + "_z" + std::to_string(zone) + ".dat";
}

std::string RenameError(const std::string& fn) { return "Error file rename \"" + fn + "\""; }

}  // namespace

int32_t TNearSearcher::DocDelete(idx::TDocId doc_id) {
  idx::TDoc2 d2;
  if (!FDocIndex->FindDocInfo(doc_id, d2)) return -1;
  const std::string del_fn = FIndexDir + "/" + kDeletedDocsFile;
  core::TDocIdList deleted;
  if (core::FileExists(del_fn)) deleted.LoadFromFile(del_fn);
  deleted.Sort();
  int32_t at = 0;
  // A document deleted before holds its counts already: counting it again
  // would take its features twice off their document counts.
  if (deleted.Find(doc_id, &at)) return 1;

  // The features of every zone, collected before any file changes.
  std::vector<std::vector<int64_t>> zone_feats(static_cast<size_t>(Zones.Count()));
  for (int z = 0; z < Zones.Count(); ++z) {
    const int32_t zone = static_cast<int32_t>(Zones.Objects(z));
    auto r = GetDocFeatReader(doc_id, zone, true);
    for (; r && !r->Eof(); r->Next()) {
      const TFeatData fd = r->CurrFeat();
      zone_feats[static_cast<size_t>(z)].push_back(
          idx::Feat2Int64(static_cast<uint16_t>(fd.FeatType), fd.FeatId));
    }
  }

  deleted.Add(doc_id);
  idx::ReplaceFileSafely(del_fn, deleted.GetTextStr(), RenameError(del_fn));

  for (int z = 0; z < Zones.Count(); ++z) {
    const std::string fn = FIndexDir + "/" + ZoneFileName(static_cast<int32_t>(Zones.Objects(z)));
    core::TInt64List counts;
    if (core::FileExists(fn)) {
      core::TFileStream fs(fn, core::fmOpenRead | core::fmShareDenyWrite);
      counts.LoadFromStreamDblVal(fs);
    }
    counts.Sort();
    for (int64_t key : zone_feats[static_cast<size_t>(z)]) {
      int32_t i = 0;
      if (counts.Find(key, &i)) {
        counts.PutObjectAsInt(i, counts.GetObjectAsInt(i) + 1);
      } else {
        counts.AddDbl(key, 1);
      }
    }
    idx::ReplaceFileSafely(fn, counts.GetTextStrDblVal(), RenameError(fn));
  }
  return 1;
}

void TNearSearcher::ReOpenMinus(TNearSearcher* const* /*nsa*/, int32_t /*nsa_cnt*/,
                                int32_t /*beg_index*/) {
  DeletedDocs.Clear();
  DeletedDocs.SetSorted(false);
  const std::string del_fn = FIndexDir + "/" + kDeletedDocsFile;
  const core::TDocIdList& other = DeletedDocsOtherIndexHave;
  if (core::FileExists(del_fn)) {
    core::TDocIdList l;
    l.LoadFromFile(del_fn);
    if (other.Count() > 0) {
      l.Sort();
      int32_t j = 0;
      for (int32_t i = 0; i < l.Count(); ++i) {
        while (j < other.Count() && other[j] < l[i]) DeletedDocs.Add(other[j++]);
        DeletedDocs.Add(l[i]);
        if (j < other.Count() && other[j] == l[i]) ++j;
      }
      while (j < other.Count()) DeletedDocs.Add(other[j++]);
    } else {
      for (int32_t i = 0; i < l.Count(); ++i) DeletedDocs.Add(l[i]);
    }
  } else {
    for (int32_t i = 0; i < other.Count(); ++i) DeletedDocs.Add(other[i]);
  }
  DeletedDocs.Sort();

  DeletedDocFeats.resize(static_cast<size_t>(Zones.Count()));
  for (int z = 0; z < Zones.Count(); ++z) {
    core::TInt64List& list = DeletedDocFeats[static_cast<size_t>(z)];
    list.Clear();
    list.SetSorted(false);
    const std::string fn = FIndexDir + "/" + ZoneFileName(static_cast<int32_t>(Zones.Objects(z)));
    if (core::FileExists(fn)) {
      core::TFileStream fs(fn, core::fmOpenRead | core::fmShareDenyWrite);
      list.LoadFromStreamDblVal(fs);
    }
    list.Sort();
  }
}

}  // namespace search
