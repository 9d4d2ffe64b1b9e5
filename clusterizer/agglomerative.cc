// Agglomerative clustering over the similarity matrix: repeatedly merge the
// pair of slots with the greatest recorded nearest-neighbour similarity until
// no slot has a partner at or above the threshold. The medoid variant moves a
// merged cluster to its medoid's slot and reads the matrix only; the centroid
// variant keeps the cluster in its first slot and rewrites that slot's cells.
#include <cmath>
#include <iostream>
#include <optional>

#include "clusterizer/matrix.h"

namespace clusterizer {

namespace {

constexpr uint32_t kNone = SClusterData::kNoPartner;

class TMerger {
 public:
  // slots as the caller set them up (alive, members, norm).
  TMerger(const CMatrix& matrix, std::vector<SClusterData>& slots, double threshold)
      : matrix_(matrix), threshold_(threshold), slots_(slots) {
    for (uint32_t s = 0; s < slots_.size(); ++s) SearchPartner(s);
  }

  // The nearest other alive slot; no partner when it is below the threshold.
  void SearchPartner(uint32_t s) {
    SClusterData& slot = slots_[s];
    slot.partner = kNone;
    for (uint32_t j = 0; j < slots_.size(); ++j) {
      if (j == s || !slots_[j].alive) continue;
      const double v = matrix_.at(s, j);
      if (slot.partner == kNone || v > slot.bestSimilarity) {
        slot.partner = j;
        slot.bestSimilarity = v;
      }
    }
    if (slot.bestSimilarity < threshold_) slot.partner = kNone;
  }

  // The alive slot with a partner and the greatest similarity (lowest slot
  // on ties), or nothing when the merging is over.
  std::optional<uint32_t> ChoosePair() const {
    std::optional<uint32_t> best;
    for (uint32_t s = 0; s < slots_.size(); ++s) {
      const SClusterData& slot = slots_[s];
      if (!slot.alive || slot.partner == kNone) continue;
      if (!best || slot.bestSimilarity > slots_[*best].bestSimilarity) best = s;
    }
    return best;
  }

  // After c1 and c2 merged into slot m: every partner pointing at c1 or c2
  // now points at m or is searched afresh.
  void UpdatePartners(uint32_t c1, uint32_t c2, uint32_t m) {
    for (uint32_t k = 0; k < slots_.size(); ++k) {
      SClusterData& slot = slots_[k];
      if (!slot.alive || slot.partner == kNone) continue;
      if (k == m) {
        SearchPartner(k);
        continue;
      }
      const double v = matrix_.at(k, m);
      if (v > slot.bestSimilarity) {
        slot.partner = m;
        slot.bestSimilarity = v;
      } else if (slot.partner == c1 || slot.partner == c2) {
        SearchPartner(k);
      }
    }
  }

 private:
  const CMatrix& matrix_;
  double threshold_;
  std::vector<SClusterData>& slots_;
};

// One slot per document: slot s holds document s.
std::vector<SClusterData> DocumentSlots(uint32_t n) {
  std::vector<SClusterData> slots(n);
  for (uint32_t s = 0; s < n; ++s) slots[s].memberIds.insert(s);
  return slots;
}

void PrintMembers(const char* label, const std::set<uint32_t>& ids) {
  std::cout << label;
  for (uint32_t id : ids) std::cout << ' ' << id;
  std::cout << std::endl;
}

void PrintUnion(uint32_t c1, uint32_t c2, const std::vector<SClusterData>& slots) {
  std::cout << "Union: #" << c1 << " and #" << c2 << std::endl;
  PrintMembers("C1:", slots[c1].memberIds);
  PrintMembers("C2:", slots[c2].memberIds);
}

// Numbers the alive slots and turns each into a cluster; weight(d, slot)
// gives a member's weight and status in the medoid variant.
template <typename MemberFill>
std::unique_ptr<CClusters> Finish(const CMatrix& matrix, const CFilesTable& files,
                                  std::vector<SClusterData>& slots, double closeThreshold,
                                  MemberFill fill) {
  uint32_t next = 0;
  for (SClusterData& slot : slots)
    if (slot.alive) slot.id = next++;
  auto clusters = std::make_unique<CClusters>();
  for (uint32_t i = 0; i < slots.size(); ++i) {
    const SClusterData& slot = slots[i];
    if (!slot.alive) continue;
    CCluster cluster;
    cluster.id = slot.id;
    cluster.norm = slot.norm;
    for (uint32_t d : slot.memberIds) {
      const SDoc* doc = files.Find(d);
      if (doc == nullptr) {
        std::cerr << "Error; document #" << d << " not found in files table" << std::endl;
        continue;
      }
      SClusterDoc member(*doc);
      fill(member, d, i);
      cluster.members.push_back(std::move(member));
    }
    for (uint32_t j = 0; j < slots.size(); ++j) {
      if (j == i || !slots[j].alive) continue;
      const double v = matrix.at(i, j);
      if (v >= closeThreshold) cluster.closeClusters.emplace_back(slots[j].id, v);
    }
    clusters->items.push_back(std::move(cluster));
  }
  return clusters;
}

bool FitsFiles(const CMatrix& matrix, const CFilesTable& files, uint32_t& n) {
  n = std::min(matrix.rowCount, matrix.columnCount);
  if (n == files.size()) return true;
  std::cerr << "Error; size of matrix differ from size of files table" << std::endl;
  return false;
}

}  // namespace

void MergeByCentroids(CMatrix& matrix, std::vector<SClusterData>& slots, double threshold) {
  TMerger merger(matrix, slots, threshold);
  const auto n = static_cast<uint32_t>(slots.size());
  while (const auto chosen = merger.ChoosePair()) {
    const uint32_t c1 = *chosen;
    const uint32_t c2 = slots[c1].partner;
    slots[c2].alive = false;
    const double n1 = slots[c1].norm;
    const double n2 = slots[c2].norm;
    // Doubling a single float is exact: the sum is the same in float or double.
    const float doubled = matrix.at(c1, c2) * 2.0f;
    const double l = std::sqrt(doubled + (n1 * n1 + n2 * n2)) / 2;
    for (uint32_t k = 0; k < n; ++k) {
      if (k == c1 || !slots[k].alive) continue;
      const double s = (n1 * matrix.at(k, c1) + matrix.at(k, c2) * n2) / 2 / l;
      matrix.at(c1, k) = matrix.at(k, c1) = static_cast<float>(s);
    }
    slots[c1].norm = l;
    PrintUnion(c1, c2, slots);
    slots[c1].memberIds.insert(slots[c2].memberIds.begin(), slots[c2].memberIds.end());
    PrintMembers("C1 + C2:", slots[c1].memberIds);
    merger.UpdatePartners(c1, c2, c1);
  }
}

std::unique_ptr<CClusters> CMatrix::BuildAgglomerativeMainClusters(const CFilesTable& files,
                                                                   double threshold,
                                                                   double closeThreshold) const {
  uint32_t n = 0;
  if (!FitsFiles(*this, files, n)) return nullptr;
  std::vector<SClusterData> slots = DocumentSlots(n);
  TMerger merger(*this, slots, threshold);
  while (const auto chosen = merger.ChoosePair()) {
    const uint32_t c1 = *chosen;
    const uint32_t c2 = slots[c1].partner;
    PrintUnion(c1, c2, slots);
    slots[c1].memberIds.insert(slots[c2].memberIds.begin(), slots[c2].memberIds.end());
    slots[c2].memberIds.clear();
    slots[c2].alive = false;
    PrintMembers("C1 + C2:", slots[c1].memberIds);
    if (slots[c1].memberIds.empty()) {
      std::cerr << "Algorithm error" << std::endl;
      break;
    }
    // The medoid: the member with the greatest summed similarity to the
    // others, the first one on ties.
    uint32_t m = kNone;
    double bestSum = 0.0;
    for (uint32_t a : slots[c1].memberIds) {
      double sum = 0.0;
      for (uint32_t b : slots[c1].memberIds)
        if (b != a) sum += at(a, b);
      if (m == kNone || sum > bestSum) m = a, bestSum = sum;
    }
    if (m != c1) {
      slots[m] = slots[c1];
      slots[c1].memberIds.clear();
      slots[c1].alive = false;
    }
    merger.UpdatePartners(c1, c2, m);
  }
  return Finish(*this, files, slots, closeThreshold,
                [&](SClusterDoc& member, uint32_t d, uint32_t slot) {
                  member.status = d == slot ? "main" : "work";
                  member.weight = d == slot ? 1.0 : static_cast<double>(at(d, slot));
                });
}

std::unique_ptr<CClusters> CMatrix::BuildAgglomerativeClusters(const CFilesTable& files,
                                                               double threshold,
                                                               double closeThreshold) {
  uint32_t n = 0;
  if (!FitsFiles(*this, files, n)) return nullptr;
  const CMatrix original = *this;  // document-to-document similarities
  std::vector<SClusterData> slots = DocumentSlots(n);
  MergeByCentroids(*this, slots, threshold);
  auto clusters =
      Finish(*this, files, slots, closeThreshold, [](SClusterDoc& member, uint32_t, uint32_t) {
        member.status = "work";
        member.weight = 0.0;
      });
  for (CCluster& cluster : clusters->items) {
    const double count = static_cast<double>(cluster.members.size());
    SClusterDoc* main = nullptr;
    for (SClusterDoc& a : cluster.members) {
      double s = 0.0;
      for (const SClusterDoc& b : cluster.members) {
        const double v = original.at(a.internal_id, b.internal_id);
        s += v;
        if (b.internal_id != a.internal_id && v > 0.1) a.closeDocs[b.doc_id] = v;
      }
      a.weight = s / count / cluster.norm;
      if (main == nullptr || a.weight > main->weight) main = &a;
    }
    if (main != nullptr) main->status = "main";
  }
  return clusters;
}

}  // namespace clusterizer
