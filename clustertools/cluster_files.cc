/*
 * Loads clusters from the tool's text format, saves them back, and writes the beam output: a
 * clusters block followed by the input file with cluster ids inserted at each document's end
 * position. Loading turns header lines into TCluster and the lines of a documents block into
 * TClusterDoc, and SaveToFile writes what those two constructors parse, so reader and writer must
 * change together. SaveToBeamFile gathers one insert per cluster membership and leaves the merging
 * to CopyInputWithInserts. Event weights depend on the shared archiveTerms.
 */
#include "clustertools/cluster_files.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "clustertools/tool_error.h"
#include "clustertools/tool_ini.h"
#include "clustertools/tool_units.h"
#include "core/file_util.h"
#include "core/str_replace.h"

namespace clustertools {

// Adds a half and cuts off the fraction: 0.456 gives 46.1, so "46". The range test comes before
// the cast because converting a double that does not fit an int32_t is undefined. NaN fails both
// comparisons and ends up as the lowest value.
std::string WholePercent(double weight) {
  const double v = weight * 100 + 0.5;
  if (!(v > -2147483648.0 && v < 2147483648.0)) return v > 0 ? "2147483647" : "-2147483648";
  return std::to_string(static_cast<int32_t>(v));
}

std::string BeamClusterLine(uint32_t id, const std::string& region, const std::string& type,
                            TDateTime begDate, TDateTime endDate, long double eventWeight) {
  char weight[64];
  std::snprintf(weight, sizeof weight, "%.2Lf", eventWeight);
  return "\t<cluster id=\"" + std::to_string(id) + "\" region=\"" +
         core::EscapeXmlAttribute(region) + "\" type=\"" + core::EscapeXmlAttribute(type) +
         "\" beg_date=\"" + core::FormatDateTime("dd.mm.yyyy", begDate) + "\" end_date=\"" +
         core::FormatDateTime("dd.mm.yyyy", endDate) + "\" event_weight=\"" + weight + "\">\r\n";
}

// With n = 2, sum = 1.5, days = 3, beta = 1, n0 = 2 and gamma = 4 this is 2 * 1.5 / 4 + 4 / 4 =
// 1.75. A larger n0 damps small clusters, and the gamma term shrinks as the period grows.
long double EventWeightOf(long double n, long double sum, long double days, long double beta,
                          long double n0, long double gamma) {
  return n * (beta * sum) / (n + n0) + gamma / (days + 1);
}

namespace {

// Copies bytes, dropping carriage returns and writing every line feed as
// CR LF.
void CopyDroppingCR(std::string_view bytes, std::string* out) {
  // Dropping the old carriage returns first keeps an existing CR LF from becoming CR CR LF.
  for (char c : bytes) {
    if (c == '\r') continue;
    if (c == '\n') out->push_back('\r');
    out->push_back(c);
  }
}

}  // namespace

void CopyInputWithInserts(std::string_view input, std::vector<TDocBlock> blocks, std::string* out) {
  // The sort must be stable: a document in several clusters has several blocks with one end
  // position, and they keep the order in which the caller added them. Ascending positions also
  // mean that at is never below copied, so the subtraction below cannot wrap.
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const TDocBlock& a, const TDocBlock& b) { return a.end_pos < b.end_pos; });
  size_t copied = 0;
  for (const TDocBlock& block : blocks) {
    size_t at = block.end_pos;
    if (at > input.size()) {
      std::cout << "Warning; document " << block.internal_id << ": end position " << at
                << " lies past the end of the input (" << input.size() << " bytes)\n";
      // Without this limit, copied would pass the end of the input and the next substr would
      // throw.
      at = input.size();
    }
    // Positions count bytes of the input as read, so it is sliced first and its line ends are
    // converted afterwards.
    CopyDroppingCR(input.substr(copied, at - copied), out);
    copied = at;
    *out += "\t<cluster_id>" + std::to_string(block.cluster_id) +
            "</cluster_id>\r\n\t<internal_id>" + std::to_string(block.internal_id) +
            "</internal_id>\r\n";
  }
  CopyDroppingCR(input.substr(copied), out);
}

namespace quentor {

// Read by TCluster::EventWeight at each call, so the values must be in place before SaveToBeamFile
// runs.
TArchiveTerms archiveTerms;

namespace {

// The text from pos up to the next delimiter (or the end); pos moves past
// the delimiter.
std::string_view NextField(std::string_view line, size_t& pos, char delimiter) {
  // After the last field pos is one past the end of the line, so further calls return empty fields
  // and a short line does not read out of bounds.
  if (pos >= line.size()) return {};
  size_t end = line.find(delimiter, pos);
  if (end == std::string_view::npos) end = line.size();
  const std::string_view field = line.substr(pos, end - pos);
  pos = end + 1;
  return field;
}

}  // namespace

TClusterDoc::TClusterDoc(uint32_t docId, double docWeight, std::string docStatus, const TDoc& doc)
    : status(std::move(docStatus)),
      weight(docWeight),
      date(doc.date),
      id(docId),
      end_pos(doc.end_pos),
      fulltext(doc.fulltext),
      doc_id(doc.doc_id),
      title(doc.title),
      source(doc.source),
      beg_date(doc.beg_date),
      end_date(doc.end_date),
      type(doc.type),
      type_ext(doc.type_ext) {}

// Parses a line such as "\tmain^0.5^^7\t120\t1\tdoc\ttitle\tsource": status main, weight 0.5, a
// skipped field, id 7, end position 120, fulltext set, then three texts. Dates, type and type_ext
// are not part of the line and are not set here.
TClusterDoc::TClusterDoc(std::string_view line) {
  size_t pos = line.empty() ? 0 : 1;  // the first character is ignored
  status = NextField(line, pos, '^');
  weight = StrToToolDecimal(NextField(line, pos, '^'));
  (void)NextField(line, pos, '^');
  id = StrToToolUnsigned(NextField(line, pos, '\t'));
  end_pos = StrToToolUnsigned(NextField(line, pos, '\t'));
  fulltext = StrToToolInt(NextField(line, pos, '\t')) != 0;
  doc_id = NextField(line, pos, '\t');
  title = NextField(line, pos, '\t');
  source = NextField(line, pos, '\t');
  // "#MCI#3#News" gives mci 3 and the title "News". Without a closing "#" everything after the
  // prefix is taken as the number and the title becomes empty.
  if (title.rfind("#MCI#", 0) == 0) {
    const size_t close = title.find('#', 5);
    mci = StrToToolInt(
        std::string_view(title).substr(5, close == std::string::npos ? close : close - 5));
    title = close == std::string::npos ? std::string() : title.substr(close + 1);
  }
}

// From "<cluster id = 12 size = 3 >" only the 12 is used. The size is just the end mark of the
// number; the document count comes from the lines that follow.
TCluster::TCluster(std::string_view header) {
  const size_t from = header.find("id = ");
  const size_t to = from == std::string_view::npos ? from : header.find(" size = ", from + 5);
  if (to == std::string_view::npos)
    throw ConvertError("'" + std::string(header) + "' is not a cluster header");
  id = StrToToolUnsigned(header.substr(from + 5, to - from - 5));
}

long double TCluster::EventWeight() const {
  long double sum = 0;
  long double days = 0;
  for (const TClusterDoc& doc : documents) {
    sum += doc.weight;
    // The period is that of the document with status "main", the last one if there are several.
    // Without one, days stays 0 and the gamma term counts in full.
    if (doc.status == "main") days = static_cast<long double>(doc.end_date) - doc.beg_date;
  }
  return EventWeightOf(static_cast<long double>(documents.size()), sum, days, archiveTerms.beta,
                       archiveTerms.n0, archiveTerms.gamma);
}

void TClusters::LoadFromFile(const std::string& name) {
  std::error_code ec;
  if (!std::filesystem::exists(name, ec)) {
    std::cout << "Warning; file not exists: " << name << "\n";
    // A missing file is not an error, and the clusters already held stay as they are.
    return;
  }
  std::cout << "Loading clusters: " << name << "\n";
  const std::vector<std::string> lines = TextLines(ReadWholeFile(name));
  // Collected apart from items, so an exception from a malformed line leaves the old clusters
  // untouched.
  std::vector<TCluster> loaded;
  size_t k = 0;
  while (k < lines.size()) {
    if (lines[k].find("<cluster") == std::string::npos) {
      ++k;
      continue;
    }
    TCluster cluster(lines[k]);
    // The documents block of this cluster; a later header before it means
    // this cluster has none (its documents never belong to another one).
    size_t start = k;
    // The test start == k lets the scan step over this cluster's own header, which also contains
    // "<cluster".
    while (start < lines.size() && lines[start].find("<documents>") == std::string::npos &&
           (start == k || lines[start].find("<cluster") == std::string::npos))
      ++start;
    if (start >= lines.size() || lines[start].find("<documents>") == std::string::npos) {
      loaded.push_back(std::move(cluster));
      k = start == k ? k + 1 : start;
      continue;
    }
    size_t line = start + 1;
    // A documents block ends at "</documents>", or at the next cluster
    // header when that line is missing.
    for (; line < lines.size(); ++line) {
      if (lines[line].find("</documents>") != std::string::npos) break;
      if (lines[line].find("<cluster") != std::string::npos) break;
      cluster.documents.emplace_back(lines[line]);
    }
    loaded.push_back(std::move(cluster));
    // Steps past "</documents>", but stays on a cluster header that ended the block, so that the
    // next pass reads it as a cluster.
    k = line < lines.size() && lines[line].find("</documents>") != std::string::npos ? line + 1
                                                                                     : line;
  }
  items = std::move(loaded);
}

void TClusters::SaveToFile(const std::string& name) const {
  std::cout << "Saving clusters: " << name << "\n";
  MakeFolderFor(name);
  // A tab or line break inside a field would end it early on reading.
  const auto field = [](std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return text;
  };
  std::string out;
  for (const TCluster& cluster : items) {
    out += "<cluster id = " + std::to_string(cluster.id) +
           " size = " + std::to_string(cluster.documents.size()) + " >\r\n<documents>\r\n";
    for (const TClusterDoc& doc : cluster.documents) {
      char weight[64];
      // to_chars writes the shortest text that reads back as the same double, and adds no zero
      // byte, hence the explicit end.
      const auto end = std::to_chars(weight, weight + sizeof weight, doc.weight).ptr;
      // A title that itself starts with the prefix gets another in front even when mci is 0:
      // "#MCI#5#x" is saved as "#MCI#0##MCI#5#x", and loading takes off only the first.
      std::string title = field(doc.title);
      // The reader takes a leading "#MCI#n#" off the title as the number.
      if (doc.mci != 0 || title.rfind("#MCI#", 0) == 0)
        title = "#MCI#" + std::to_string(doc.mci) + "#" + title;
      out += "\t" + field(doc.status) + "^" + std::string(weight, end) + "^^" +
             std::to_string(doc.id) + "\t" + std::to_string(doc.end_pos) + "\t" +
             (doc.fulltext ? "1" : "0") + "\t" + field(doc.doc_id) + "\t" + title + "\t" +
             field(doc.source) + "\r\n";
    }
    out += "</documents>\r\n</cluster>\r\n";
  }
  try {
    core::WriteFileAtomic(name, out);
  } catch (const std::exception& e) {
    throw FileError(e.what());
  }
}

void TClusters::SaveToBeamFile(const std::string& inputName, const std::string& outputName) const {
  std::cout << "Saving clusters to beam: " << outputName << "\n";
  MakeFolderFor(outputName);
  // The input is read whole before the output is written, as its text follows the clusters block.
  const std::string input = ReadWholeFile(inputName);
  std::string out = "<clusters>\r\n";
  std::vector<TDocBlock> blocks;
  for (const TCluster& cluster : items) {
    out += BeamClusterLine(cluster.id, cluster.region, cluster.type, cluster.beg_date,
                           cluster.end_date, cluster.EventWeight());
    for (const TClusterDoc& doc : cluster.documents) {
      out += "\t\t<doc id=\"" + core::EscapeXmlAttribute(doc.doc_id) + "\" weight=\"" +
             WholePercent(doc.weight) + "\" status=\"" + core::EscapeXmlAttribute(doc.status) +
             "\"/>\r\n";
      // One block per membership, so a document in two clusters gets two inserts in its record.
      blocks.push_back({doc.id, cluster.id, doc.end_pos});
    }
    for (const auto& [id, weight] : cluster.close_clusters) {
      std::ostringstream w;
      // Streamed as it stands, not turned into a whole percent like the document weights.
      w << weight;
      out +=
          "\t\t<close_cluster id=\"" + std::to_string(id) + "\" weight=\"" + w.str() + "\"/>\r\n";
    }
    out += "\t</cluster>\r\n";
  }
  out += "</clusters>\r\n";
  CopyInputWithInserts(input, std::move(blocks), &out);
  try {
    core::WriteFileAtomic(outputName, out);
  } catch (const std::exception& e) {
    throw FileError(e.what());
  }
}

// Both bounds are inclusive. Clusters left without documents are removed, and so are those that
// were empty before.
void TClusters::RestrictToIds(uint32_t lowest, uint32_t highest) {
  for (TCluster& cluster : items)
    std::erase_if(cluster.documents,
                  [&](const TClusterDoc& d) { return d.id < lowest || d.id > highest; });
  std::erase_if(items, [](const TCluster& c) { return c.documents.empty(); });
}

// Gives a one-line form such as "3:[7*,9] 4:[]", where the star marks a document with status
// "main".
std::string TClusters::Describe() const {
  std::string out;
  for (const TCluster& cluster : items) {
    out += (out.empty() ? "" : " ") + std::to_string(cluster.id) + ":[";
    for (size_t k = 0; k < cluster.documents.size(); ++k)
      out += (k > 0 ? "," : "") + std::to_string(cluster.documents[k].id) +
             (cluster.documents[k].status == "main" ? "*" : "");
    out += "]";
  }
  return out;
}

}  // namespace quentor
}  // namespace clustertools
