// The document text view: one zone of a document as HTML with the request's
// features and chosen feature types highlighted, an optional window, the
// index data of the document and a legend, in the page frame; the markup
// cleaners that keep character positions; and the morphology annotation of
// a zone's stored text. Functions over the collection object, which one
// request uses at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace views {

// The server's morphology entry: text lines in, PLM lines out (others may be
// null); a status, 0 on success.
using TMorphSlProc =
    std::function<int32_t(const core::TStringList* htm_sl, core::TStringList* plm_sl,
                          core::TStringList* sts_sl, core::TStringList* ref_sl)>;

// The text a view shows for a document zone, and whether it is the
// document's own text (found = false: the "not found" notice).
struct TDocTextSource {
  std::string Text;
  bool Found = false;
};

// The zone's text stored in the index, else the document's ".htm" file or
// its entry of the "…htm.zip" archive beside the pipeline archive; when none
// can be read, the notice "Файл не найден!<br>" + path + "/" + name. A text
// that exists but cannot be read (a damaged archive or entry) gives the
// notice too, never an empty text passed off as the document's.
TDocTextSource FindDocText(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind);

// The HTML view of a zone (window -1 for none; win_pos_len_shift 0: the
// window is in word positions, else in characters).
std::string GetDocText(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                       int32_t win_pos, int32_t win_len, int32_t win_pos_len_shift,
                       const std::string& show_win_class, const core::TStringList* req_feats,
                       bool show_all_feats, bool only_body, bool only_get_text,
                       const std::string& hl_feat_types);

// Markup replaced by blanks, same length: comments, tags ("<" then "/" or a
// letter; ClearTag2 also "!"), and with clear_no_morph whole NOMORPH blocks.
// Both also blank processing instructions ("<?xml ...>") and script and
// style elements whole: neither is text.
std::string ClearTag(std::string_view str);
std::string ClearTag2(std::string_view str, bool clear_no_morph);
// Every tag, declaration, processing instruction, comment, marked section
// and script or style element (content included) replaced by blanks, same
// length: what a text view shows of a page without its markup.
std::string BlankMarkup(std::string_view s);

// The PLM lines (each ended by LF) of the stored text of the zone named by
// the parameter "zone"; empty without a stored text or morphology output.
std::string GetDocTextPlm(collection::TManyNearSearcher& ns, int64_t doc_id, const TMorphSlProc& mf,
                          const core::TStringList& param_sl);

// The notice shown instead of a text that cannot be found.
std::string NotFoundText(const std::string& path, const std::string& name);

// The security policy header value /doc_text is sent with: the stored HTML
// of a document runs inside the server's origin, so only the server's own
// scripts may run.
inline constexpr char kDocTextCsp[] = "script-src 'self'";

}  // namespace views
