// The cluster files of the matrix builder: the clusters it builds
// (TClusterDoc, TCluster, TClusters), the text clusters file it reads back
// (old clusters, the pair-log selection) and the beam file it writes: the
// clusters as XML lines, then a copy of the input document file with each
// clustered record's cluster id and internal id inserted before its
// "</doc>". The agglomerative builder has its own cluster classes and shares
// only the copy routine (CopyInputWithInserts). Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clustertools/files_table.h"

namespace clustertools {

// One insert of the beam copy: before byte end_pos of the input, the
// cluster id and internal id lines.
struct TDocBlock {
  uint32_t internal_id = 0;
  uint32_t cluster_id = 0;
  uint32_t end_pos = 0;
};

// Appends the input with every carriage return dropped and line ends
// written as CR LF, and the blocks' lines inserted at their end_pos (sorted
// stably by it first). An end_pos past the input is put at its end with a
// warning on standard output.
void CopyInputWithInserts(std::string_view input, std::vector<TDocBlock> blocks, std::string* out);

// A weight as a whole percentage: 100 × weight + 0.5, cut toward zero.
std::string WholePercent(double weight);
// The cluster start line of both beam files; region and type escaped.
std::string BeamClusterLine(uint32_t id, const std::string& region, const std::string& type,
                            TDateTime begDate, TDateTime endDate, long double eventWeight);
// n × (beta × S) / (n + n0) + gamma / (D + 1): the event weight of a cluster
// of n documents whose weights sum to S and whose main document spans D days.
long double EventWeightOf(long double n, long double sum, long double days, long double beta,
                          long double n0, long double gamma);

namespace quentor {

// The process-wide terms of the event weight; the run copies its settings
// ArchiveGamma, ArchiveBeta and ArchiveN0 into them before any build.
struct TArchiveTerms {
  long double gamma = 0.2L;
  long double beta = 0.8L;
  long double n0 = 20.0L;
};
extern TArchiveTerms archiveTerms;

struct TClusterDoc {
  TClusterDoc() = default;
  TClusterDoc(uint32_t docId, double docWeight, std::string docStatus, const TDoc& doc);
  // One document line of the text clusters file; throws the conversion
  // error on a bad number.
  explicit TClusterDoc(std::string_view line);

  std::string status;  // "main" for the founder, else "work"
  double weight = 0;
  TDateTime date = 0;
  uint32_t id = 0;
  int32_t mci = 0;
  uint32_t end_pos = 0;
  bool fulltext = false;
  std::string doc_id;
  std::string title;
  std::string source;
  TDateTime beg_date = 0;
  TDateTime end_date = 0;
  std::string type;
  std::string type_ext;
};

struct TCluster {
  TCluster() = default;
  // From a header line "<cluster id = 7 size = 3 >"; throws the conversion
  // error when the id cannot be read.
  explicit TCluster(std::string_view header);
  long double EventWeight() const;

  uint32_t id = 0;
  std::string region;
  std::string type;
  TDateTime beg_date = 0;
  TDateTime end_date = 0;
  std::vector<TClusterDoc> documents;
  std::vector<std::pair<uint32_t, double>> close_clusters;
};

class TClusters {
 public:
  // Replaces the list by a text clusters file; a missing file is a warning
  // and leaves the list as it was.
  void LoadFromFile(const std::string& name);
  // Writes the text clusters file that LoadFromFile reads back (temp and
  // rename); throws the file error when it cannot be written. Fields the
  // file has no place for (dates, region, type, close clusters) are lost.
  void SaveToFile(const std::string& name) const;
  // Writes the beam file (temp and rename); throws the file error when the
  // input cannot be read or the output not written.
  void SaveToBeamFile(const std::string& inputName, const std::string& outputName) const;
  // Keeps the documents with lowest <= id <= highest and the clusters left
  // with any.
  void RestrictToIds(uint32_t lowest, uint32_t highest);
  // "id:[doc*,doc] ..." with the founder starred, for tests and logs.
  std::string Describe() const;

  std::vector<TCluster> items;
};

}  // namespace quentor
}  // namespace clustertools
