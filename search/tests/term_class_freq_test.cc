/*
 * Builds small binary class-count tables byte by byte, writes them to a temporary directory and
 * checks what TTermClassFreq reads from them. One test checks the ids and the summed counts. The
 * other checks that missing, cut or oversized files throw core::FileError.
 */
#include "search/term_class_freq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/coding.h"
#include "core/errors.h"
#include "core/tests/temp_dir.h"
#include "core/typed_list.h"

namespace search {
namespace {

using testing_util::TempDir;
using testing_util::WriteFile;

void Put(std::string& s, int32_t v) {
  char b[4];
  core::EncodeFixed32(b, static_cast<uint32_t>(v));
  s.append(b, 4);
}

struct Row {
  int32_t term;
  std::vector<int32_t> counts;
};

// Each row must hold one count per class, in class order, because nothing here pads or checks it.
std::string Table(const std::vector<int32_t>& classes, const std::vector<Row>& rows,
                  const std::string& text = "descr") {
  std::string s;
  Put(s, static_cast<int32_t>(text.size()));
  s += text;
  s += std::string(12, '\x7f');
  Put(s, static_cast<int32_t>(rows.size()));
  Put(s, static_cast<int32_t>(classes.size()));
  for (int32_t c : classes) Put(s, c);
  for (const auto& r : rows) {
    // This leading value belongs to no class: the row for term 10 still sums to 1 + 2 + 3 = 6.
    Put(s, -99);
    Put(s, r.term);
    for (int32_t c : r.counts) Put(s, c);
  }
  return s;
}

core::TIntegerList Ids(std::initializer_list<int32_t> v) {
  core::TIntegerList l;
  for (int32_t x : v) l.Add(x);
  l.Sort();
  return l;
}

TEST(TermClassFreq, SumsCountsOverKnownClasses) {
  TempDir dir;
  WriteFile(dir / "tcf.dat",
            Table({2, 5, 9}, {{10, {1, 2, 3}}, {20, {10, 20, 30}}, {35, {0, 7, 100}}}));
  TTermClassFreq t(dir / "tcf.dat", "ident", "/main", nullptr);
  EXPECT_EQ(t.TermIds(), (std::vector<int32_t>{10, 20, 35}));
  EXPECT_EQ(t.ClassIds(), (std::vector<int32_t>{2, 5, 9}));
  struct Case {
    int32_t term;
    core::TIntegerList classes;
    int32_t expected;
  };
  // Unknown classes add nothing, so term 20 with {1, 5, 7, 9, 11} gives 20 + 30 = 50. Terms
  // before, between and after the stored ones give 0.
  Case cases[] = {
      {10, Ids({2, 5, 9}), 6}, {20, Ids({5}), 20}, {20, Ids({1, 5, 7, 9, 11}), 50},
      {35, Ids({2, 9}), 100},  {10, Ids({}), 0},   {9, Ids({2, 5}), 0},
      {36, Ids({2, 5}), 0},    {15, Ids({2}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    EXPECT_EQ(t.GetTermClassFreq(c.term, c.classes), c.expected);
  }
}

TEST(TermClassFreq, BadFilesFail) {
  TempDir dir;
  EXPECT_THROW(TTermClassFreq(dir / "none.dat"), core::FileError);
  std::string full = Table({1, 2}, {{1, {1, 1}}, {2, {2, 2}}});
  // Dropping three bytes cuts into the last four-byte count.
  WriteFile(dir / "short.dat", full.substr(0, full.size() - 3));
  EXPECT_THROW(TTermClassFreq(dir / "short.dat"), core::FileError);
  // A row count far beyond the file is refused before anything is sized.
  std::string huge = Table({1}, {});
  // The row count follows the text length (4), "descr" (5) and the filler (12), so this offset
  // holds only for the default text.
  core::EncodeFixed32(&huge[4 + 5 + 12], 0x7fffffff);
  WriteFile(dir / "huge.dat", huge);
  EXPECT_THROW(TTermClassFreq(dir / "huge.dat"), core::FileError);
  // Here the text length itself is huge and no text follows it.
  WriteFile(dir / "text.dat", std::string("\xff\xff\xff\x7f", 4));
  EXPECT_THROW(TTermClassFreq(dir / "text.dat"), core::FileError);
}

}  // namespace
}  // namespace search
