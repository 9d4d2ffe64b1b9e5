// A first-stage index on a temporary folder with a small feature table, and
// the occurrences it wrote, decoded back from its position files.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "builder/first_index.h"
#include "builder/pos_file_format.h"
#include "core/hash_table.h"
#include "core/testing/temp_dir.h"

namespace builder::test_util {

class FirstIndexFixture : public ::testing::Test {
 protected:
  void Open(std::initializer_list<const char*> settings) {
    core::TStringList sl;
    for (const char* s : settings) sl.Add(s);
    fi_ = std::make_unique<TFirstIndex>(sl, dir_.path(), "");
    fi_->ResFileDir = fi_->TempFileDir = dir_.path();
    fi_->TEST_SetFeatTableSize(1024, 4096);
  }
  void Begin() { fi_->BeginPass(); }

  // (type, id) -> name of every feature of the table.
  std::map<std::pair<int, int>, std::string> Names() {
    std::map<std::pair<int, int>, std::string> names;
    core::THashTable* t = fi_->TabFeat();
    for (int32_t b = 0; b < t->FirstNodeCount(); ++b)
      for (int32_t n = t->GetPNode(b); n >= 0; n = t->GetNode(n).PNextNode) {
        uint16_t type = 0;
        const std::string name = t->GetStringFeatBeg(n, &type);
        names[{type, t->GetFeatId(n)}] = name;
      }
    return names;
  }

  // The zone's occurrences as "type:name:pos:sent:len:rank" (the id when the
  // table has no name for it), after flushing the buffers.
  std::vector<std::string> Occurrences(int zone = 0) {
    fi_->SavePoss(-1);
    const std::string bytes =
        core::testing::ReadFile(dir_ / ("et1doc_feats.txt.z" + std::to_string(zone)));
    const auto names = Names();
    std::vector<std::string> out;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    std::vector<idx::TFeatPosInfo> group;
    while (p < end) {
      if (!DecodePosGroup(&p, end, &group)) {
        ADD_FAILURE() << "torn group";
        break;
      }
      for (const idx::TFeatPosInfo& r : group) {
        auto it = names.find({r.FeatType, r.FeatId});
        out.push_back(std::to_string(r.FeatType) + ":" +
                      (it != names.end() ? it->second : "#" + std::to_string(r.FeatId)) + ":" +
                      std::to_string(r.Pos) + ":" + std::to_string(r.SentNum) + ":" +
                      std::to_string(r.Len) + ":" + std::to_string(r.Rank));
      }
    }
    return out;
  }

  core::testing::TempDir dir_;
  std::unique_ptr<TFirstIndex> fi_;
};

inline std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + ";";
  return s;
}

}  // namespace builder::test_util
