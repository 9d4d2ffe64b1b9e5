// Peers of the report renderer for report_render_bench: the same report
// groups of type 1 (one block a cluster, filed under the rubrics or the
// fragments' labels) written from the same fragment table by real writers,
// XML through libxml2's xmlTextWriter and JSON through RapidJSON's Writer,
// and the check that a peer's output holds the same tree as ours.
//
// Each peer does a renderer's whole work every call: it files the blocks
// under their groups, gathers each fragment's values (the title trimmed,
// the rank parsed and rounded to hundredths, the tags cleared from the
// text) and writes them through its library, which escapes every value.
// Both are given text that their escaping leaves as ours does: control
// bytes that ours turns into blanks are blanked first (a copy only of a
// value that holds one). Single-threaded, as the bench runs them.
#pragma once

#include <string>
#include <string_view>

#include "core/text_buffer.h"

namespace collection {
class TRubricator;
}
namespace reports {
struct TReportFragTable;
}

namespace bench {

// What a peer reads besides the table: the rubricator (may be null) and
// the collection's largest document id (JSON only).
struct TPeerInput {
  const reports::TReportFragTable* Table;
  const collection::TRubricator* Rql;
  int64_t MaxDocId;
};

// Whether each peer was built (its library found when configured).
bool HasXmlPeer();
bool HasJsonPeer();

// The groups as XML through xmlTextWriter, appended to out.
void WritePeerXml(const TPeerInput& in, core::TTextBuffer& out);

// A RapidJSON StringBuffer kept between calls or made fresh with a
// capacity; opaque here so that the bench builds without RapidJSON.
class TJsonPeerBuffer {
 public:
  explicit TJsonPeerBuffer(size_t capacity = 0);
  ~TJsonPeerBuffer();
  TJsonPeerBuffer(const TJsonPeerBuffer&) = delete;
  TJsonPeerBuffer& operator=(const TJsonPeerBuffer&) = delete;
  void Clear();
  std::string_view View() const;
  void* Impl() { return impl_; }

 private:
  void* impl_;
};

// The groups as JSON through RapidJSON's Writer, into out (cleared first).
void WritePeerJson(const TPeerInput& in, TJsonPeerBuffer& out);

// Compares ours and a peer's output as parsed trees (libxml2 for XML, with
// both texts wrapped in one root and read as Latin-1 so that every byte
// stands for itself; RapidJSON's reader for JSON). Returns "" when the
// trees are the same, else the first difference with its path. For XML,
// strict compares the values as the parser gives them; otherwise each
// value is first normalised as an XML parser normalises raw line breaks
// and tabs (CR LF and CR to LF; in attributes TAB, CR and LF to blanks),
// which ours writes raw and libxml2 as character references.
std::string CompareXml(std::string_view ours, std::string_view peer, bool strict);
std::string CompareJson(std::string_view ours, std::string_view peer);

}  // namespace bench
