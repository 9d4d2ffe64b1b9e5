// Saved query results of a collection: the files "sq<id>.tmp" (or the part
// files "sq<id>.<n>.tmp" of a result saved per index) of the saved-query
// folder, shared by every collection object and server process on that
// folder. Ids are made by idx::CreateQueryId and reserved on disk by an
// exclusive create; the result is written under a temporary name and renamed
// over the reservation, so a reader sees an empty or a whole file, never a
// part of one. Old files are deleted by day stamp.
//
// Also the users' chosen-document lists of the folder "GoodDocs", which
// restrict results like a saved query.
//
// Names that come from requests (query ids, user ids) are checked before a
// path is built: a query id is decimal digits only, a user id a plain file
// name. Every routine serves the calling thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace search {
class TNearSearchRes;
}

namespace collection {

class TManyNearSearcher;

// Longest query id a name is built for (CreateQueryId makes 12 digits).
inline constexpr size_t kMaxQueryIdLen = 32;
// At most this many part files of one saved query are read.
inline constexpr int32_t kMaxSavedQueryParts = 10000;

// 1 to kMaxQueryIdLen decimal digits.
bool IsQueryId(std::string_view id);
// The single-file name of a saved query in folder; empty for an id that is
// no query id.
std::string SavedQueryFile(const std::string& folder, std::string_view id);
// True when the query is saved as a single file or as part files.
bool SavedQueryExists(const std::string& folder, std::string_view id);

// The saved documents of qid in ascending id order (with their saved ranks),
// or, with main_nsr, those the main stream also yields, with its records;
// the stream owns main_nsr. A missing query or a bad id yields nothing.
std::unique_ptr<search::TNearSearchRes> GetSaveQueryReader(
    const TManyNearSearcher& ns, std::string_view qid,
    std::unique_ptr<search::TNearSearchRes> main_nsr);
std::unique_ptr<search::TNearSearchRes> GetSaveQueryReaderIn(
    const std::string& folder, std::string_view qid,
    std::unique_ptr<search::TNearSearchRes> main_nsr);

// Deletes the regular files "sq*.tmp" of path (a folder ending with "/")
// whose day stamp (the id's first two digits, less 40 from 40 on) lies more
// than 2 away from day_num and that were last modified more than 2 calendar
// days ago. Returns the number deleted; never raises.
int32_t CheckAndDelSavedQuery(const std::string& path, int32_t day_num);

// The bound on the saved queries of a folder (keys MaxSavedQueries and
// SavedQueryKeepMinutes): past Max queries the ones used longest ago go,
// but never one written or read in the last KeepSeconds (a page shown
// meanwhile may still refer to it; a read sets the file's access time).
// Max 0: no bound but the day stamps.
struct TSavedQueryBound {
  int32_t Max = 10000;
  int32_t KeepSeconds = 3600;
};

// Deletes the saved queries of folder (single and part files alike) used
// longest ago until at most bound.Max remain, sparing those used within
// bound.KeepSeconds. Returns the number of queries deleted; never raises.
int32_t BoundSavedQueries(const std::string& folder, const TSavedQueryBound& bound);

// Reserves a new query id in folder: an empty file "sq<id>.tmp" created
// exclusively (retried while the name exists); one id in nine ending with
// "0" first runs the clean-up and the bound. Raises core::FileError naming
// the file (a missing or read-only folder, a full disk).
std::string ReserveQueryId(const std::string& folder, const TSavedQueryBound& bound = {});

// Walks stream to its end and saves every document in the saved-query
// format under a newly reserved id, which it returns. On failure the
// reservation is deleted and the error raised.
std::string SaveQueryStream(const std::string& folder, search::TNearSearchRes& stream,
                            const TSavedQueryBound& bound = {});

// A user id that may name a list file: one or more of [A-Za-z0-9_-].
bool IsValidUserId(std::string_view user_id);
// The list file of a valid user id in the "GoodDocs" folder:
// "user_gd_default.lst" for "-1", else "user_gd_<user_id>.lst".
std::string UserGoodDocsFile(const TManyNearSearcher& ns, std::string_view user_id);

// The chosen documents of user_id, in ascending id order; a missing file,
// or a user id that IsValidUserId refuses, yields nothing.
std::unique_ptr<search::TNearSearchRes> GetUserGoodDocsReader(const TManyNearSearcher& ns,
                                                              std::string_view user_id);

}  // namespace collection
