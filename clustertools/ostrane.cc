/*
 * Groups the documents of the files table into clusters by their stored similarities and writes
 * the clusters, followed by the input, to one output file. Run gives each document a matrix
 * position in id order, fills the matrix through ReadMatrix and lets MergeByCentroids join the
 * slots. Links between clusters are taken from the merged matrix, which is then rebuilt from disk
 * to weigh the documents inside each cluster and choose the main one. SaveToBeamFile comes last,
 * because the event weight it writes depends on that choice.
 */
#include "clustertools/ostrane.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "clusterizer/matrix.h"
#include "clustertools/brick_format.h"
#include "clustertools/cluster_files.h"
#include "clustertools/tool_error.h"
#include "clustertools/tool_ini.h"
#include "core/file_util.h"
#include "core/str_replace.h"

namespace clustertools::ostrane {

namespace {

constexpr const char* kSection = "ostrane";

// The error_code overload does not throw; a path that cannot be examined counts as missing.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

// Combines the number of documents, the sum of their weights and the length of the main document's
// period. Without a main document the period stays 0, so Run sets the statuses before saving.
long double TCluster::EventWeight() const {
  long double sum = 0;
  long double days = 0;
  for (const auto& [id, doc] : documents) {
    sum += doc.weight;
    if (doc.status == "main") days = static_cast<long double>(doc.end_date) - doc.beg_date;
  }
  return EventWeightOf(static_cast<long double>(documents.size()), sum, days, 0.8L, 20, 0.2L);
}

void TClusters::SaveToBeamFile(const std::string& inputName, const std::string& outputName) const {
  std::cout << "Saving clusters to beam: " << outputName << "\n";
  MakeFolderFor(outputName);
  const std::string input = ReadWholeFile(inputName);
  std::string out = "<clusters>\r\n";
  std::vector<TDocBlock> blocks;
  for (const auto& [id, cluster] : items) {
    out += BeamClusterLine(cluster.id, cluster.region, cluster.type, cluster.beg_date,
                           cluster.end_date, cluster.EventWeight());
    for (const auto& [docId, doc] : cluster.documents) {
      out += "\t\t<doc id=\"" + core::EscapeXmlAttribute(doc.doc_id) + "\" weight=\"" +
             WholePercent(doc.weight) + "\" status=\"" + core::EscapeXmlAttribute(doc.status) +
             "\">\r\n";
      for (const auto& [other, similarity] : doc.close_docs)
        out += "\t\t\t<close_doc id=\"" + core::EscapeXmlAttribute(other) + "\" weight=\"" +
               WholePercent(similarity) + "\"/>\r\n";
      out += "\t\t</doc>\r\n";
      // Collected while the clusters are written, so that the input copy below can connect each
      // document, through its end_pos, with its cluster.
      blocks.push_back({doc.id, cluster.id, doc.end_pos});
    }
    for (const auto& [other, weight] : cluster.close_clusters)
      out += "\t\t<close_cluster id=\"" + std::to_string(other) + "\" weight=\"" +
             WholePercent(weight) + "\"/>\r\n";
    out += "\t</cluster>\r\n";
  }
  out += "</clusters>\r\n";
  // Appends to the same string, so the copied input follows the cluster list.
  CopyInputWithInserts(input, std::move(blocks), &out);
  try {
    core::WriteFileAtomic(outputName, out);
  } catch (const std::exception& e) {
    throw FileError(e.what());
  }
}

// Gives a short form with the main document starred: cluster 7 with documents 1, 2 and 5, of which
// 2 is main, and cluster 8 with document 3 come out as 7:[1,2*,5] 8:[3*] when 3 is main too.
std::string TClusters::Describe() const {
  std::string out;
  for (const auto& [id, cluster] : items) {
    out += (out.empty() ? "" : " ") + std::to_string(id) + ":[";
    bool first = true;
    for (const auto& [docId, doc] : cluster.documents) {
      out += (first ? "" : ",") + std::to_string(docId) + (doc.status == "main" ? "*" : "");
      first = false;
    }
    out += "]";
  }
  return out;
}

TConfig::TConfig(const std::string& iniPath) {
  const TToolIni ini(iniPath);
  ClusterId = ini.ReadInteger(kSection, "ClusterId", 0);
  Threshold = ini.ReadDecimal(kSection, "Threshold", 0.5);
  CloseClusterThreshold = ini.ReadDecimal(kSection, "CloseClusterThreshold", 0.2);
  MatrixDir = ini.ReadPath(kSection, "MatrixDir", MatrixDir);
  InputFile = ini.ReadPath(kSection, "InputFile", InputFile);
  FilesTable = ini.ReadPath(kSection, "FilesTable", FilesTable);
  CounterFile = ini.ReadPath(kSection, "CounterFile", CounterFile);
  OutputFile = ini.ReadPath(kSection, "OutputFile", OutputFile);
  counter = static_cast<int32_t>(LoadCounter(CounterFile, 0));
}

// Ids that Run gave out count as used once the object is destroyed, even if writing the output
// failed.
TConfig::~TConfig() { SaveCounter(CounterFile, static_cast<uint32_t>(counter)); }

// Sets just the cells the body names and leaves the others as they are, so the caller has to pass
// a fresh matrix. Rows and columns of documents without a position are skipped.
void TOstrane::ReadMatrix(const THead& head, const std::string& bodyPath,
                          const std::map<uint32_t, uint32_t>& positions,
                          clusterizer::CMatrix& matrix) const {
  std::ifstream body(bodyPath, std::ios::binary);
  if (!body) throw FileError("Cannot open file \"" + bodyPath + "\"");
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(bodyPath, ec);
  std::string bytes;
  for (const auto& [rowId, where] : head.rows()) {
    const auto row = positions.find(rowId);
    if (row == positions.end()) continue;
    // Only entries the body really holds are used.
    if (ec || uint64_t{where.offset} + uint64_t{where.count} * kBrickEntry > size)
      throw TToolError("EMatrixError", "Matrix head row " + std::to_string(rowId) +
                                           " lies past the end of " + bodyPath);
    bytes.assign(size_t{where.count} * kBrickEntry, '\0');
    body.seekg(where.offset);
    body.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!body) throw FileError("Cannot read file \"" + bodyPath + "\"");
    for (const TWBlock& e : DecodeBrickRow(bytes)) {
      const auto column = positions.find(e.id);
      if (column == positions.end()) continue;
      const auto v = static_cast<float>(e.weight);
      // Each value is mirrored to keep the matrix symmetric: row 12 with an entry for 30, at
      // positions 0 and 3, sets cells (0,3) and (3,0).
      matrix.at(row->second, column->second) = v;
      matrix.at(column->second, row->second) = v;
    }
  }
}

TOstrane::TOutcome TOstrane::Run() {
  for (const std::string& path : {FilesTable, InputFile, MatrixDir + "/matrix.body"}) {
    if (!Exists(path)) {
      std::cout << "Process canceled; File not exists: " << path << "\n";
      return TOutcome::kCanceled;
    }
  }
  const std::string bodyPath = MatrixDir + "/matrix.body";
  TFilesTable files;
  files.LoadFromFile(FilesTable);
  std::map<uint32_t, TClusterDoc> work;
  for (const auto& [id, doc] : files.docs) work.emplace(id, TClusterDoc(id, 0.0, "work", doc));
  const auto p = static_cast<uint32_t>(work.size());
  // 4·P² bytes: a matrix that cannot fit is refused before it is made.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  // The first factor is widened so that the product is 64-bit: 50000 documents need 10000000000
  // bytes. sysconf gives -1 for an unknown value, and the check is then left out.
  if (pages > 0 && pageSize > 0 && uint64_t{p} * p * 4 > uint64_t(pages) * uint64_t(pageSize))
    throw TToolError("EOutOfMemory", "A matrix of " + std::to_string(p) + " documents (" +
                                         std::to_string(uint64_t{p} * p * 4) +
                                         " bytes) does not fit in memory");
  clusterizer::CMatrix matrix(p);
  std::vector<clusterizer::SClusterData> slots(p);
  std::map<uint32_t, uint32_t> positions;
  uint32_t next = 0;
  for (const auto& [id, doc] : work) {
    // Slot i starts as a cluster of the single document at matrix position i; slots and matrix
    // share this numbering from here on.
    slots[next].memberIds.insert(id);
    positions[id] = next++;
  }
  THead head;
  head.LoadFromFile(MatrixDir + "/matrix.head");
  ReadMatrix(head, bodyPath, positions, matrix);

  clusterizer::MergeByCentroids(matrix, slots, Threshold);

  // Ids are given to the surviving slots before any cluster is built, because close_clusters below
  // also names slots that come later in the loop.
  for (clusterizer::SClusterData& slot : slots)
    if (slot.alive) slot.id = static_cast<uint32_t>(counter++);
  clusters.items.clear();
  for (uint32_t i = 0; i < p; ++i) {
    if (!slots[i].alive) continue;
    TCluster cluster;
    cluster.id = slots[i].id;
    cluster.norm = slots[i].norm;
    for (uint32_t id : slots[i].memberIds) {
      const auto doc = work.find(id);
      if (doc == work.end()) {
        std::cout << "Error! document #" << id << " expected but no found in cluster #" << ClusterId
                  << " not found in : " << FilesTable << "\n";
        continue;
      }
      TClusterDoc copy = doc->second;
      copy.weight = 0;
      copy.status = "work";
      cluster.documents.emplace(id, std::move(copy));
    }
    for (uint32_t j = 0; j < p; ++j) {
      if (j == i || !slots[j].alive) continue;
      // Has to happen before the matrix is rebuilt: at this point its cells still hold what the
      // merge left for the surviving slots.
      if (matrix.at(i, j) >= CloseClusterThreshold)
        cluster.close_clusters.emplace_back(slots[j].id, matrix.at(i, j));
    }
    clusters.items.emplace(cluster.id, std::move(cluster));
  }

  // The document similarities anew: cells the body does not name are 0, not
  // what a merge left there.
  matrix = clusterizer::CMatrix(p);
  ReadMatrix(head, bodyPath, positions, matrix);
  for (auto& [id, cluster] : clusters.items) {
    // at() finds each id, since positions and the cluster members both come from work.
    for (auto& [docId, doc] : cluster.documents) doc.position = positions.at(docId);
    const double count = static_cast<double>(cluster.documents.size());
    TClusterDoc* main = nullptr;
    for (auto& [docId, doc] : cluster.documents) {
      double sum = 0;
      for (const auto& [otherId, other] : cluster.documents) {
        const double v = matrix.at(doc.position, other.position);
        sum += v;
        // The document's own cell counts in the sum but is not listed as a close document.
        if (otherId != docId) doc.close_docs[other.doc_id] = v;
      }
      // The mean similarity to the cluster's documents, divided by the cluster's norm: cells 1 and
      // 0.6 in a cluster of two with norm 0.8 give 1.6 / 2 / 0.8 = 1.
      doc.weight = sum / count / cluster.norm;
      // The strict comparison leaves a tie with the lower document id. The pointer stays valid
      // because the map is not changed in this loop.
      if (main == nullptr || doc.weight > main->weight) main = &doc;
    }
    if (main != nullptr) main->status = "main";
  }
  clusters.SaveToBeamFile(InputFile, OutputFile);
  return TOutcome::kComplete;
}

}  // namespace clustertools::ostrane
