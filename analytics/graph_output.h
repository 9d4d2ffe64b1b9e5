// The text forms of the graphs of the analytic pages (the feature graph and
// the user-rubric graph): GEXF 1.2draft with its "viz" module, the graph
// JSON and the sectioned form whose five marked sections another program
// fills. The graphs compute their nodes and edges; these writers only lay
// them out, escaping every text of the request or the index they place.
// Stateless; answers are Windows-1251 lines joined with line feeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core {
class TStringList;
}

namespace analytics {

struct TGraphNode {
  std::string Id;         // GEXF and JSON id
  std::string YolnId;     // first field of the node's sectioned line
  std::string Label;      // raw
  std::string QueryAttr;  // value of the "query" attribute, already XML-escaped
  std::string NodeType;   // raw
  std::string FeatType;   // raw
  std::string NodeName;   // raw
  std::string QueryUrl;   // raw (the search prefix and the encoded request)
  int64_t DocsCnt = 0;
  int64_t Size = 0;
  std::string ColorHex = "000000";  // RRGGBB
  bool IsQuery = false;             // a query node: type fields swap in the sectioned form
  std::string YolnQueryEdgeId;      // its id in a sectioned edge to a query node (empty: Id)
};

// Edges are held by the thousand for large graphs: positions, not texts.
struct TGraphEdge {
  int32_t Source = 0, Target = 0;  // positions in TGraph::Nodes
  int64_t DocsCnt = 0;
  int64_t Weight = 0;
  bool CountLabel = true;  // labelled by its count, else by Label
  std::string Label;       // raw
};

struct TGraphHeader {
  std::string DescriptionXml;              // content of <description>, already escaped
  std::string QueryXml;                    // content of <query>, already escaped
  std::string DescriptionJson, QueryJson;  // the same texts raw, for the JSON form
  bool WithParams = false;
  std::string Params;  // raw name=value lines, each followed by a line feed
  std::string SearchUrl, ZorvUrl;
};

struct TGraph {
  TGraphHeader Header;
  std::vector<TGraphNode> Nodes;
  std::vector<TGraphEdge> Edges;
  int64_t FirstPosition = 10;
  bool WithDocList = false;
  std::string DocList;               // lines, each followed by a line feed
  std::vector<std::string> DocInfo;  // written when not empty
};

// count + " документ" + the ending of its last digit ("a" after 2, 3, 4;
// none after 1; "ов" otherwise).
std::string DocCountText(int64_t count);
// Red, green and blue of six hexadecimal digits; a pair that is not
// hexadecimal gives 0.
void HexColor(const std::string& hex, int* r, int* g, int* b);
// "RRGGBB", "#RRGGBB", or "000000" for anything else.
std::string EntryColor(const std::string& value);
// The width class of each count (1 to grades): about half of the weakest
// edges class 1, the next quarter class 2 and so on, equal counts never
// split; counts beyond the last halving take the last class.
std::vector<int64_t> WidthClasses(const std::vector<int64_t>& counts, int32_t grades);
// A query text (Windows-1251) as the tail of a node's query URL: the
// percent-encoding of its UTF-8 form, which is how the server reads request
// values back.
std::string QueryUrlPart(const std::string& query);
// The parameter lines a graph echoes: all but login, password and reqprm.
std::string EchoedParams(const core::TStringList& params);

std::string WriteGexf(const TGraph& g);
std::string WriteGraphJson(const TGraph& g);
std::string WriteGraphYoln(const TGraph& g);

}  // namespace analytics
