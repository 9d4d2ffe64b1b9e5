/*
 * Computes the rank of a feature in a document zone from how often it occurs there, how many
 * documents hold it and how long the document is against an average. LoadDocLengths reads ids and
 * lengths and builds the lookup tables; document counts arrive separately, through CountDocs and
 * SetDocCount or from a feature file. Both must be in place before ranks are asked for, since a
 * missing count reads as one document and a missing length as the average. A caller ranking many
 * features of one document fetches DocRank once and passes it to Rank, which falls back to the
 * full formula where the tables do not reach.
 */
#include "builder/lem_slf_rank.h"

#include <algorithm>
#include <cmath>

#include "builder/run_records_format.h"
#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/errors.h"
#include "core/stream.h"
#include "index/common.h"
#include "index/feat_reader.h"

namespace builder {
namespace {

// Picks which of a zone's two count vectors a type uses: in zone 2, type 10 lands in counts_[4]
// and the other types in counts_[5].
int TypeSlot(int32_t feat_type) { return feat_type == 10 ? 0 : 1; }

}  // namespace

// The vectors are sized from zones_, so it must be declared before them in the class. Averages
// start at 1, which is also what a zone without any lengths gets.
TLemSlfRank::TLemSlfRank(bool recalc, int32_t avg_lem, int32_t avg_word, int32_t zones)
    : recalc_(recalc),
      avg_lem_(avg_lem),
      avg_word_(avg_word),
      zones_(std::max(zones, 1)),
      lengths_(static_cast<size_t>(zones_)),
      avg_length_(static_cast<size_t>(zones_), 1),
      counts_(static_cast<size_t>(zones_) * 2) {}

void TLemSlfRank::LoadDocLengths(const std::string& idx_docs_tmp) {
  // Without the list (a step run on its own) every document counts as one
  // of average length.
  if (!core::FileExists(idx_docs_tmp)) return;
  core::TBuffFileStream in(idx_docs_tmp, core::fmOpenRead | core::fmShareDenyWrite, 4 << 20);
  const int64_t size = in.Size();
  char head[4];
  if (in.Read(head, 4) < 4)
    throw core::CorruptionError("Document list \"" + idx_docs_tmp + "\" is cut short");
  // An entry is the fixed record followed by one 4-byte length per zone, so zones_ must equal the
  // zone count the list was written with.
  const int64_t entry = kDoc2Size + 4 * static_cast<int64_t>(zones_);
  const int64_t count = static_cast<int32_t>(core::DecodeFixed32(head));
  // Checked before the reserves below, so a damaged count cannot ask for more memory than the file
  // could fill. Bytes beyond the last counted entry are tolerated.
  if (count < 0 || count > (size - 4) / entry)
    throw core::CorruptionError("Document list \"" + idx_docs_tmp + "\" holds " +
                                std::to_string((size - 4) / entry) + " documents, not " +
                                std::to_string(count));
  doc_ids_.clear();
  doc_ids_.reserve(static_cast<size_t>(count));
  for (auto& l : lengths_) {
    l.clear();
    l.reserve(static_cast<size_t>(count));
  }
  std::vector<int64_t> sum(static_cast<size_t>(zones_), 0), docs(static_cast<size_t>(zones_), 0);
  std::string rec(static_cast<size_t>(entry), '\0');
  for (int64_t i = 0; i < count; ++i) {
    in.ReadBuffer(rec.data(), entry);
    const idx::TDoc2 d = DecodeDoc2(rec.data());
    // Ids must rise strictly, because DocSlot finds them by binary search or by distance from the
    // first.
    if (!doc_ids_.empty() && d.DocId <= doc_ids_.back())
      throw core::CorruptionError("Document list \"" + idx_docs_tmp + "\": document " +
                                  std::to_string(d.DocId) + " out of order");
    doc_ids_.push_back(d.DocId);
    for (int32_t z = 0; z < zones_; ++z) {
      const auto len = static_cast<int32_t>(
          core::DecodeFixed32(rec.data() + kDoc2Size + 4 * static_cast<size_t>(z)));
      lengths_[static_cast<size_t>(z)].push_back(len);
      // Documents of unknown length stay out of the average; they are given that average later.
      if (len > 0) {
        sum[static_cast<size_t>(z)] += len;
        ++docs[static_cast<size_t>(z)];
      }
    }
  }
  slot_.clear();
  if (!doc_ids_.empty() && std::is_sorted(doc_ids_.begin(), doc_ids_.end())) {
    const uint64_t span =
        static_cast<uint64_t>(doc_ids_.back()) - static_cast<uint64_t>(doc_ids_.front());
    // A direct table is built only when ids are dense enough: 1,000 documents allow a span below
    // 5,024. Ids 10, 12, 15 give slots 0, -1, 1, -1, -1, 2, where -1 marks an id not in the list.
    if (span < 4 * static_cast<uint64_t>(doc_ids_.size()) + 1024) {
      slot_.assign(static_cast<size_t>(span) + 1, -1);
      // Backwards, so a repeated id answers with its first place as a
      // binary search does.
      for (size_t k = doc_ids_.size(); k-- > 0;)
        slot_[static_cast<size_t>(doc_ids_[k] - doc_ids_.front())] = static_cast<int32_t>(k);
    }
  }
  // A word counted twice in a document split between two chunks may count
  // more documents than the batch has; past 4 MiB of table (a batch of half
  // a million documents) the rest is computed.
  log10_docs_.resize(static_cast<size_t>(std::min<int64_t>(count * 2 + 2, 1 << 20)));
  // Starts at 1 because the logarithm of 0 is not finite; entry 0 is never read, as Rank asks for
  // docs >= 1 first.
  for (size_t d = 1; d < log10_docs_.size(); ++d)
    log10_docs_[d] = static_cast<float>(std::log10(static_cast<double>(d)));
  // Same size as log10_docs_, so one bound check in Rank covers both tables.
  weights_.resize(log10_docs_.size());
  for (size_t d = 1; d < log10_docs_.size(); ++d)
    weights_[d] = idx::RankWeight(log10_docs_[d], 0.16);
  for (int32_t z = 0; z < zones_; ++z) {
    const auto i = static_cast<size_t>(z);
    // Rounds to the nearest whole number, at least 1: a sum of 10 over 4 documents gives (10 + 2)
    // / 4 = 3.
    avg_length_[i] =
        docs[i] > 0 ? static_cast<int32_t>(std::max<int64_t>(1, (sum[i] + docs[i] / 2) / docs[i]))
                    : 1;
  }
  // Without recalculation every rank is 99: no document has parts.
  const int32_t part_zones = recalc_ ? zones_ : 0;
  parts_.assign(static_cast<size_t>(part_zones), {});
  form_parts_.assign(static_cast<size_t>(part_zones), 0);
  for (int32_t z = 0; z < part_zones; ++z) {
    std::vector<double>& p = parts_[static_cast<size_t>(z)];
    // AvgFor reads avg_length_, so the averages have to be final by now.
    const int32_t avg[2] = {AvgFor(z, 10), AvgFor(z, 30)};
    const size_t types = avg[0] == avg[1] ? 1 : 2;
    // When both types share an average their parts are equal and one row per document serves both;
    // otherwise the second row starts kPartCounts further on.
    form_parts_[static_cast<size_t>(z)] = types == 1 ? 0 : kPartCounts;
    p.resize(doc_ids_.size() * types * kPartCounts);
    for (size_t k = 0; k < doc_ids_.size(); ++k) {
      const int32_t len = lengths_[static_cast<size_t>(z)][k];
      const int32_t length = len > 0 ? len : avg_length_[static_cast<size_t>(z)];
      for (size_t t = 0; t < types; ++t)
        for (int32_t c = 1; c <= kPartCounts; ++c)
          p[(k * types + t) * kPartCounts + static_cast<size_t>(c - 1)] =
              idx::RankDocPart(c, avg[t], length);
    }
  }
}

// An average given to the constructor, if positive, wins over the measured one for every zone.
int32_t TLemSlfRank::AvgFor(int32_t zone, int32_t feat_type) const {
  const int32_t avg = avg_length_[static_cast<size_t>(zone)];
  const int32_t avg_lem = avg_lem_ > 0 ? avg_lem_ : avg;
  const int32_t avg_word = avg_word_ > 0 ? avg_word_ : avg;
  return feat_type == 10 ? avg_lem : avg_word;
}

// Null means that no counts are kept for this zone or type; writers then do nothing and DocCount
// answers 0.
std::vector<int32_t>* TLemSlfRank::Counts(int32_t zone, int32_t feat_type) {
  if (zone < 0 || zone >= zones_ || !Recalculated(feat_type)) return nullptr;
  return &counts_[static_cast<size_t>(zone) * 2 + static_cast<size_t>(TypeSlot(feat_type))];
}

const std::vector<int32_t>* TLemSlfRank::Counts(int32_t zone, int32_t feat_type) const {
  return const_cast<TLemSlfRank*>(this)->Counts(zone, feat_type);
}

// Adds to what is there, so partial counts of one feature can be summed: 2 and then 3 give 5. Ids
// skipped while growing hold 0.
void TLemSlfRank::CountDocs(int32_t zone, int32_t feat_type, int32_t feat_id, int32_t docs) {
  std::vector<int32_t>* c = Counts(zone, feat_type);
  if (c == nullptr || feat_id < 0) return;
  if (static_cast<size_t>(feat_id) >= c->size()) c->resize(static_cast<size_t>(feat_id) + 1, 0);
  (*c)[static_cast<size_t>(feat_id)] += docs;
}

// Replaces the count where CountDocs adds, so loading the same file again does not double it.
void TLemSlfRank::SetDocCount(int32_t zone, int32_t feat_type, int32_t feat_id, int32_t docs) {
  std::vector<int32_t>* c = Counts(zone, feat_type);
  if (c == nullptr || feat_id < 0) return;
  if (static_cast<size_t>(feat_id) >= c->size()) c->resize(static_cast<size_t>(feat_id) + 1, 0);
  (*c)[static_cast<size_t>(feat_id)] = docs;
}

int32_t TLemSlfRank::DocCount(int32_t zone, int32_t feat_type, int32_t feat_id) const {
  const std::vector<int32_t>* c = Counts(zone, feat_type);
  if (c == nullptr || feat_id < 0 || static_cast<size_t>(feat_id) >= c->size()) return 0;
  return (*c)[static_cast<size_t>(feat_id)];
}

// Counts per zone and type slot: a feature present in two zones is counted twice.
int64_t TLemSlfRank::CountedFeatures() const {
  int64_t n = 0;
  for (const std::vector<int32_t>& c : counts_)
    n += std::count_if(c.begin(), c.end(), [](int32_t v) { return v > 0; });
  return n;
}

void TLemSlfRank::LoadDocCounts(const std::string& idx_feats_dat) {
  idx::TFeatReader r(idx_feats_dat, 0, 4 << 20);
  // The file may have fewer zones than this object; counts of the zones beyond are left as they
  // were.
  const int32_t zones = std::min(zones_, r.ZoneCount());
  for (r.First(); !r.Eof(); r.Next()) {
    const idx::TFeatInfo& f = r.Current();
    if (f.FeatType < 10) continue;
    if (f.FeatType > 30) break;  // the file is ordered by type
    if (!Recalculated(f.FeatType)) continue;
    for (int32_t z = 0; z < zones; ++z) SetDocCount(z, f.FeatType, f.NewFeatId, r.PLF(z).DocCount);
  }
}

int32_t TLemSlfRank::DocSlot(int64_t doc_id) const {
  // A filled slot_ implies at least one document, so front and back are valid here.
  if (!slot_.empty()) {
    if (doc_id < doc_ids_.front() || doc_id > doc_ids_.back()) return -1;
    return slot_[static_cast<size_t>(doc_id - doc_ids_.front())];
  }
  const auto it = std::lower_bound(doc_ids_.begin(), doc_ids_.end(), doc_id);
  if (it == doc_ids_.end() || *it != doc_id) return -1;
  return static_cast<int32_t>(it - doc_ids_.begin());
}

// The zone is not checked here; callers do that first. An unknown document gives 0.
int32_t TLemSlfRank::DocLength(int32_t zone, int64_t doc_id) const {
  const int32_t k = DocSlot(doc_id);
  return k < 0 ? 0 : lengths_[static_cast<size_t>(zone)][static_cast<size_t>(k)];
}

uint8_t TLemSlfRank::Rank(int32_t zone, const idx::TFeatPosInfo& first, int32_t occurrences) const {
  // In these cases the last overload returns before it uses docs or length, so the lookups are
  // skipped and 1, 1 merely fills the arguments.
  if (!Recalculated(first.FeatType) || !recalc_ || zone < 0 || zone >= zones_)
    return Rank(zone, first, occurrences, 1, 1);
  return Rank(zone, first, occurrences, RankDocs(zone, first.FeatType, first.FeatId),
              RankLength(zone, first.DocId));
}

int32_t TLemSlfRank::RankDocs(int32_t zone, int32_t feat_type, int32_t feat_id) const {
  return std::max(1, DocCount(zone, feat_type, feat_id));
}

int32_t TLemSlfRank::RankLength(int32_t zone, int64_t doc_id) const {
  if (zone < 0 || zone >= zones_) return 0;
  // A document whose length is unknown (a text without shift lines) counts
  // as one of average length.
  const int32_t len = DocLength(zone, doc_id);
  return len > 0 ? len : avg_length_[static_cast<size_t>(zone)];
}

TLemSlfRank::TDocRank TLemSlfRank::DocRank(int32_t zone, int64_t doc_id) const {
  TDocRank r;
  if (zone < 0 || zone >= zones_) {
    r.Length = 0;
    return r;
  }
  const auto z = static_cast<size_t>(zone);
  const int32_t k = DocSlot(doc_id);
  const int32_t len = k < 0 ? 0 : lengths_[z][static_cast<size_t>(k)];
  r.Length = len > 0 ? len : avg_length_[z];
  if (k >= 0 && z < parts_.size()) {
    r.FormParts = form_parts_[z];
    // The stride is one or two rows, as laid out by LoadDocLengths. The pointer reaches into
    // parts_, so it is invalid after another load.
    r.Parts =
        parts_[z].data() + static_cast<size_t>(k) * static_cast<size_t>(kPartCounts + r.FormParts);
  }
  return r;
}

uint8_t TLemSlfRank::Rank(int32_t zone, const idx::TFeatPosInfo& first, int32_t occurrences,
                          int32_t docs, const TDocRank& doc) const {
  // The tables cover only 1 to kPartCounts occurrences and document counts below the table size;
  // anything else takes the full formula.
  if (doc.Parts != nullptr && Recalculated(first.FeatType) && recalc_ && occurrences >= 1 &&
      occurrences <= kPartCounts && docs >= 1 && static_cast<size_t>(docs) < log10_docs_.size()) {
    // Three occurrences of type 10 read Parts[2], of another type Parts[FormParts + 2].
    const double part = doc.Parts[static_cast<size_t>((first.FeatType == 10 ? 0 : doc.FormParts) +
                                                      occurrences - 1)];
    uint8_t rank = 0;
    // When the quick way gives no answer, the rank is computed from the logarithm, with the same
    // 0.16 that weights_ was built with.
    if (idx::RankOfDocPartQuick(part, weights_[static_cast<size_t>(docs)], &rank)) return rank;
    return idx::RankOfDocPart(part, log10_docs_[static_cast<size_t>(docs)], 0.16);
  }
  return Rank(zone, first, occurrences, docs, doc.Length);
}

uint8_t TLemSlfRank::Rank(int32_t zone, const idx::TFeatPosInfo& first, int32_t occurrences,
                          int32_t docs, int32_t length) const {
  // The order matters: a type that is not recalculated keeps its own rank even when recalculation
  // is off, and only the others get 99.
  if (!Recalculated(first.FeatType)) return first.Rank;
  if (!recalc_) return 99;
  if (zone < 0 || zone >= zones_) return 99;
  const int32_t avg_lem = AvgFor(zone, 10);
  const int32_t avg_word = AvgFor(zone, 30);
  // Beyond the table, or when no list was loaded and it is empty, GetDocRank is called without a
  // ready logarithm.
  if (docs >= 1 && static_cast<size_t>(docs) < log10_docs_.size())
    return idx::GetDocRank2(first.FeatType, std::max(1, occurrences), avg_lem, avg_word, docs,
                            length, first.Rank, log10_docs_[static_cast<size_t>(docs)], 0.16);
  return idx::GetDocRank(first.FeatType, std::max(1, occurrences), avg_lem, avg_word, docs, length,
                         first.Rank);
}

}  // namespace builder
