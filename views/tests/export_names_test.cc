// The export's shared name table: every name is the lookup's, whichever
// thread asks and whatever slot, page or block it lands in; a kept name is
// asked once an export, others (ids past the table, names past the bound)
// each time they are met.
#include "views/internal/export_names.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace views::internal {
namespace {

// A name that tells its key apart from every other, of a length that
// varies with it (empty for some, and one longer than a block of names).
std::string NameOf(int32_t type, int32_t id) {
  if (id % 97 == 5) return {};
  if (type == 3 && id == 7) return std::string(3 << 20, 'x') + "end";
  std::string s = std::to_string(type) + ":" + std::to_string(id);
  s.append(static_cast<size_t>(id < 0 ? 1 : id % 23), '\xE0');
  return s;
}

struct TCountingLookup {
  std::mutex mutex;
  std::map<std::pair<int32_t, int32_t>, int> asked;  // guarded by mutex (held by the table)

  TExportNames::TLookup Lookup() {
    return [this](int32_t type, int32_t id) {
      ++asked[{type, id}];
      return NameOf(type, id);
    };
  }
};

// The ids each reader asks for, in an order of its own: both ends of the
// dense ids, neighbours in one page and across pages, ids past them and
// below 0, each several times.
std::vector<int32_t> Ids(int seed) {
  std::vector<int32_t> ids = {0,
                              1,
                              4095,
                              4096,
                              4097,
                              8191,
                              70000,
                              7,
                              5,
                              102,
                              -1,
                              -77,
                              TExportNames::kDenseIds - 1,
                              TExportNames::kDenseIds,
                              INT32_MAX};
  for (int32_t i = 0; i < 3000; ++i) ids.push_back((i * 7919 + seed * 131) % 20000);
  std::vector<int32_t> out;
  for (int round = 0; round < 3; ++round)
    for (size_t k = 0; k < ids.size(); ++k)
      out.push_back(ids[(k * 31 + seed + round) % ids.size()]);
  return out;
}

TEST(ExportNamesTest, EveryReaderGetsTheLookupsNamesAndEachKeptNameIsAskedOnce) {
  TCountingLookup counting;
  TExportNames names(counting.Lookup(), counting.mutex);
  constexpr int kThreads = 8;
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::string scratch;
      for (const int32_t type : {3, 1, 3000}) {
        TExportNames::TType& slots = names.Type(type);
        for (const int32_t id : Ids(t))
          if (names.Name(slots, id, scratch) != NameOf(type, id))
            wrong[t].push_back(std::to_string(type) + "_" + std::to_string(id));
      }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(std::vector<std::string>{}, wrong[t]) << t;

  // Every name stays where it was put: asked again from this thread, after
  // all the others have added theirs.
  std::string scratch;
  TExportNames::TType& three = names.Type(3);
  EXPECT_EQ(NameOf(3, 7), names.Name(three, 7, scratch));
  EXPECT_EQ(NameOf(3, 4096), names.Name(three, 4096, scratch));
  for (const auto& [key, n] : counting.asked) {
    const int32_t id = key.second;
    SCOPED_TRACE(std::to_string(key.first) + "_" + std::to_string(id));
    if (id >= 0 && id < TExportNames::kDenseIds)
      EXPECT_EQ(1, n);
    else  // three rounds of each of the eight readers
      EXPECT_EQ(3 * kThreads, n);
  }
}

TEST(ExportNamesTest, NamesPastTheBoundAreAskedEachTimeAndStillRight) {
  TCountingLookup counting;
  // Room for the slots of one type and one page, and a few names.
  const size_t bound = size_t{TExportNames::kDenseIds >> TExportNames::kPageBits} * sizeof(void*) +
                       (size_t{1} << TExportNames::kPageBits) * sizeof(void*) + 60;
  TExportNames names(counting.Lookup(), counting.mutex, bound);
  TExportNames::TType& slots = names.Type(1);
  std::string scratch;
  for (int round = 0; round < 2; ++round)
    for (const int32_t id : {10, 11, 12, 13, 14, 15, 16, 9000}) {
      SCOPED_TRACE(id);
      const std::string_view name = names.Name(slots, id, scratch);
      EXPECT_EQ(NameOf(1, id), name);
    }
  int kept = 0, again = 0;
  for (const auto& [key, n] : counting.asked) (n == 1 ? kept : again) += 1;
  EXPECT_GT(kept, 0);
  EXPECT_GT(again, 0);
  // 9000 needs a page of its own, which the bound leaves no room for.
  EXPECT_EQ(2, (counting.asked[{1, 9000}]));
}

}  // namespace
}  // namespace views::internal
