#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "builder/first_index.h"
#include "builder/tests/first_index_fixture.h"
#include "core/testing/temp_dir.h"

namespace builder {
namespace {

std::atomic<int> calls{0};

int SystemCall(void* begin, size_t size) {
  ++calls;
  return madvise(begin, size, MADV_POPULATE_WRITE);
}

// Slower than the records come, so that asks wait when the blocks go.
int SlowCall(void* begin, size_t size) {
  std::this_thread::sleep_for(std::chrono::microseconds(300));
  return SystemCall(begin, size);
}

// The third call fails, as on a system short of memory.
int FailsAtThird(void* begin, size_t size) {
  if (++calls == 3) {
    errno = ENOMEM;
    return -1;
  }
  return madvise(begin, size, MADV_POPULATE_WRITE);
}

class PosBlocksTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    Open({"SaveDocDateLoad=FALSE"});
    fi_->AddZone("title", "t_", "");
  }

  // The position files of a pass whose zones fill several blocks, with a
  // checkpoint's flush of half-full blocks on the way, and with grow the
  // blocks made larger while they fill (the blocks then move).
  std::string Pass(int (*populate)(void*, size_t), int32_t step, bool grow) {
    for (const char* f : {"et1doc_feats.txt.z0", "et1doc_feats.txt.z1"})
      std::filesystem::remove(dir_ / f);
    calls = 0;
    fi_->TEST_SetPosBuffSize(20000);
    fi_->TEST_SetPosPopulate(populate, step);
    // The ids start again, so that the files of two passes compare.
    fi_->MaxFeat = 0;
    fi_->BeginPass();
    static const char* const kNames[] = {"DOM", "KOT", "LES", "REKA", "GOROD"};
    for (int i = 0; i < 90000; ++i) {
      if (i == 30000) fi_->SavePoss(-1);
      if (grow && i == 50000) fi_->TEST_SetPosBuffSize(45000);
      const int64_t doc = 1 + i / 100;
      // Zone 1 gets a record of every third: its blocks fill at another
      // pace than zone 0's.
      fi_->AddLemPos(kNames[i % 5], i % 100 + 1, doc, i % 100 / 10 + 1, 0);
      if (i % 3 == 0) fi_->AddLemPos(kNames[i % 4], i % 100 + 1, doc, 1, 1);
    }
    fi_->EndPass();
    return core::testing::ReadFile(dir_ / "et1doc_feats.txt.z0") + "|" +
           core::testing::ReadFile(dir_ / "et1doc_feats.txt.z1");
  }

  // The position files of pre-index texts read in line or read ahead
  // (planned: the names the table holds are found on the way, and their
  // occurrences recorded in runs straight into the blocks), through blocks
  // that fill within the texts and are faulted in ahead a step at a time.
  std::string PrePass(bool planned, int (*populate)(void*, size_t), int32_t step) {
    for (const char* f : {"et1doc_feats.txt.z0", "et1doc_feats.txt.z1"})
      std::filesystem::remove(dir_ / f);
    calls = 0;
    fi_->TEST_SetPosBuffSize(700);
    fi_->TEST_SetPosPopulate(populate, step);
    fi_->MaxFeat = 0;
    fi_->BeginPass();
    for (int doc = 1; doc <= 60; ++doc) {
      std::string text = "<index>\n";
      for (int j = 0; j < 40 + doc * 5; ++j) {
        // Names known from earlier texts, a few new ones, and now and then
        // a line recorded in full (an id given) between them; the records
        // of HREF keep their length and rank.
        const std::string name = j % 17 == 0 ? "n" + std::to_string(doc) + "_" + std::to_string(j)
                                             : "w" + std::to_string(j % 40);
        text += "z\t" +
                std::string(j % 3 == 0   ? "HREF"
                            : j % 3 == 1 ? "LEM"
                                         : "SLF") +
                "\t" + name + "\t" + (j % 23 == 0 ? "5" : "") + "\t" + std::to_string(j % 120) +
                "\t" + std::to_string(j + 1) + "|" + std::to_string(j % 300) + "|" +
                std::to_string(j / 10 + 1) + "\n";
      }
      const int32_t zone = doc % 3 == 0 ? 1 : 0;
      fi_->AddDoc(0, doc, 0);
      fi_->SetLastDocNamePath("d" + std::to_string(doc), "/d");
      if (planned) {
        const TFirstIndex::TLinePlanner planner = fi_->Planner();
        TFirstIndex::TPreParsed parsed;
        TFirstIndex::ParsePre(text, 0, false, true, &parsed, &planner);
        std::string shifts;
        fi_->ApplyPre(doc, parsed, fi_->ManualThesItems(), zone, &shifts);
      } else {
        fi_->ProcPreFileStr(doc, text, fi_->ManualThesItems(), zone, 0);
      }
      if (doc == 30) fi_->SavePoss(-1);
    }
    fi_->EndPass();
    return core::testing::ReadFile(dir_ / "et1doc_feats.txt.z0") + "|" +
           core::testing::ReadFile(dir_ / "et1doc_feats.txt.z1");
  }
};

TEST_F(PosBlocksTest, TextsReadAheadGiveTheRecordsOfTextsReadInLine) {
  const std::string want = PrePass(false, nullptr, 0);
  ASSERT_GT(want.size(), 20000u);
  struct Case {
    const char* name;
    int (*populate)(void*, size_t);
    int32_t step;
  } cases[] = {
      {"nothing faulted in ahead", nullptr, 0},
      {"steps of 50 records", SystemCall, 50},
      {"steps of a record", SystemCall, 1},
      {"the third call fails", FailsAtThird, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(PrePass(true, c.populate, c.step) == want);
    EXPECT_TRUE(PrePass(false, c.populate, c.step) == want);
  }
}

TEST_F(PosBlocksTest, PagesFaultedInAheadChangeNoRecord) {
  // The records of a pass are those of a pass that faults nothing in
  // ahead, whether the pages come a step or a page at a time, or the
  // faulting in fails on the way (the recording thread then faults its
  // pages in itself; no call follows the failure).
  struct Case {
    const char* name;
    int (*populate)(void*, size_t);
    int32_t step;
    bool grow;
  } cases[] = {
      {"the system's call", nullptr, 1000, false},
      {"steps of 1,000 records", SystemCall, 1000, false},
      {"steps of a record", SystemCall, 1, false},
      {"steps of half a block", SystemCall, 10000, false},
      {"blocks that grow", SystemCall, 1000, true},
      {"calls slower than the records", SlowCall, 1000, false},
      {"the third call fails", FailsAtThird, 1000, false},
  };
  const std::string want[2] = {Pass(nullptr, 0, false), Pass(nullptr, 0, true)};
  ASSERT_EQ(fi_->TEST_PosPopulated(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = Pass(c.populate, c.step, c.grow);
    EXPECT_TRUE(got == want[c.grow ? 1 : 0]);
    // The pass's blocks are gone: nothing is faulted in after it.
    const int after_pass = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls, after_pass);
    if (c.populate == FailsAtThird) {
      EXPECT_TRUE(fi_->TEST_PosPopulateFailed());
      EXPECT_EQ(calls, 3);
    } else if (!fi_->TEST_PosPopulateFailed()) {
      // Faulted in: the system has the call (which fails with ENOMEM on a
      // range no longer mapped).
      EXPECT_GT(fi_->TEST_PosPopulated(), 0);
    } else {
      EXPECT_LE(calls, 1) << "only a system without the call fails it";
    }
  }
}

}  // namespace
}  // namespace builder
