// Documents taken out of the index again: the zip export (three parallel
// archives per batch: header fields, pre-index form, text) that the index
// builder reads back, and the per-user document lists a search can be
// restricted to. The paths of an export request are confined to the
// collection's export folder; user ids in file names are plain words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"

namespace collection {
class TManyNearSearcher;
}

namespace views {

// The exports read documents on threads of their own, one a processor (at
// most 16, fewer for a collection of many indexes), each with its own
// searcher of every index; they ask the collection object for names one
// thread at a time, and it must serve nothing else until they return (a
// pooled object serves one request).
//
// Exports the documents in list order into sets "<time>_hdr.zip",
// "<time>_pre.zip", "<time>_htm.zip" in dir; a set holds at most
// max_doc_id_in_zip documents (0 or less: no split). An id that no index
// holds is counted and skipped. Returns the count of ids handled.
int32_t ExportDocToZip(collection::TManyNearSearcher& ns, const std::vector<int64_t>& doc_ids,
                       const std::string& dir, int32_t max_doc_id_in_zip);
// The ids read from a file of one id per line (none when it is missing).
int32_t ExportDocToZip(collection::TManyNearSearcher& ns, const std::string& doc_id_file,
                       const std::string& dir, int32_t max_doc_id_in_zip);
// Every document of the collection in ascending id order, a set per 1000
// documents (one empty set for an empty collection).
int32_t ExportDocToZipAll(collection::TManyNearSearcher& ns, const std::string& dir);
// The route form: res_dir, sub_dir, docids ("all" or a comma list),
// docids_file, max_in_zip. Raises core::Exception on a bad parameter and
// when it asks for more than the collection's MaxExportDocs documents,
// before any folder is made.
int32_t ExportDocToZip(collection::TManyNearSearcher& ns, const core::TStringList& params);

// res_dir and docids_file of a request as a path inside root (absolute and
// normal, without a trailing "/"): a relative path is taken from root, an
// absolute one must lie inside it, ".." is refused anywhere. Raises
// core::Exception otherwise.
std::string ConfineExportPath(const std::string& root, const std::string& path);

// Stores the parameter docids as the list of user_id ("-1": the default
// list), under the list's lock file. Raises core::Exception for a user id
// that is not a plain word of [A-Za-z0-9_-]. Returns 0.
int32_t SetUserGoodDocs(collection::TManyNearSearcher& ns, const core::TStringList& params);
// The features of type feat_type_id (named feat_type in the lines) in id
// order, each line handed to out without its line end. With as_dump one
// line per document in [min_doc_id, max_doc_id]; otherwise the features
// named feat_name (any when empty) whose zone-0 document count lies
// strictly between min_freq and max_freq, with show_docs their documents.
// A feature whose documents cannot be read is skipped.
void ExportFeatsOrderByIdFast(collection::TManyNearSearcher& ns, int32_t feat_type_id,
                              const std::string& feat_type, const std::string& feat_name,
                              bool show_docs, int32_t min_freq, int32_t max_freq,
                              int64_t min_doc_id, int64_t max_doc_id, bool as_dump,
                              const std::function<void(const std::string&)>& out);

}  // namespace views
