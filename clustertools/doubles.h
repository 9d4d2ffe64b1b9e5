// Near-duplicate documents of the matrix builder: groups of documents that
// repeat one main document, in three variants (every pair; pairs above the
// duplicate threshold; pairs of different sources tied by a reference link)
// and two kinds (different sources, same source), kept from run to run in
// the duplicates file. TDoubles also owns the reference links it consults.
// Not thread-safe; one object per build.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "clustertools/files_table.h"
#include "clustertools/reflinks.h"

namespace clustertools::quentor {

struct TDoubleBlock {
  std::map<uint32_t, double> docs;  // member id → similarity it joined with
  uint32_t main_id = 0;
};

class TDoubles {
 public:
  enum TVariant { kCombined = 0, kThreshold = 1, kSource = 2 };
  enum TKind { kDifferent = 0, kSame = 1 };

  explicit TDoubles(const TFilesTable& filesTable) : files(filesTable) {}

  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;
  void ClearOutOfRange(uint32_t delta);
  // Orients a pair of similar documents and links it into its groups;
  // returns false when u turned out to be a same-source duplicate, and sets
  // vIsDouble when v did.
  bool AddPair(const TDoc& u, const TDoc& v, double similarity, double threshold,
               double sourceThreshold, bool& vIsDouble);
  void ChooseMains();
  void FillDecode();
  bool IsPreferable(uint32_t a, uint32_t b);

  const TFilesTable& files;
  std::array<std::array<std::map<uint32_t, uint32_t>, 2>, 3> doc_groups;
  std::array<std::array<std::map<uint32_t, TDoubleBlock>, 2>, 3> groups;
  std::map<uint32_t, std::string> decode;
  TReflinkFile reflinks;

 private:
  bool UpdateReflink(const std::string& source, uint32_t number, uint32_t origid, double weight);
  // Links (main, member) into one variant and kind; true when the member
  // was not in a group of them yet.
  bool Link(int variant, int kind, uint32_t main, uint32_t member, double similarity);
  std::string RealId(uint32_t id) const;
  std::string DocRealId(uint32_t id) const;
};

}  // namespace clustertools::quentor
