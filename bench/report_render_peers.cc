/*
 * Renders one report table through libxml2 and RapidJSON, where they are built in, and compares
 * such output with ours. Both writers start from the same filing of main fragments into groups,
 * then walk the groups in order and turn each fragment's columns into text just before writing it.
 * Control bytes the format does not keep become blanks on the way. The comparers parse both
 * outputs, walk the two trees in step and return a path to the first difference, or an empty
 * string when they agree. In a build without a library its writer aborts, so callers ask
 * HasXmlPeer or HasJsonPeer first.
 */
#include "bench/report_render_peers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "collection/rubricator.h"
#include "core/cp1251.h"
#include "index/text/web_text.h"
#include "reports/doc_attributes.h"
#include "reports/report_clusters.h"
#include "reports/report_page.h"
#include "reports/report_window_walk.h"

#if defined(VOSTREL_XML_PEER)
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#endif
#if defined(VOSTREL_JSON_PEER)
// Its own 16-byte scan of strings, as ours has one.
#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

namespace bench {

namespace {

// The blocks of report type 1 filed under their groups as ours files them:
// the main fragments in the fragment order, under each of their rubrics
// when they carry rubrics and no label (and there is a rubricator), else
// under their label; groups named without regard to case by the first
// name met; written in the rubricator's order and the other group last, or
// in the order of their keys without a rubricator.
class TFiling {
 public:
  // Name keeps the spelling of the first block's group name, while the map key is its lower-case
  // form. Blocks holds fragment numbers in the order they were filed.
  struct TGroup {
    std::string Name;
    std::vector<int32_t> Blocks;
  };
  struct TPlace {
    int32_t Place;  // among the groups in key order
    // Points into groups_ of the same TFiling, so a copied TFiling would still point into the one
    // it was copied from.
    const TGroup* Group;
    // False for a group whose blocks are written straight into the enclosing level, with no class
    // element or row object around them.
    bool Heading;
  };

  // The json flag matters only without a rubricator: there a nameless group still gets a heading
  // in JSON but none in XML.
  TFiling(const TPeerInput& in, bool json) : t_(*in.Table), rql_(in.Rql) {
    const int32_t n = t_.Count();
    members_.resize(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      const int32_t c = ClId(k);
      // A cluster is known by the number of its main fragment, and the main is a member of its own
      // cluster. With cluster ids 0, 0, 2 the lists are {0, 1}, {} and {2}, so fragments 0 and 2
      // are the mains. Ids out of range are dropped.
      if (c >= 0 && c < n) members_[static_cast<size_t>(c)].push_back(k);
    }
    const std::string other = reports::OtherGroupName();
    for (int32_t o = 0; o < t_.SLOrder.Count(); ++o) {
      const int32_t i = t_.SLOrder.Frag(o);
      // Only mains with text become blocks; the other fragments are reached later through Members
      // of their main.
      if (i < 0 || i >= n || t_.TxtSL[i].empty() || ClId(i) != i) continue;
      const auto& labels = t_.Labels[static_cast<size_t>(i)];
      if (!labels.empty() && t_.SL5[i].empty() && rql_ != nullptr) {
        // A fragment with two rubrics is filed, and later written, under both. A rubric number the
        // rubricator does not have goes to the other group, which also keeps GetItem within range.
        for (const int32_t r : labels)
          Open(r == reports::kOtherRubric || r < 0 || r >= rql_->GetCount() ? other
                                                                            : rql_->GetItem(r).Name)
              .Blocks.push_back(i);
      } else {
        Open(t_.SL5[i]).Blocks.push_back(i);
      }
    }
    auto place = [&](const std::string& key) {
      // The position in key order, found by stepping through the map, so it is valid only once all
      // groups have been opened.
      return static_cast<int32_t>(std::distance(groups_.begin(), groups_.find(key)));
    };
    if (rql_ != nullptr) {
      std::set<std::string> taken;
      auto take = [&](const std::string& name) {
        std::string key = core::AnsiLowerCaseN(name);
        const auto it = groups_.find(key);
        // A rubric with no blocks is skipped. Two rubrics whose names differ only in case share
        // one key, and the group is written once, at the first of them.
        if (it == groups_.end() || !taken.insert(key).second) return;
        // The place stays the position among the keys even though order_ follows the rubricator:
        // for keys a, b, c shown in the order c, a the places are 2 and 0.
        order_.push_back({place(key), &it->second, !name.empty()});
      };
      for (int32_t r = 0; r < rql_->GetCount(); ++r) {
        const std::string name = rql_->GetItemShow(r).Name;
        // Held back here so that the call after the loop puts the other group last; once taken it
        // could not be moved.
        if (name != other) take(name);
      }
      take(other);
    } else {
      int32_t p = 0;
      for (const auto& [key, g] : groups_) order_.push_back({p++, &g, json || !g.Name.empty()});
    }
  }

  // A cluster column shorter than the table gives -1, which matches no fragment, so such a
  // fragment is neither a main nor a member.
  int32_t ClId(int32_t f) const { return f < t_.SLClId.Count() ? t_.SLClId[f] : -1; }
  const std::vector<TPlace>& Order() const { return order_; }
  const std::vector<int32_t>& Members(int32_t m) const { return members_[static_cast<size_t>(m)]; }

 private:
  // The name is set only while the group has no blocks. Callers push a block right after opening,
  // so later spellings of the same name leave the first one in place.
  TGroup& Open(const std::string& name) {
    TGroup& g = groups_[core::AnsiLowerCaseN(name)];
    if (g.Blocks.empty()) g.Name = name;
    return g;
  }

  const reports::TReportFragTable& t_;
  const collection::TRubricator* rql_;
  // A std::map both sorts the keys, which gives the places, and keeps its nodes where they are,
  // which the pointers in order_ rely on.
  std::map<std::string, TGroup> groups_;
  std::vector<TPlace> order_;
  std::vector<std::vector<int32_t>> members_;
};

// A number as NUL-ended text.
struct TNumText {
  // Room for the longest int64_t (20 characters) and the longest shortest-form double (24), with
  // the last byte held back for the NUL.
  char B[32];
  size_t N;
  void Int(int64_t v) {
    N = static_cast<size_t>(std::to_chars(B, B + sizeof B - 1, v).ptr - B);
    B[N] = 0;
  }
  // Rounded to hundredths as ours rounds, written as the shortest text of
  // the double (the value is ours; the digits may be written otherwise).
  void Weight(long double v) {
    // Rounding is done in long double with halves away from zero, and only then narrowed: 0.456
    // becomes 45.6, then 46, then 0.46, written "0.46". A whole weight such as 1 is written "1",
    // with no decimals.
    const double d = static_cast<double>(std::round(v * 100)) / 100;
    N = static_cast<size_t>(std::to_chars(B, B + sizeof B - 1, d).ptr - B);
    B[N] = 0;
  }
  const char* C() const { return B; }
};

// A fragment's values as both peers write them.
struct TPeerVals {
  // One object is refilled for fragment after fragment. The views own nothing and Text may lie in
  // TextBuf, so they are to be used before the next Set.
  TNumText Id, DocId, Pos, Len, Wt, Wt2;
  std::string_view Title, Date, Src, Text;
  std::string TextBuf;

  void Set(const reports::TReportFragTable& t, int32_t f) {
    Id.Int(f);
    DocId.Int(t.SLDocId[f]);
    Pos.Int(t.SLFrPos.at(static_cast<size_t>(f)));
    Len.Int(t.SLFrLen.at(static_cast<size_t>(f)));
    Wt.Weight(idx::StrToFloatDef2(t.SLRnk[f], 0));
    // The cluster weight is held in hundredths, so 87 is written as 0.87; a fragment beyond the
    // end of the column gets 0.
    Wt2.Weight(static_cast<long double>(f < t.SLClDocWt.Count() ? t.SLClDocWt[f] : 0) / 100);
    Title = core::TrimView(t.SL3[f]);
    Date = t.SL4[f];
    Src = t.SL6[f];
    Text = reports::ClearTegInStr(t.SLHL[f], TextBuf);
  }
};

// Bit c set: the control byte c stays (the rest become blanks, as ours
// writes them).
constexpr uint32_t kXmlKeeps = (1u << 9) | (1u << 10) | (1u << 13);
// JSON has short escapes for backspace and form feed, so they can stay; XML 1.0 allows neither
// character.
constexpr uint32_t kJsonKeeps = kXmlKeeps | (1u << 8) | (1u << 12);

// Only tells whether a copy is needed, so that strings without such bytes can be passed on
// uncopied. The test must stay the same as the one in Clean that replaces the bytes.
template <uint32_t keeps>
bool HasBlanked(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time, as ours scans: c < 32 unsigned is
  // (c ^ 0x80) < (32 ^ 0x80) signed; the kept ones are taken out.
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  // The limit 32 with its top bit flipped, which is -96 signed. Byte 0x1F becomes 0x9F, or -97,
  // and is a hit; a blank becomes exactly -96 and is not; 0xC0 becomes 0x40, or 64, and is not.
  const __m128i below = _mm_set1_epi8(static_cast<char>(0xA0));
  // Five slots are just enough for kJsonKeeps; a mask with more bits set needs a larger array.
  __m128i kept[5];
  int kept_count = 0;
  for (int c = 0; c < 32; ++c)
    if ((keeps >> c) & 1) kept[kept_count++] = _mm_set1_epi8(static_cast<char>(c));
  // Unaligned loads of whole blocks only, so nothing past the end is read; the tail of up to 15
  // bytes is left to the plain loop below, which does all the work without SSE2.
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_cmplt_epi8(_mm_xor_si128(v, flip), below);
    // Clears the hit in each lane that equals a kept byte, since andnot computes (not first) and
    // second.
    for (int k = 0; k < kept_count; ++k) hit = _mm_andnot_si128(_mm_cmpeq_epi8(v, kept[k]), hit);
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
#endif
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 32 && ((keeps >> c) & 1) == 0) return true;
  }
  return false;
}

// s with its blanked control bytes turned into blanks and, when ended, a
// NUL after it: s itself when it needs neither (it lies in a string, so the
// byte after it is readable), else a copy in buf.
template <uint32_t keeps>
std::string_view Clean(std::string_view s, std::string& buf, bool ended) {
  // A default string_view has a null pointer; the literal gives the writers a real, NUL-ended
  // empty string instead.
  if (s.empty()) return "";
  const bool blank = HasBlanked<keeps>(s);
  // A trimmed title is the usual case for a copy: "abc" cut from "abc " is followed by a blank,
  // not a NUL, and would otherwise be written with its tail.
  if (!blank && (!ended || s.data()[s.size()] == '\0')) return s;
  buf.assign(s);
  if (blank)
    for (char& ch : buf) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 32 && ((keeps >> c) & 1) == 0) ch = ' ';
    }
  return buf;
}

}  // namespace

#if defined(VOSTREL_XML_PEER)

bool HasXmlPeer() { return true; }

namespace {

// Output callback of libxml2, with the text buffer as its context. Returning n tells the library
// that all the bytes were taken.
int Sink(void* ctx, const char* b, int n) {
  static_cast<core::TTextBuffer*>(ctx)->Append(std::string_view(b, static_cast<size_t>(n)));
  return n;
}

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The writer buffers its output, so the text buffer is complete only after this object is
// destroyed. WritePeerXml uses a temporary, which is gone by the time that function returns.
class TXmlPeer {
 public:
  TXmlPeer(const TPeerInput& in, core::TTextBuffer& out)
      : t_(*in.Table),
        filing_(in, false),
        other_(reports::OtherGroupName()),
        other_text_(idx::ReplaceXMLStrBack(other_)) {
    // The text writer takes over the output buffer and frees it with itself. There is no close
    // callback, so the caller's text buffer is left open.
    w_ = xmlNewTextWriter(xmlOutputBufferCreateIO(Sink, nullptr, &out, nullptr));
    if (w_ == nullptr) std::abort();
    // Declared UTF-8 so that libxml2 takes the CP1251 bytes as they are:
    // without an encoding it reads attribute values as UTF-8 and writes
    // character references for the bytes it cannot decode, and any other
    // encoding converts from UTF-8.
    Ok(xmlTextWriterStartDocument(w_, nullptr, "UTF-8", nullptr));
  }
  ~TXmlPeer() {
    // Freeing the writer returns no status, so the flush comes first to let a failed write reach
    // Ok.
    Ok(xmlTextWriterFlush(w_));
    xmlFreeTextWriter(w_);
  }

  // The groups, or their bare blocks, are written side by side at the top level with no root
  // element; ParseXml supplies one when the output is read back.
  void Write() {
    for (const TFiling::TPlace& g : filing_.Order()) {
      if (g.Heading) {
        Ok(xmlTextWriterStartElement(w_, X("class")));
        // Block refills vals_[0], but by then the attribute made from this number has been
        // written.
        vals_[0].Id.Int(g.Place);
        Attr("item_id", vals_[0].Id.C());
        // The other group's name is written escaped already; the value is
        // its text.
        Attr("name", Text(g.Group->Name == other_ ? other_text_ : g.Group->Name, name_buf_));
        // Raw text also makes the writer close the pending start tag, so all attributes must be
        // written before it.
        Raw("\n");
      }
      for (const int32_t i : g.Group->Blocks) Block(i);
      if (g.Heading) {
        Ok(xmlTextWriterEndElement(w_));
        Raw("\n");
      }
    }
  }

 private:
  // The writer calls return a negative number on failure; a bench with partial output would
  // measure nothing useful, so it stops there.
  static void Ok(int rc) {
    if (rc < 0) std::abort();
  }
  void Attr(const char* name, const char* value) {
    Ok(xmlTextWriterWriteAttribute(w_, X(name), X(value)));
  }
  void Raw(const char* s) { Ok(xmlTextWriterWriteRaw(w_, X(s))); }
  // The writer takes NUL-ended values.
  static const char* Text(std::string_view s, std::string& buf) {
    return Clean<kXmlKeeps>(s, buf, true).data();
  }

  void Block(int32_t i) {
    TPeerVals& v = vals_[0];
    v.Set(t_, i);
    Ok(xmlTextWriterStartElement(w_, X("rep_item_block")));
    Attr("fr_id", v.Id.C());
    Attr("doc_id", v.DocId.C());
    Attr("wt", v.Wt.C());
    Attr("dt", Text(v.Date, bufs_[0][0]));
    Attr("win_pos", v.Pos.C());
    Attr("win_len", v.Len.C());
    Attr("zgl", Text(v.Title, bufs_[0][1]));
    Attr("src", Text(v.Src, bufs_[0][2]));
    Raw("\n");
    Ok(xmlTextWriterStartElement(w_, X("rep_item_block_text")));
    Attr("fr_id", v.Id.C());
    Attr("doc_id", v.DocId.C());
    Attr("pos", v.Pos.C());
    Attr("len", v.Len.C());
    Ok(xmlTextWriterWriteString(w_, X(Text(v.Text, bufs_[0][3]))));
    // Writes a separate closing tag even when the text is empty, where the plain end call could
    // shorten the element to a self-closed one.
    Ok(xmlTextWriterFullEndElement(w_));
    const std::vector<int32_t>& members = filing_.Members(i);
    // The main is in its own list, so a size of 1 means there are no others. With members {0, 1,
    // 4} cnt is 2.
    if (members.size() > 1) {
      Ok(xmlTextWriterStartElement(w_, X("rep_item_others")));
      vals_[1].Id.Int(static_cast<int64_t>(members.size()) - 1);
      Attr("cnt", vals_[1].Id.C());
      for (const int32_t k : members) {
        if (k == i) continue;
        TPeerVals& m = vals_[1];
        m.Set(t_, k);
        Ok(xmlTextWriterStartElement(w_, X("rep_item_other")));
        Attr("wt2", m.Wt2.C());
        Attr("wt", m.Wt.C());
        Attr("dt", Text(m.Date, bufs_[1][0]));
        Attr("doc_id", m.DocId.C());
        Attr("zgl", Text(m.Title, bufs_[1][1]));
        Attr("src", Text(m.Src, bufs_[1][2]));
        Attr("fr_id", m.Id.C());
        Ok(xmlTextWriterWriteString(w_, X(Text(m.Text, bufs_[1][3]))));
        Ok(xmlTextWriterFullEndElement(w_));
      }
      Ok(xmlTextWriterEndElement(w_));
    }
    Ok(xmlTextWriterEndElement(w_));
    Raw("\n");
  }

  const reports::TReportFragTable& t_;
  TFiling filing_;
  const std::string other_, other_text_;
  xmlTextWriterPtr w_ = nullptr;
  // Entry 0 serves the main fragment and entry 1 its cluster members; bufs_ is split the same way,
  // then by date, title, source and text.
  TPeerVals vals_[2];
  std::string bufs_[2][4], name_buf_;
};

}  // namespace

void WritePeerXml(const TPeerInput& in, core::TTextBuffer& out) { TXmlPeer(in, out).Write(); }

namespace {

// The text parsed as one document: the declaration of the peer's output
// dropped and the whole wrapped in a root, read as Latin-1.
xmlDocPtr ParseXml(std::string_view text) {
  // An XML declaration may stand only at the very start of a document, so it has to go before the
  // text is put inside the root.
  if (text.substr(0, 5) == "<?xml") {
    text.remove_prefix(text.find("?>") + 2);
    if (!text.empty() && text[0] == '\n') text.remove_prefix(1);
  }
  std::string whole = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>";
  whole.append(text);
  whole.append("</r>");
  // Returns null when the text is not well formed; otherwise the caller frees the document. The
  // options lift the parser's size limits and forbid network access.
  return xmlReadMemory(whole.data(), static_cast<int>(whole.size()), nullptr, nullptr,
                       XML_PARSE_HUGE | XML_PARSE_NONET);
}

// Applies the line-end and attribute rules of an XML parser to a parsed value, so that a character
// written raw on one side and as a reference on the other compares equal. For a, CR, LF, b the
// result is a, LF, b in text and "a b" in an attribute.
std::string Normalised(std::string s, bool attribute) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      c = '\n';
    }
    if (attribute && (c == '\n' || c == '\t')) c = ' ';
    out += c;
  }
  return out;
}

// An element's children as element nodes and runs of text.
struct TXmlChild {
  // Null marks the entry as a run of text.
  xmlNodePtr Element = nullptr;
  std::string Text;
};

std::vector<TXmlChild> Children(xmlNodePtr n) {
  std::vector<TXmlChild> out;
  for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      out.push_back({c, {}});
    } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      // Neighbouring text and CDATA nodes join into one run, so how the parser split them does not
      // count as a difference. Other node types, such as comments, are skipped and do not break a
      // run.
      if (out.empty() || out.back().Element != nullptr) out.push_back({});
      out.back().Text += reinterpret_cast<const char*>(c->content);
    }
  }
  return out;
}

// Up to 80 bytes of a value, control bytes as \xNN.
std::string Shown(const std::string& v) {
  std::string out;
  for (const char ch : v.substr(0, 80)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32) {
      out += ch;
      continue;
    }
    const char hex[] = "0123456789ABCDEF";
    out += "\\x";
    // High half, then low half: a line feed, byte 10, comes out as \x0A.
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string Diff(const std::string& path, const std::string& a, const std::string& b) {
  return path + ": ours \"" + Shown(a) + "\", peer \"" + Shown(b) + "\"";
}

// Goes depth first and stops at the first difference. Attributes are paired by position, so the
// same attributes in another order count as different, although XML itself gives their order no
// meaning.
std::string CompareNodes(xmlNodePtr a, xmlNodePtr b, const std::string& path, bool strict) {
  const std::string an = reinterpret_cast<const char*>(a->name);
  const std::string bn = reinterpret_cast<const char*>(b->name);
  if (an != bn) return Diff(path + " element", an, bn);
  xmlAttrPtr x = a->properties, y = b->properties;
  for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
    const std::string xn = reinterpret_cast<const char*>(x->name);
    const std::string yn = reinterpret_cast<const char*>(y->name);
    if (xn != yn) return Diff(path + " attribute", xn, yn);
    // The content comes back as a newly allocated copy that must be released with xmlFree, hence
    // the std::string copies before the comparison.
    xmlChar* xv = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(x));
    xmlChar* yv = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(y));
    std::string xs = reinterpret_cast<const char*>(xv), ys = reinterpret_cast<const char*>(yv);
    xmlFree(xv);
    xmlFree(yv);
    if (!strict) {
      xs = Normalised(std::move(xs), true);
      ys = Normalised(std::move(ys), true);
    }
    if (xs != ys) return Diff(path + "@" + xn, xs, ys);
  }
  // The loop ended at the shorter list; a pointer still set means the other side has more.
  if (x != nullptr || y != nullptr) return path + ": a different number of attributes";
  const std::vector<TXmlChild> ac = Children(a), bc = Children(b);
  if (ac.size() != bc.size())
    return path + ": " + std::to_string(ac.size()) + " children in ours, " +
           std::to_string(bc.size()) + " in the peer's";
  for (size_t k = 0; k < ac.size(); ++k) {
    // Children are numbered from 1 with text runs counted, so a path may read r/1.class@name.
    const std::string at = path + "/" + std::to_string(k + 1);
    if ((ac[k].Element == nullptr) != (bc[k].Element == nullptr))
      return at + ": an element in one, text in the other";
    if (ac[k].Element != nullptr) {
      std::string d =
          CompareNodes(ac[k].Element, bc[k].Element,
                       at + "." + reinterpret_cast<const char*>(ac[k].Element->name), strict);
      if (!d.empty()) return d;
    } else if (strict ? ac[k].Text != bc[k].Text
                      : Normalised(ac[k].Text, false) != Normalised(bc[k].Text, false)) {
      return Diff(at + " text", ac[k].Text, bc[k].Text);
    }
  }
  return "";
}

}  // namespace

std::string CompareXml(std::string_view ours, std::string_view peer, bool strict) {
  xmlDocPtr a = ParseXml(ours), b = ParseXml(peer);
  std::string d;
  // When neither side parses, ours is the one named. Freeing a null document below is harmless in
  // libxml2.
  if (a == nullptr || b == nullptr)
    d = std::string(a == nullptr ? "ours" : "the peer's") + " output does not parse";
  else
    d = CompareNodes(xmlDocGetRootElement(a), xmlDocGetRootElement(b), "r", strict);
  xmlFreeDoc(a);
  xmlFreeDoc(b);
  return d;
}

#else

bool HasXmlPeer() { return false; }
void WritePeerXml(const TPeerInput&, core::TTextBuffer&) { std::abort(); }
// Not an empty string, so it cannot be taken for a match.
std::string CompareXml(std::string_view, std::string_view, bool) { return "libxml2 not built in"; }

#endif

#if defined(VOSTREL_JSON_PEER)

bool HasJsonPeer() { return true; }

// A capacity of 0 selects RapidJSON's default. The buffer is held through an untyped pointer, so
// each use casts it back.
TJsonPeerBuffer::TJsonPeerBuffer(size_t capacity)
    : impl_(new rapidjson::StringBuffer(
          nullptr, capacity > 0 ? capacity : rapidjson::StringBuffer::kDefaultCapacity)) {}
TJsonPeerBuffer::~TJsonPeerBuffer() { delete static_cast<rapidjson::StringBuffer*>(impl_); }
// Empties the buffer but keeps its memory, so repeated renders can reuse it.
void TJsonPeerBuffer::Clear() { static_cast<rapidjson::StringBuffer*>(impl_)->Clear(); }
// The view points into the buffer and holds only until the next write, Clear or destruction.
std::string_view TJsonPeerBuffer::View() const {
  const auto* b = static_cast<const rapidjson::StringBuffer*>(impl_);
  return {b->GetString(), b->GetSize()};
}

namespace {

class TJsonPeer {
 public:
  TJsonPeer(const TPeerInput& in, rapidjson::StringBuffer& out)
      : in_(in), t_(*in.Table), filing_(in, true), w_(out) {}

  void Write() {
    const auto& order = filing_.Order();
    w_.StartObject();
    Key("total");
    // Counts the groups, not the blocks. A group without a heading is counted too, though its
    // blocks stand directly in rows.
    w_.Int64(static_cast<int64_t>(order.size()));
    Key("maxdocid");
    num_.Int(in_.MaxDocId);
    Str(num_);
    Key("rows");
    w_.StartArray();
    for (const TFiling::TPlace& g : order) {
      if (g.Heading) {
        w_.StartObject();
        Key("rnum");
        num_.Int(g.Place);
        Str(num_);
        Key("rname");
        Str(g.Group->Name, name_buf_);
        Key("rdata");
        w_.StartArray();
      }
      for (const int32_t i : g.Group->Blocks) Block(i);
      if (g.Heading) {
        w_.EndArray();
        w_.EndObject();
      }
    }
    w_.EndArray();
    w_.EndObject();
  }

 private:
  template <size_t N>
  void Key(const char (&k)[N]) {
    // N includes the literal's closing NUL: "rows" has N = 5 and a key length of 4.
    w_.Key(k, N - 1);
  }
  void Str(const TNumText& n) { w_.String(n.B, static_cast<rapidjson::SizeType>(n.N)); }
  void Str(std::string_view s, std::string& buf) {
    // RapidJSON takes a length, so no closing NUL is asked for and a trimmed view can go through
    // without a copy.
    const std::string_view c = Clean<kJsonKeeps>(s, buf, false);
    w_.String(c.data(), static_cast<rapidjson::SizeType>(c.size()));
  }

  // dt, zgl, src, pos, len and text.
  void Fields(const TPeerVals& v, std::string (&bufs)[4]) {
    Key("dt");
    Str(v.Date, bufs[0]);
    Key("zgl");
    Str(v.Title, bufs[1]);
    Key("src");
    Str(v.Src, bufs[2]);
    Key("pos");
    Str(v.Pos);
    Key("len");
    Str(v.Len);
    Key("text");
    Str(v.Text, bufs[3]);
  }

  void Block(int32_t i) {
    TPeerVals& v = vals_[0];
    v.Set(t_, i);
    // Two passes over the same values: the first opens the block's own object and its clusterdata
    // array, the second writes the main again as the first entry of that array, with wt2 fixed at
    // "1". The break leaves the outer object and the array open for the members.
    for (const bool inner : {false, true}) {
      w_.StartObject();
      Key("fr_id");
      w_.Int(i);
      Key("doc_id");
      Str(v.DocId);
      Key("wt");
      Str(v.Wt);
      if (inner) {
        Key("wt2");
        w_.String("1", 1);
      }
      Fields(v, bufs_[0]);
      if (inner) {
        w_.EndObject();
        break;
      }
      Key("clusterdata");
      w_.StartArray();
    }
    // Clusterdata thus has one entry per member: for main 0 with members {0, 1, 4} they are 0, 1
    // and 4. Unlike the XML, which leaves out an empty list of others, the array is present for a
    // lone fragment too.
    for (const int32_t k : filing_.Members(i)) {
      if (k == i) continue;
      TPeerVals& m = vals_[1];
      m.Set(t_, k);
      w_.StartObject();
      Key("fr_id");
      w_.Int(k);
      Key("doc_id");
      Str(m.DocId);
      Key("wt2");
      Str(m.Wt2);
      Key("wt");
      Str(m.Wt);
      Fields(m, bufs_[1]);
      w_.EndObject();
    }
    // Closes the array and the object left open by the first pass above.
    w_.EndArray();
    w_.EndObject();
  }

  const TPeerInput& in_;
  const reports::TReportFragTable& t_;
  TFiling filing_;
  rapidjson::Writer<rapidjson::StringBuffer> w_;
  TNumText num_;
  TPeerVals vals_[2];
  std::string bufs_[2][4], name_buf_;
};

}  // namespace

void WritePeerJson(const TPeerInput& in, TJsonPeerBuffer& out) {
  auto& b = *static_cast<rapidjson::StringBuffer*>(out.Impl());
  // The buffer then holds just this render; views taken from it earlier are no longer valid.
  b.Clear();
  TJsonPeer(in, b).Write();
}

namespace {

std::string CompareValues(const rapidjson::Value& a, const rapidjson::Value& b,
                          const std::string& path) {
  // RapidJSON gives true and false types of their own, so true against false is reported here.
  if (a.GetType() != b.GetType()) return path + ": values of different types";
  if (a.IsObject()) {
    // Members are paired by position, so a different order of keys is a difference even where the
    // values agree.
    auto x = a.MemberBegin(), y = b.MemberBegin();
    for (; x != a.MemberEnd() && y != b.MemberEnd(); ++x, ++y) {
      const std::string xn(x->name.GetString(), x->name.GetStringLength());
      const std::string yn(y->name.GetString(), y->name.GetStringLength());
      if (xn != yn) return path + ": key \"" + xn + "\" in ours, \"" + yn + "\" in the peer's";
      std::string d = CompareValues(x->value, y->value, path + "." + xn);
      if (!d.empty()) return d;
    }
    if (x != a.MemberEnd() || y != b.MemberEnd()) return path + ": a different number of keys";
  } else if (a.IsArray()) {
    // Checked first, so that one index is good for both arrays below.
    if (a.Size() != b.Size()) return path + ": arrays of different lengths";
    for (rapidjson::SizeType k = 0; k < a.Size(); ++k) {
      std::string d = CompareValues(a[k], b[k], path + "[" + std::to_string(k) + "]");
      if (!d.empty()) return d;
    }
  } else if (a.IsString()) {
    // Built with the stored lengths, so a NUL inside a string does not cut the comparison short.
    const std::string_view x(a.GetString(), a.GetStringLength());
    const std::string_view y(b.GetString(), b.GetStringLength());
    if (x != y)
      return path + ": ours \"" + std::string(x.substr(0, 80)) + "\", peer \"" +
             std::string(y.substr(0, 80)) + "\"";
  } else if (a != b) {
    // Only numbers can get here: for null, true and false equal types already mean equal values.
    return path + ": different values";
  }
  return "";
}

}  // namespace

std::string CompareJson(std::string_view ours, std::string_view peer) {
  rapidjson::Document a, b;
  // By default RapidJSON does not check the encoding while parsing, so strings with CP1251 bytes
  // are read as they are.
  a.Parse(ours.data(), ours.size());
  b.Parse(peer.data(), peer.size());
  if (a.HasParseError() || b.HasParseError())
    return std::string(a.HasParseError() ? "ours" : "the peer's") + " output does not parse";
  // The root is shown as $, giving paths such as $.rows[0].rname.
  return CompareValues(a, b, "$");
}

#else

bool HasJsonPeer() { return false; }
TJsonPeerBuffer::TJsonPeerBuffer(size_t) : impl_(nullptr) {}
TJsonPeerBuffer::~TJsonPeerBuffer() = default;
void TJsonPeerBuffer::Clear() {}
std::string_view TJsonPeerBuffer::View() const { return {}; }
// Aborts rather than leave an empty output that could be timed as a real render.
void WritePeerJson(const TPeerInput&, TJsonPeerBuffer&) { std::abort(); }
std::string CompareJson(std::string_view, std::string_view) { return "RapidJSON not built in"; }

#endif

}  // namespace bench
