// The response: the clusters block in front of the request, with each
// clustered record's cluster id and internal id inserted before its
// "</doc>". Assembled inside the request's own block by moving the request
// bytes from the back, so no second copy of a large request is needed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "clusterizer/matrix.h"
#include "core/str_replace.h"

namespace clusterizer {

namespace {

// Whole percentage: 100 × weight + 0.5, cut towards zero.
std::string Percent(double weight) {
  const double v = 100.0 * weight + 0.5;
  // A weight far outside [-1, 1] cannot come from normalised vectors; clamp
  // rather than convert out of range.
  if (!(v > -2147483648.0)) return "-2147483648";
  if (!(v < 2147483647.0)) return "2147483647";
  return std::to_string(static_cast<int32_t>(v));
}

std::string ClustersBlock(const CClusters& clusters) {
  std::string out = "<clusters>\n";
  for (const CCluster& cluster : clusters.items) {
    // doc_id and status come from the caller's request; escaped, they can
    // never break the markup.
    out += "\t<cluster id=\"" + std::to_string(cluster.id) + "\">\n";
    for (const SClusterDoc& doc : cluster.members) {
      out += "\t\t<doc id=\"" + core::EscapeXmlAttribute(doc.doc_id) + "\" weight=\"" +
             Percent(doc.weight) + "\" status=\"" + core::EscapeXmlAttribute(doc.status) + "\">\n";
      for (const auto& [id, weight] : doc.closeDocs)
        out += "\t\t\t<close_doc id=\"" + core::EscapeXmlAttribute(id) + "\" weight=\"" +
               Percent(weight) + "\"/>\n";
      out += "\t\t</doc>\n";
    }
    for (const auto& [id, weight] : cluster.closeClusters)
      out += "\t\t<close_cluster id=\"" + std::to_string(id) + "\" weight=\"" + Percent(weight) +
             "\"/>\n";
    out += "\t</cluster>\n";
  }
  out += "</clusters>\n";
  return out;
}

}  // namespace

void CClusters::SaveToBuffer(char*& block, uint64_t& capacity, uint64_t& length) const {
  struct SInsert {
    uint64_t position;
    std::string text;
  };
  std::vector<SInsert> inserts;
  for (const CCluster& cluster : items)
    for (const SClusterDoc& doc : cluster.members)
      inserts.push_back({doc.doc_end, "\t<cluster_id>" + std::to_string(cluster.id) +
                                          "</cluster_id>\n\t<internal_id>" +
                                          std::to_string(doc.internal_id) + "</internal_id>\n"});
  std::stable_sort(inserts.begin(), inserts.end(),
                   [](const SInsert& a, const SInsert& b) { return a.position < b.position; });
  for (const SInsert& insert : inserts)
    if (insert.position > length) throw std::out_of_range("insert position past the request");

  const std::string head = ClustersBlock(*this);
  uint64_t added = head.size();
  for (const SInsert& insert : inserts) added += insert.text.size();
  const uint64_t newLength = length + added;
  // Lengths cross the interface as 32-bit counts.
  if (newLength >= UINT32_MAX) throw std::length_error("response longer than 4 GiB");
  if (capacity < newLength + 1) {
    void* grown = std::realloc(block, newLength + 1);
    if (grown == nullptr) throw std::bad_alloc();
    block = static_cast<char*>(grown);
    capacity = newLength + 1;
  }

  uint64_t endMark = length;
  uint64_t gap = added;
  for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) {
    std::memmove(block + it->position + gap, block + it->position, endMark - it->position);
    gap -= it->text.size();
    std::memcpy(block + it->position + gap, it->text.data(), it->text.size());
    endMark = it->position;
  }
  std::memmove(block + gap, block, endMark);
  std::memcpy(block, head.data(), head.size());
  block[newLength] = '\0';
  length = newLength;
}

}  // namespace clusterizer
