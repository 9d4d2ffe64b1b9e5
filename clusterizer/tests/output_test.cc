/*
 * Checks the response that SaveToBuffer builds in place of a request: a clusters block first, then
 * the request's own bytes with cluster and internal ids inserted. The tests make clusters by hand
 * through Member, pass them with a request to Save, and compare the returned string byte for byte.
 * Positions in the clusters are byte offsets into that same request, so each test derives them
 * from its text or picks one outside it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "clusterizer/matrix.h"

namespace clusterizer {
namespace {

// Runs SaveToBuffer on a malloc'd copy of the request, as the instance does.
std::string Save(const CClusters& clusters, const std::string& request) {
  uint64_t capacity = request.size() + 1;
  char* block = static_cast<char*>(std::malloc(capacity));
  std::memcpy(block, request.data(), request.size());
  block[request.size()] = '\0';
  uint64_t length = request.size();
  try {
    // The block holds just the request and its zero byte, while the response is longer, so the
    // call has to update the pointer, capacity and length that are read below.
    clusters.SaveToBuffer(block, capacity, length);
  } catch (...) {
    // The block still belongs to this function when the call throws, so it is freed before the
    // exception goes on to the test.
    std::free(block);
    throw;
  }
  std::string out(block, length);
  EXPECT_EQ(block[length], '\0');
  EXPECT_GE(capacity, length + 1);
  std::free(block);
  return out;
}

SClusterDoc Member(const std::string& id, uint32_t internalId, uint64_t docEnd, double weight,
                   const char* status) {
  SClusterDoc doc;
  doc.doc_id = id;
  doc.internal_id = internalId;
  doc.doc_end = docEnd;
  doc.weight = weight;
  doc.status = status;
  return doc;
}

TEST(SaveToBufferTest, EmptyListEchoesTheRequest) {
  EXPECT_EQ(Save(CClusters(), ""), "<clusters>\n</clusters>\n");
  EXPECT_EQ(Save(CClusters(), "<doc>x</doc>"), "<clusters>\n</clusters>\n<doc>x</doc>");
}

TEST(SaveToBufferTest, BlockAndInsertsGolden) {
  const std::string request = "<query>q</query><doc>A</doc>\n<doc>B</doc>tail";
  const uint64_t endA = request.find("</doc>");
  const uint64_t endB = request.find("</doc>", endA + 1);
  CClusters clusters;
  CCluster c0;
  c0.id = 0;
  c0.members.push_back(Member("b", 1, endB, 1.0, "main"));
  SClusterDoc a = Member("a&<\"", 0, endA, 0.456, "work");
  // Given as zz, b but expected as b, zz in the output. Weights become rounded percents: 0.456
  // gives 46 and 0.004 gives 0.
  a.closeDocs = {{"zz", 0.004}, {"b", 0.5}};
  c0.members.push_back(a);
  c0.closeClusters = {{1, 0.125}};
  CCluster c1;
  c1.id = 1;
  c1.members.push_back(Member("b", 1, endB, 0.994, "main"));  // in two clusters
  clusters.items = {c0, c1};
  const std::string out = Save(clusters, request);
  const std::string block =
      "<clusters>\n"
      "\t<cluster id=\"0\">\n"
      "\t\t<doc id=\"b\" weight=\"100\" status=\"main\">\n"
      "\t\t</doc>\n"
      "\t\t<doc id=\"a&amp;&lt;&quot;\" weight=\"46\" status=\"work\">\n"
      "\t\t\t<close_doc id=\"b\" weight=\"50\"/>\n"
      "\t\t\t<close_doc id=\"zz\" weight=\"0\"/>\n"
      "\t\t</doc>\n"
      "\t\t<close_cluster id=\"1\" weight=\"13\"/>\n"
      "\t</cluster>\n"
      "\t<cluster id=\"1\">\n"
      "\t\t<doc id=\"b\" weight=\"99\" status=\"main\">\n"
      "\t\t</doc>\n"
      "\t</cluster>\n"
      "</clusters>\n";
  const std::string insA = "\t<cluster_id>0</cluster_id>\n\t<internal_id>0</internal_id>\n";
  const std::string insB0 = "\t<cluster_id>0</cluster_id>\n\t<internal_id>1</internal_id>\n";
  const std::string insB1 = "\t<cluster_id>1</cluster_id>\n\t<internal_id>1</internal_id>\n";
  // Document b belongs to both clusters, so its record gets two inserts at the same offset, in
  // cluster order.
  EXPECT_EQ(out, block + "<query>q</query><doc>A" + insA + "</doc>\n<doc>B" + insB0 + insB1 +
                     "</doc>tail");
  EXPECT_EQ(out.size(), request.size() + block.size() + insA.size() + insB0.size() + insB1.size());
}

TEST(SaveToBufferTest, InsertPastTheRequestIsRefused) {
  CClusters clusters;
  CCluster c;
  // Offset 99 lies far beyond the five bytes of "short".
  c.members.push_back(Member("x", 0, 99, 1.0, "main"));
  clusters.items.push_back(c);
  EXPECT_THROW(Save(clusters, "short"), std::out_of_range);
}

}  // namespace
}  // namespace clusterizer
