// Ostrane, the agglomerative cluster builder: reads the rows of every
// document of the files table from the matrix files of the matrix builder
// into a dense matrix, merges the most similar clusters (centroid
// similarities) until no pair reaches the threshold, and writes the final
// clusters with their close documents and close clusters to its beam file.
// Its cluster classes are its own (documents and clusters by id); the input
// copy is shared with the matrix builder. Not thread-safe; one run per object.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "clustertools/cluster_files.h"
#include "clustertools/files_table.h"
#include "clustertools/tool_units.h"

namespace clusterizer {
class CMatrix;
}

namespace clustertools::ostrane {

// The matrix builder's cluster document, with its matrix position and its
// close documents.
struct TClusterDoc : quentor::TClusterDoc {
  TClusterDoc() = default;
  TClusterDoc(uint32_t docId, double docWeight, std::string docStatus, const TDoc& doc)
      : quentor::TClusterDoc(docId, docWeight, std::move(docStatus), doc) {}

  uint32_t position = 0;                     // matrix position; never written
  std::map<std::string, double> close_docs;  // doc_id → similarity
};

struct TCluster {
  // n × (0.8 × S) / (n + 20) + 0.2 / (D + 1), with fixed constants.
  long double EventWeight() const;

  uint32_t id = 0;
  std::string region;
  std::string type;
  TDateTime beg_date = 0;
  TDateTime end_date = 0;
  std::map<uint32_t, TClusterDoc> documents;
  std::vector<std::pair<uint32_t, double>> close_clusters;
  double norm = 1;
};

struct TClusters {
  // The beam file (temp and rename): clusters in ascending id, documents in
  // ascending internal id with their close documents, then the input copy.
  void SaveToBeamFile(const std::string& inputName, const std::string& outputName) const;
  // "id:[doc*,doc]" per cluster, for tests and logs.
  std::string Describe() const;

  std::map<uint32_t, TCluster> items;
};

class TConfig {
 public:
  explicit TConfig(const std::string& iniPath = "config.ini");
  virtual ~TConfig();

  int32_t ClusterId = 0;
  int32_t counter = 0;
  double Threshold = 0.5;
  double CloseClusterThreshold = 0.2;
  std::string MatrixDir = "./MatrixDir";
  std::string InputFile = "./InputFile.txt";
  std::string FilesTable = "./FilesTable.tbl";
  // Cluster ids, shared with the matrix builder and not with the brick
  // builder's document ids (CounterFile.txt).
  std::string CounterFile = "./ClusterCounter.txt";
  std::string OutputFile = "./OutputFile.txt";
};

class TOstrane : public TConfig {
 public:
  enum class TOutcome { kComplete, kCanceled };

  explicit TOstrane(const std::string& iniPath = "config.ini") : TConfig(iniPath) {}
  TOutcome Run();

  TClusters clusters;  // the final clusters of the last run

 private:
  // Fills the cells the matrix body names (both directions).
  void ReadMatrix(const THead& head, const std::string& bodyPath,
                  const std::map<uint32_t, uint32_t>& positions,
                  clusterizer::CMatrix& matrix) const;
};

}  // namespace clustertools::ostrane
