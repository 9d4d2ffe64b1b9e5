/*
 * Writes a finished TGraph as text, one line at a time. Each writer fills its own TLines and hands
 * the buffer over at the end. The GEXF and sectioned forms share HeadLines and MetaTail: the first
 * leaves <meta> open, the writer adds the description and query, and the second closes it, so the
 * three steps must keep this order. Edges name their ends by position in Nodes, which is read
 * without a range check. Some fields of the graph arrive escaped and the others are escaped here,
 * so a new field must settle which side does it.
 */
#include "analytics/graph_output.h"

#include <algorithm>

#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/string_list.h"
#include "index/text/web_text.h"

namespace analytics {

namespace {

using idx::ReplaceJSONStr;
using idx::ReplaceXMLStr;

class TLines {
 public:
  void Add(const std::string& line) {
    text_ += line;
    text_ += '\n';
  }
  void Reserve(size_t n) { text_.reserve(n); }
  // Moves the buffer out instead of copying a possibly large text; the object is done with after
  // this.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// Pairs of id and title. MetaTail declares these ids, and the names WriteGexf passes to Attvalue
// for a node must match them, so a new node value needs an entry here as well.
const char* const kAttributes[][2] = {{"description", "Description"}, {"query", "Query"},
                                      {"node_type", "NodeType"},      {"feat_type", "FeatType"},
                                      {"node_name", "NodeName"},      {"query_url", "Query URL"},
                                      {"docs_cnt", "Docs Count"}};

// Ends inside an open <meta>. Callers add the description and query lines next, then MetaTail
// closes the element.
void HeadLines(TLines& out) {
  out.Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  out.Add(
      "<gexf version=\"1.2\" xmlns=\"http://www.gexf.net/1.2draft\" "
      "xmlns:viz=\"http://www.gexf.net/1.2draft/viz\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://www.gexf.net/1.2draft "
      "http://www.gexf.net/1.2draft/gexf.xsd\">");
  out.Add("  <meta lastmodifieddate=\"" + core::FormatDateTime("yyyy-mm-dd", core::Now()) + "\">");
  out.Add("    <creator>Tembrin</creator>");
}

// From the query_url line to the end of the attribute declarations.
void MetaTail(TLines& out, const TGraphHeader& h) {
  out.Add("    <query_url>" + ReplaceXMLStr(h.SearchUrl) + "</query_url>");
  out.Add("    <zorv_url>" + ReplaceXMLStr(h.ZorvUrl) + "</zorv_url>");
  out.Add("  </meta>");
  // The <graph> opened here stays open on return: WriteGexf closes it after the edges, while
  // WriteGraphYoln ends its first section with it still open.
  out.Add("  <graph defaultedgetype=\"undirected\" mode=\"static\">");
  out.Add("    <attributes class=\"node\" mode=\"static\">");
  for (const auto& a : kAttributes)
    out.Add(std::string("      <attribute id=\"") + a[0] + "\" title=\"" + a[1] +
            "\" type=\"string\"/>");
  out.Add("    </attributes>");
  // The values edges carry are declared too: readers refuse undeclared ones.
  out.Add("    <attributes class=\"edge\" mode=\"static\">");
  out.Add("      <attribute id=\"docs_cnt\" title=\"Docs Count\" type=\"string\"/>");
  out.Add("      <attribute id=\"edge_type\" title=\"Edge Type\" type=\"string\"/>");
  out.Add("    </attributes>");
}

// Turns six hexadecimal digits into decimal parts: "FF8000" gives b="0" g="128" r="255".
std::string ColorTag(const std::string& hex) {
  int r = 0, g = 0, b = 0;
  HexColor(hex, &r, &g, &b);
  return "<viz:color b=\"" + std::to_string(b) + "\" g=\"" + std::to_string(g) + "\" r=\"" +
         std::to_string(r) + "\"/>";
}

// The value is placed as it stands, so callers escape texts first; plain numbers need no escaping.
std::string Attvalue(const char* name, const std::string& escaped) {
  return std::string("          <attvalue for=\"") + name + "\" value=\"" + escaped + "\"/>";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DocCountText(int64_t count) {
  static const std::string kDoc = core::Cp(" документ");
  static const std::string kOv = core::Cp("ов");
  // The sign is dropped first, so a negative count takes the ending of its magnitude: 25 and -25
  // both leave 5.
  const int64_t last = (count < 0 ? -count : count) % 10;
  const std::string ending = last >= 2 && last <= 4 ? "a" : last == 1 ? "" : kOv;
  return std::to_string(count) + kDoc + ending;
}

void HexColor(const std::string& hex, int* r, int* g, int* b) {
  int* out[] = {r, g, b};
  for (size_t i = 0; i < 3; ++i) {
    // A digit beyond the end of the text counts as not hexadecimal, so a short text is no error:
    // "FF80" gives 255, 128 and 0. A leading "#" would shift the pairs, which is why EntryColor
    // strips it.
    const int hi = 2 * i < hex.size() ? HexDigit(hex[2 * i]) : -1;
    const int lo = 2 * i + 1 < hex.size() ? HexDigit(hex[2 * i + 1]) : -1;
    *out[i] = hi < 0 || lo < 0 ? 0 : hi * 16 + lo;
  }
}

// Tests the length and the "#", not the digits; a pair that is not hexadecimal turns into 0 later,
// in HexColor.
std::string EntryColor(const std::string& value) {
  if (value.size() == 6) return value;
  if (value.size() == 7 && value[0] == '#') return value.substr(1);
  return "000000";
}

std::vector<int64_t> WidthClasses(const std::vector<int64_t>& counts, int32_t grades) {
  const int64_t c_count = static_cast<int64_t>(counts.size());
  std::vector<int64_t> sorted = counts;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int64_t> cls(sorted.size(), 0);
  // k is the last sorted position of the current class, j its first, and n what is still to be
  // halved. Eight different counts with three grades: k goes 4, 6, 7 while n goes 8, 4, 2, so the
  // classes take 5, 2 and 1 edges.
  int64_t k = 0, j = 0, n = c_count;
  for (int32_t c = 1; c <= grades && c_count > 0; ++c) {
    k += n / 2;
    n /= 2;
    // Ties may already have pushed k forward, so the next step can pass the end; sorted[k + 1] and
    // cls[p] rely on this bound.
    if (k >= c_count) k = c_count - 1;
    // A class may stay empty. For 5, 5, 5, 5 the ties carry class 1 to the last position, so for
    // class 2 k falls below j. The same happens once n is 1 and k no longer grows.
    if (k >= j) {
      while (k < c_count - 1 && (c == grades || sorted[k + 1] == sorted[k])) ++k;
      for (int64_t p = j; p <= k; ++p) cls[p] = c;
    }
    j = k + 1;
  }
  // More grades than halvings leave the strongest edges without a class;
  // they join the last class rather than show their raw count as a width.
  for (int64_t p = 0; p < c_count; ++p)
    if (cls[p] == 0) cls[p] = std::max(grades, 1);
  // Equal counts share a class, so the class of a count is that of its
  // first sorted position.
  std::vector<int64_t> out(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) {
    const size_t at = std::lower_bound(sorted.begin(), sorted.end(), counts[i]) - sorted.begin();
    out[i] = cls[at];
  }
  return out;
}

std::string EchoedParams(const core::TStringList& params) {
  std::string out;
  for (int i = 0; i < params.Count(); ++i) {
    const std::string name = params.Names(i);
    if (name == "login" || name == "password" || name == "reqprm") continue;
    // Kept raw here, since WriteGexf escapes the block as a whole.
    out += params[i] + "\n";
  }
  return out;
}

std::string QueryUrlPart(const std::string& query) {
  return idx::URLEncode(core::AnsiToUtf8(query));
}

std::string EdgeLabel(const TGraphEdge& e) {
  // Label is read just for edges not labelled by their count, so a counted edge need not hold a
  // text.
  return e.CountLabel ? std::to_string(e.DocsCnt) : e.Label;
}

std::string WriteGexf(const TGraph& g) {
  TLines out;
  // A large answer grows once instead of doubling over and over.
  out.Reserve(g.Nodes.size() * 1000 + g.Edges.size() * 300 + g.DocList.size() + 8192);
  HeadLines(out);
  // Both texts come already escaped; escaping them again would turn "&amp;" into "&amp;amp;".
  out.Add("    <description>" + g.Header.DescriptionXml + "</description>");
  out.Add("    <query>" + g.Header.QueryXml + "</query>");
  if (g.Header.WithParams) {
    out.Add("    <params>\r\n" + ReplaceXMLStr(g.Header.Params));
    out.Add("    </params>");
  }
  MetaTail(out, g.Header);
  out.Add("    <nodes>");
  // Nodes are laid on a diagonal, one step apart, so no two start at the same point: with
  // FirstPosition 10 the first is at 10, 10 and the second at 11, 11.
  int64_t pos = g.FirstPosition;
  for (const TGraphNode& n : g.Nodes) {
    const std::string p = std::to_string(pos++);
    out.Add("      <node id=\"" + ReplaceXMLStr(n.Id) + "\" label=\"" + ReplaceXMLStr(n.Label) +
            "\">");
    out.Add("        <attvalues>");
    out.Add(Attvalue("description", ReplaceXMLStr(DocCountText(n.DocsCnt))));
    // Goes in without escaping, unlike its neighbours, because QueryAttr is held escaped.
    out.Add(Attvalue("query", n.QueryAttr));
    out.Add(Attvalue("node_type", ReplaceXMLStr(n.NodeType)));
    out.Add(Attvalue("feat_type", ReplaceXMLStr(n.FeatType)));
    out.Add(Attvalue("node_name", ReplaceXMLStr(n.NodeName)));
    out.Add(Attvalue("query_url", ReplaceXMLStr(n.QueryUrl)));
    out.Add(Attvalue("docs_cnt", std::to_string(n.DocsCnt)));
    out.Add("        </attvalues>");
    out.Add("        <viz:size value=\"" + std::to_string(n.Size) + "\"/>");
    out.Add("        <viz:position x=\"" + p + "\" y=\"" + p + "\" z=\"0.0\"/>");
    out.Add("        " + ColorTag(n.ColorHex));
    out.Add("      </node>");
  }
  out.Add("    </nodes>");
  out.Add("    <edges>");
  for (const TGraphEdge& e : g.Edges) {
    // Source and Target must be valid positions in Nodes; the file itself names the ends by node
    // id.
    out.Add("      <edge label=\"" + ReplaceXMLStr(EdgeLabel(e)) + "\" source=\"" +
            ReplaceXMLStr(g.Nodes[e.Source].Id) + "\" target=\"" +
            ReplaceXMLStr(g.Nodes[e.Target].Id) + "\" weight=\"" + std::to_string(e.Weight) +
            "\">");
    out.Add("        <viz:color b=\"0\" g=\"0\" r=\"0\" />");
    out.Add("        <attvalues>");
    out.Add(Attvalue("docs_cnt", std::to_string(e.DocsCnt)));
    out.Add(Attvalue("edge_type", "undirected"));
    out.Add("        </attvalues>");
    out.Add("      </edge>");
  }
  out.Add("    </edges>");
  if (g.WithDocList) {
    // DocList and the DocInfo lines are copied unescaped, so whoever fills them must supply
    // well-formed markup.
    out.Add("      <doc_list>" + g.DocList);
    out.Add("      </doc_list>");
  }
  if (!g.DocInfo.empty()) {
    out.Add("      <doc_info>");
    for (const std::string& l : g.DocInfo) out.Add(l);
    out.Add("      </doc_info>");
  }
  out.Add("  </graph>");
  out.Add("</gexf>");
  return out.Take();
}

std::string WriteGraphJson(const TGraph& g) {
  TLines out;
  const TGraphHeader& h = g.Header;
  out.Add("{\"lastmodifieddate\":\"" +
          ReplaceJSONStr(core::FormatDateTime("yyyy-mm-dd", core::Now())) + "\", ");
  out.Add("\"creator\":\"Tembrin\",");
  out.Add("\"description\":\"" + ReplaceJSONStr(h.DescriptionJson) + "\",");
  out.Add("\"query\":\"" + ReplaceJSONStr(h.QueryJson) + "\",");
  out.Add("\"query_url\":\"" + ReplaceJSONStr(h.SearchUrl) + "\",");
  out.Add("\"zorv_url\":\"" + ReplaceJSONStr(h.ZorvUrl) + "\",");
  out.Add("\"nodes\":[");
  // The comma goes before an item, not after it. Since query nodes are skipped, the position in
  // Nodes can't tell which item comes first, so the flag changes only when an item is written.
  bool first = true;
  for (const TGraphNode& n : g.Nodes) {
    if (n.IsQuery) continue;
    out.Add(std::string(first ? "" : ",") + "{\"id\":\"" + ReplaceJSONStr(n.Id) +
            "\",\"label\":\"" + ReplaceJSONStr(n.Label) + "\",");
    first = false;
    out.Add(" \"description\":\"" + ReplaceJSONStr(DocCountText(n.DocsCnt)) + "\",");
    // Two layers of escaping, in this order: the name is made XML text between "&quot;" marks,
    // then the whole value is made a JSON string. A FeatType "x" with the NodeName "A&B" gives
    // /x=&quot;A&amp;B&quot;.
    out.Add(" \"query\":\"" +
            ReplaceJSONStr("/" + n.FeatType + "=&quot;" + ReplaceXMLStr(n.NodeName) + "&quot;") +
            "\",");
    out.Add(" \"node_type\":\"" + ReplaceJSONStr(n.NodeType) + "\",");
    out.Add(" \"feat_type\":\"" + ReplaceJSONStr(n.FeatType) + "\",");
    out.Add(" \"node_name\":\"" + ReplaceJSONStr(n.NodeName) + "\",");
    out.Add(" \"query_url\":\"" + ReplaceJSONStr(n.QueryUrl) + "\",");
    out.Add(" \"docs_cnt\":" + std::to_string(n.DocsCnt) + ",");
    out.Add("  \"size\":" + std::to_string(n.Size) + ",");
    out.Add("  \"color\":\"" + ReplaceJSONStr(n.ColorHex) + "\"");
    out.Add("}");
  }
  out.Add("], \"edges\":[");
  // Set anew, because the edges form an array of their own.
  first = true;
  for (const TGraphEdge& e : g.Edges) {
    // Query nodes are not in this form, nor their edges.
    if (g.Nodes[e.Source].IsQuery || g.Nodes[e.Target].IsQuery) continue;
    out.Add(std::string(first ? "" : ",") + "{ \"label\":\"" + ReplaceJSONStr(EdgeLabel(e)) +
            "\",\"source\":\"" + ReplaceJSONStr(g.Nodes[e.Source].Id) + "\",\"target\":\"" +
            ReplaceJSONStr(g.Nodes[e.Target].Id) + "\", \"weight\":" + std::to_string(e.Weight) +
            ",");
    first = false;
    out.Add("  \"docs_cnt\":" + std::to_string(e.DocsCnt));
    out.Add("}");
  }
  out.Add("]}");
  return out.Take();
}

std::string WriteGraphYoln(const TGraph& g) {
  TLines out;
  out.Add("<INFO_1>");
  HeadLines(out);
  // The "%$#...#$%" marks, here and in the position below, are left in the answer to be filled
  // later, so they must go out unchanged.
  out.Add("    <description>QueryId=%$#QueryID#$%</description>");
  out.Add("    <query>" + g.Header.QueryXml + "</query>");
  MetaTail(out, g.Header);
  out.Add("</INFO_1>");
  out.Add("<INFO_2>");
  const std::string position = "<viz:position x=\"%$#POS#$%\" y=\"%$#POS#$%\" z=\"0.0\"/>";
  for (const TGraphNode& n : g.Nodes) {
    // The fourth and fifth fields change places for a query node: it gives NodeType first, other
    // nodes FeatType first.
    const std::string type4 = n.IsQuery ? ReplaceXMLStr(n.NodeType) : ReplaceXMLStr(n.FeatType);
    const std::string type5 = n.IsQuery ? ReplaceXMLStr(n.FeatType) : ReplaceXMLStr(n.NodeType);
    // Eleven fields parted by tabs and known by their order alone, so adding or moving one changes
    // the format. YolnId and QueryAttr are written as they are held.
    out.Add(n.YolnId + "\t" + std::to_string(n.DocsCnt) + "\t" + ReplaceXMLStr(n.Label) + "\t" +
            type4 + "\t" + type5 + "\t" + ReplaceXMLStr(DocCountText(n.DocsCnt)) + "\t" +
            ReplaceXMLStr(n.QueryUrl) + "\t" + n.QueryAttr + "\t" + "<viz:size value=\"" +
            std::to_string(n.Size) + "\"/>" + "\t" + position + "\t" + ColorTag(n.ColorHex));
  }
  out.Add("</INFO_2>");
  out.Add("<INFO_3>");
  for (const TGraphEdge& e : g.Edges) {
    const TGraphNode& a = g.Nodes[e.Source];
    const TGraphNode& b = g.Nodes[e.Target];
    // The other id is used just for an edge that runs from an ordinary node to a query node. An
    // edge stored the other way round, with the query node as Source, keeps the plain ids.
    const std::string& source =
        b.IsQuery && !a.IsQuery && !a.YolnQueryEdgeId.empty() ? a.YolnQueryEdgeId : a.Id;
    out.Add(ReplaceXMLStr(source) + "\t" + ReplaceXMLStr(b.Id) + "\t" + std::to_string(e.DocsCnt) +
            "\t" + std::to_string(e.Weight));
  }
  out.Add("</INFO_3>");
  out.Add("<INFO_4>");
  // The section marks are written even around an empty section, so the answer has all five.
  if (g.WithDocList) out.Add(g.DocList);
  out.Add("</INFO_4>");
  out.Add("<INFO_5>");
  for (const std::string& l : g.DocInfo) out.Add(l);
  out.Add("</INFO_5>");
  return out.Take();
}

}  // namespace analytics
