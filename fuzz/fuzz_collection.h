// The collection object the fuzz targets parse against: an empty collection
// in a temporary folder with a keyword type, zones, a rubric, a stop word,
// a synonym group and an external rubric that refers to itself, made once.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "collection/many_near_searcher.h"
#include "core/string_list.h"
#include "query/query_parser.h"

namespace query::fuzz {

// Built on the first call and shared afterwards, so any change a target makes to it is still there
// for the next input.
inline collection::TManyNearSearcher& Collection() {
  static std::unique_ptr<collection::TManyNearSearcher> ns = [] {
    // A writable array, since mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/query_fuzz.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::filesystem::create_directories(dir + "/main");
    std::filesystem::create_directories(dir + "/prog/BROMMEL");
    core::TStringList ini, conn;
    conn.Add("PID=1");
    auto c = std::make_unique<collection::TManyNearSearcher>(dir + "/prog/Vostrel.ini", ini, conn,
                                                             100, dir + "/main", dir + "/prog");
    for (const auto& [name, id] : {std::pair<const char*, int>{"X", 99},
                                   {"LEM", 10},
                                   {"RUBR", 80},
                                   {"GEO*HDR", 70},
                                   {"OBJ*RUBR", 81}}) {
      // The index returned by AddObject becomes the key of the side table; only "X" gets a "D"
      // there, the other types an empty string.
      c->FeatTypeDopInd.Insert(c->FeatTypes.AddObject(name, id), id == 99 ? "D" : "");
      // Keeps the part before "*": "GEO*HDR" gives "GEO". Without a star find returns npos, and
      // substr keeps the whole name.
      const std::string user = std::string(name).substr(0, std::string(name).find('*'));
      // Leads from the short name back to the full one, such as "OBJ" to "OBJ*RUBR".
      c->FeatTypesSynFullVal.Insert(c->FeatTypesSynFull.Add(user), name);
    }
    c->Zones.AddObject("title", 1);
    c->Zones.AddObject("", 3);
    c->Rubricator.Add("KR");
    c->RubricatorFull.Add("FULL");
    c->StopList.Add("L A");
    c->SynonymsList.Insert(c->Synonyms.Add("A"), "B, C");
    return c;
  }();
  return *ns;
}

inline const TQueryServices& Services() {
  static TQueryServices s = [] {
    TQueryServices x;
    x.ExtRubricators = {"EXT"};
    // The expansion names EXT again with the same value, so expanding the result leads straight
    // back here.
    x.ExtRubricReq = [](const std::string&, const std::string& v) {
      return "(/EXT=\"" + v + "\" OR /X=a)";
    };
    x.TagDocRequest = [](const std::string& n, int32_t, int32_t) { return "$TAG_\"" + n + "\""; };
    x.OtherSearcherResultReq = [](const std::string&, const std::string& r, double, int32_t,
                                  core::TStringList*) -> std::string {
      // The input's length picks the path: "abc" throws, while "ab" returns "$R_ab", so both
      // failure and success are exercised.
      if (r.size() % 2 != 0) throw std::runtime_error("odd");
      return "$R_" + r;
    };
    return x;
  }();
  return s;
}

}  // namespace query::fuzz
