/*
 * Exercises numeric lists that keep an object slot beside each value, covering in-memory edits,
 * sorting, text forms, streams and files. Shared behaviour runs as typed tests, once per list
 * type, while plain tests pin down what belongs to a single list or text format. The helpers carry
 * data both ways: Fill feeds values in through Add, Values and Slots read the two columns back,
 * and ErrorOf turns an exception into its message so a refusal can be compared like a value. Tests
 * share no state; each builds its own lists, and those that need files own a temporary directory.
 */
#include "core/typed_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"

namespace core {
namespace {

// Copies the values out through Count and Get, so a mismatch prints as two whole vectors instead
// of one failing index.
template <class L>
std::vector<typename L::Value> Values(const L& list) {
  std::vector<typename L::Value> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.Get(i));
  return out;
}

// Reads the object column as 32-bit integers. Equals ignores objects, so tests that care about
// them compare Slots as well as the lists.
template <class L>
std::vector<int32_t> Slots(const L& list) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.GetObjectAsInt(i));
  return out;
}

// Goes through Add, so on a sorted list the values are put in order and the duplicates policy
// applies; the result may be shorter than the input. The parameter type is not deducible from the
// braces, so the list alone decides the element type and {1, 2} works for float lists too.
template <class L>
void Fill(L& list, std::initializer_list<typename L::Value> values) {
  for (auto v : values) list.Add(v);
}

// The message of the exception fn throws, which must be of kind E.
template <class E, class Fn>
std::string ErrorOf(Fn&& fn) {
  // A type derived from E also matches here. That is why ErrorOf<ListError> accepts the
  // list-specific error kinds.
  try {
    fn();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    // The prefix makes an exception of another kind fail the caller's text comparison even if its
    // message happens to be the expected one.
    return std::string("wrong kind: ") + e.what();
  }
  // Returned instead of failing here, so the caller's EXPECT_EQ reports the missing exception on
  // its own line.
  return "no error";
}

// Binary mode keeps CR LF pairs as they are on disk, which the exact-byte comparisons need. A file
// that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempDir : public core::testing::TempDir {
 public:
  std::string File(const std::string& name) const { return *this / name; }
};

// ---- behaviour shared by all four lists -------------------------------

template <class L>
class TypedListAllKinds : public ::testing::Test {};
using AllKinds =
    ::testing::Types<TIntegerList, TDocIdList, TInt64List, TSingleList, TDoubleList, TDateTimeList>;
// Each test in this group is instantiated for all six types. The values used are small whole
// numbers, which int32_t, int64_t, float and double all hold exactly, so one set of expectations
// fits them.
TYPED_TEST_SUITE(TypedListAllKinds, AllKinds);

// Capacity grows by 4 up to 12, then by 16 up to 76, then by a quarter rounded down: 76 + 19 = 95
// and 95 + 23 = 118.
TYPED_TEST(TypedListAllKinds, GrowsByFourThenSixteenThenAQuarter) {
  TypeParam list;
  // Seeded with the capacity of a new list, which must be 0; after that only changes are recorded.
  std::vector<int32_t> seen{list.Capacity()};
  // The last round matters: the 96th Add finds 95 items in 95 places and forces the step to 118.
  for (int i = 0; i < 96; ++i) {
    list.Add(static_cast<typename TypeParam::Value>(i));
    if (list.Capacity() != seen.back()) seen.push_back(list.Capacity());
  }
  list.Add(0);
  if (list.Capacity() != seen.back()) seen.push_back(list.Capacity());
  EXPECT_EQ((std::vector<int32_t>{0, 4, 8, 12, 28, 44, 60, 76, 95, 118}), seen);
  // Clear must give the storage back too, not just drop the count.
  list.Clear();
  EXPECT_EQ(0, list.Capacity());
}

// On a miss, index is the place where the value would have to be inserted: 4 in {1, 3, 5} gives 2,
// and 9 gives 3, one past the end. On a hit among equal values the policy decides: in {1, 5, 5, 5,
// 5, 9} the search first meets the 5 at index 2 and stops there, but with dupAccept it goes on to
// the first one, at index 1.
TYPED_TEST(TypedListAllKinds, FindGivesFoundAndPlace) {
  using V = typename TypeParam::Value;
  struct Case {
    std::vector<V> items;
    TDuplicates dup;
    V sought;
    bool found;
    int32_t index;
  } cases[] = {
      {{}, TDuplicates::dupIgnore, 5, false, 0},
      {{1, 3, 5}, TDuplicates::dupIgnore, 9, false, 3},
      {{1, 3, 5}, TDuplicates::dupIgnore, 0, false, 0},
      {{1, 3, 5}, TDuplicates::dupIgnore, 4, false, 2},
      {{1, 3, 5}, TDuplicates::dupIgnore, 3, true, 1},
      // Accept: the first of the equal values; other policies: the one met.
      {{1, 5, 5, 5, 5, 9}, TDuplicates::dupAccept, 5, true, 1},
      {{1, 5, 5, 5, 5, 9}, TDuplicates::dupIgnore, 5, true, 2},
      {{5, 5}, TDuplicates::dupError, 5, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.items) + " find " + std::to_string(c.sought));
    TypeParam list;
    for (V v : c.items) list.Add(v);  // unsorted: kept as given
    list.SetDuplicates(c.dup);
    // A value no case expects, so a Find that leaves index unwritten on a miss is noticed.
    int32_t index = -7;
    EXPECT_EQ(c.found, list.Find(c.sought, &index));
    EXPECT_EQ(c.index, index);
  }
}

TYPED_TEST(TypedListAllKinds, SortedAddFollowsDuplicatesPolicy) {
  TypeParam list;
  list.SetSorted(true);
  list.SetDuplicates(TDuplicates::dupAccept);
  Fill(list, {9, 5, 1, 5});
  // The list is now {1, 5, 5, 9}. Marking the two fives with different objects is the only way to
  // see where a third one lands.
  list.PutObject(1, 100);
  list.PutObject(2, 200);
  EXPECT_EQ(1, list.Add(5));  // before the fives already there
  EXPECT_EQ(0, list.GetObject(1));
  EXPECT_EQ(100, list.GetObject(2));
  EXPECT_EQ(200, list.GetObject(3));
  int32_t index;
  EXPECT_TRUE(list.Find(5, &index));
  EXPECT_EQ(1, index);

  TypeParam ignoring;
  // No policy is set here, so this also fixes the default: a duplicate is dropped and Add returns
  // the index of the item already present, 1 for the 7 in {3, 7}.
  ignoring.SetSorted(true);
  Fill(ignoring, {7, 3});
  EXPECT_EQ(1, ignoring.Add(7));
  EXPECT_EQ(2, ignoring.Count());
  EXPECT_EQ(1, ignoring.IndexOf(7));
  EXPECT_EQ(-1, ignoring.IndexOf(4));

  TypeParam refusing;
  refusing.SetSorted(true);
  refusing.SetDuplicates(TDuplicates::dupError);
  Fill(refusing, {7, 3});
  // The three integer lists share one wording, while the floating-point lists each put their own
  // name in front.
  const std::string expected =
      TypeParam::kIsFloat ? std::string(std::is_same_v<TypeParam, TSingleList>   ? "Single"
                                        : std::is_same_v<TypeParam, TDoubleList> ? "Double"
                                                                                 : "DateTime") +
                                " list does not allow duplicates"
                          : "Integer list does not allow duplicates";
  EXPECT_EQ(expected, ErrorOf<ListError>([&] { refusing.Add(3); }));
  EXPECT_EQ(2, refusing.Count());
}

TYPED_TEST(TypedListAllKinds, RefusalsNameTheNumberAndChangeNothing) {
  TypeParam list;
  Fill(list, {10, 20, 30});
  // With three items the valid indexes are 0 to 2, so 3 is refused for access. Insert also accepts
  // the count itself, since that appends, so its first refused index is 4. Move checks both ends
  // and names the one that is wrong. A capacity of 2 is refused because it would cut off the third
  // item.
  struct Case {
    const char* what;
    std::function<void(TypeParam&)> op;
    const char* message;
  } cases[] = {
      {"get -1", [](TypeParam& l) { (void)l.Get(-1); }, "List index (-1) out of bounds"},
      {"get count", [](TypeParam& l) { (void)l.Get(3); }, "List index (3) out of bounds"},
      {"put", [](TypeParam& l) { l.Put(5, 1); }, "List index (5) out of bounds"},
      {"object", [](TypeParam& l) { (void)l.GetObject(3); }, "List index (3) out of bounds"},
      {"put object", [](TypeParam& l) { l.PutObject(-2, 1); }, "List index (-2) out of bounds"},
      {"delete", [](TypeParam& l) { l.Delete(3); }, "List index (3) out of bounds"},
      {"exchange", [](TypeParam& l) { l.Exchange(0, 3); }, "List index (3) out of bounds"},
      {"insert past end", [](TypeParam& l) { l.Insert(4, 1); }, "List index (4) out of bounds"},
      {"insert -1", [](TypeParam& l) { l.Insert(-1, 1); }, "List index (-1) out of bounds"},
      {"move from", [](TypeParam& l) { l.Move(3, 0); }, "List index (3) out of bounds"},
      {"move to", [](TypeParam& l) { l.Move(0, 3); }, "List index (3) out of bounds"},
      {"negative capacity", [](TypeParam& l) { l.SetCapacity(-1); },
       "List capacity (-1) exceeded."},
      {"capacity below count", [](TypeParam& l) { l.SetCapacity(2); },
       "List capacity (2) exceeded."},
  };
  // All cases run on the same list, so a refusal that altered it would also spoil the cases after
  // it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.message, ErrorOf<ListError>([&] { c.op(list); }));
    EXPECT_EQ((std::vector<typename TypeParam::Value>{10, 20, 30}), Values(list));
  }
}

TYPED_TEST(TypedListAllKinds, SortedListRefusesPlacedWritesAndMoveKeepsItsItems) {
  TypeParam list;
  Fill(list, {30, 10, 20});
  // Turning the flag on sorts what is already there, so the items are in order before the refusals
  // are tried.
  list.SetSorted(true);
  EXPECT_EQ((std::vector<typename TypeParam::Value>{10, 20, 30}), Values(list));
  const std::string sorted_error = "Operation not allowed on sorted list";
  EXPECT_EQ(sorted_error, ErrorOf<ListError>([&] { list.Insert(0, 5); }));
  EXPECT_EQ(sorted_error, ErrorOf<ListError>([&] { list.Put(0, 5); }));
  // A refused move must not lose the item it would have taken out first.
  EXPECT_EQ(sorted_error, ErrorOf<ListError>([&] { list.Move(2, 0); }));
  EXPECT_EQ((std::vector<typename TypeParam::Value>{10, 20, 30}), Values(list));
  // Exchange and object writes stay allowed.
  list.PutObject(0, 7);
  // Exchange does not look at the order: the values become {30, 20, 10} while the list still
  // counts as sorted. The object 7 travels with the value 10 to index 2.
  list.Exchange(0, 2);
  EXPECT_EQ((std::vector<typename TypeParam::Value>{30, 20, 10}), Values(list));
  EXPECT_EQ(7, list.GetObject(2));
}

TYPED_TEST(TypedListAllKinds, InsertAndMoveCarryObjects) {
  TypeParam list;
  list.Insert(0, 20);
  list.Insert(list.Count(), 30);  // appends
  list.InsertObject(0, 10, 1);
  EXPECT_EQ((std::vector<typename TypeParam::Value>{10, 20, 30}), Values(list));
  list.PutObject(1, 2);
  list.PutObject(2, 3);
  // Takes the item out and puts it in at the target index, object included: values {10, 20, 30}
  // with objects 1, 2, 3 become {30, 10, 20} with 3, 1, 2.
  list.Move(2, 0);
  EXPECT_EQ((std::vector<typename TypeParam::Value>{30, 10, 20}), Values(list));
  EXPECT_EQ(3, list.GetObject(0));
  EXPECT_EQ(1, list.GetObject(1));
  EXPECT_EQ(2, list.GetObject(2));
  list.Move(0, 2);
  EXPECT_EQ((std::vector<typename TypeParam::Value>{10, 20, 30}), Values(list));
  list.Delete(1);
  EXPECT_EQ((std::vector<typename TypeParam::Value>{10, 30}), Values(list));
  // After Delete(1) the objects are 1 and 3, so object 3 has moved down to index 1 and object 2 is
  // gone.
  EXPECT_EQ(1, list.IndexOfObject(3));
  EXPECT_EQ(-1, list.IndexOfObject(2));
}

TYPED_TEST(TypedListAllKinds, EventsFireOncePerChangeOrBracket) {
  TypeParam list;
  int changing = 0, changed = 0;
  list.SetOnChanging([&](TypeParam& l) {
    EXPECT_EQ(&list, &l);
    ++changing;
  });
  list.SetOnChange([&](TypeParam&) { ++changed; });
  // Clearing an empty list changes nothing, so neither event may fire.
  list.Clear();
  EXPECT_EQ(0, changing + changed);
  // Three adds inside the bracket count as one change: OnChanging fires once for it and OnChange
  // once.
  list.BeginUpdate();
  Fill(list, {1, 2, 3});
  list.EndUpdate();
  EXPECT_EQ(1, changing);
  EXPECT_EQ(1, changed);
  list.Add(4);
  list.Delete(0);
  EXPECT_EQ(3, changing);
  EXPECT_EQ(3, changed);
  // Replacing the text clears the list and adds two items, yet it must count as a single change.
  list.SetTextStr("5\r\n6\r\n");
  EXPECT_EQ(4, changing);
  EXPECT_EQ(4, changed);

  // A bulk step that fails still closes its bracket.
  TypeParam source;
  Fill(source, {8, 8});
  list.SetSorted(true);
  list.SetDuplicates(TDuplicates::dupError);
  // The second 8 is refused halfway through the copy. The update count must still return to 0,
  // otherwise the list would stay inside the bracket and hold back later events.
  EXPECT_THROW(list.Assign(source), ListError);
  EXPECT_EQ(0, list.UpdateCount());
  EXPECT_EQ(6, changed);  // the sort on SetSorted, then the bracket
}

TYPED_TEST(TypedListAllKinds, AssignCopiesValuesAndObjects) {
  TypeParam a, b;
  a.AddObject(3, 30);
  a.AddObject(1, 10);
  b.Add(9);
  EXPECT_FALSE(a.Equals(b));
  b.Assign(a);
  EXPECT_TRUE(a.Equals(b));
  EXPECT_EQ(30, b.GetObject(0));
  b.PutObject(0, 99);  // objects are not compared
  EXPECT_TRUE(a.Equals(b));
  // Assigning a list to itself must keep its items; clearing the target before copying would lose
  // them.
  b.Assign(b);
  EXPECT_EQ(2, b.Count());
}

TYPED_TEST(TypedListAllKinds, MovingTakesItemsAndSettings) {
  TypeParam a;
  a.SetSorted(true);
  a.SetDuplicates(TDuplicates::dupAccept);
  a.AddObject(2, 20);
  a.AddObject(1, 10);
  TypeParam b(std::move(a));
  // The source must give up its storage as well as its items, so that both lists never refer to
  // the same memory.
  EXPECT_EQ(0, a.Count());
  EXPECT_EQ(0, a.Capacity());
  EXPECT_TRUE(b.Sorted());
  EXPECT_EQ(TDuplicates::dupAccept, b.Duplicates());
  EXPECT_EQ((std::vector<typename TypeParam::Value>{1, 2}), Values(b));
  EXPECT_EQ(20, b.GetObject(1));
  a.Add(5);  // a moved-from list is an empty list again
  TypeParam c;
  c = std::move(b);
  EXPECT_EQ(2, c.Count());
  // Returning 0 shows that the sorted flag and the dupAccept policy came along with the move; the
  // default policy would have dropped this 1 and left the count at 2.
  EXPECT_EQ(0, c.Add(1));  // accept: before the equal value
  EXPECT_EQ(3, c.Count());
}

TYPED_TEST(TypedListAllKinds, SetSortedSortsOnceAndCustomSortLeavesSortedListAlone) {
  TypeParam list;
  Fill(list, {3, 1, 2});
  list.SetSorted(true);
  EXPECT_EQ((std::vector<typename TypeParam::Value>{1, 2, 3}), Values(list));
  list.Exchange(0, 2);
  list.Sort();  // a sorted list is not sorted again
  EXPECT_EQ((std::vector<typename TypeParam::Value>{3, 2, 1}), Values(list));
  // Clearing the flag leaves the items where they are; it only makes the following Sort take
  // effect again.
  list.SetSorted(false);
  EXPECT_EQ((std::vector<typename TypeParam::Value>{3, 2, 1}), Values(list));
  list.Sort();
  EXPECT_EQ((std::vector<typename TypeParam::Value>{1, 2, 3}), Values(list));
}

TYPED_TEST(TypedListAllKinds, StreamFormsReadFromPositionAndWriteAtPosition) {
  TypeParam list;
  TMemoryStream in(std::string("skip1\r\n2\r\n3"));
  // Position 4 is just past "skip", so reading starts at "1". A load that rewound the stream would
  // get "skip1" as its first line and store -1.
  in.SetPosition(4);
  list.LoadFromStream(in);
  EXPECT_EQ((std::vector<typename TypeParam::Value>{1, 2, 3}), Values(list));
  TMemoryStream out(std::string("head:"));
  // Saving writes at the current position, so without this seek the text could land on top of
  // "head:".
  out.Seek(0, TSeekOrigin::soEnd);
  list.SaveToStream(out);
  EXPECT_EQ("head:1\r\n2\r\n3\r\n", out.Data());
}

// ---- text form ------------------------------------------------------

struct TextCase {
  std::string text;
  // Held as 64-bit so that expectations can be written without regard to the list's own width; the
  // test widens what it reads before comparing.
  std::vector<int64_t> values;
};

// CR, LF and CR LF each end one line, and a final line end does not start another item. An empty
// line, blanks around a number, a second sign, a hex prefix or a value outside 32 bits all give
// -1. A NUL character ends the whole text, so "3" and "4" behind it are not read.
TEST(TypedListText, ReadsEveryLineEndAndTurnsNonNumbersIntoMinusOne) {
  const TextCase cases[] = {
      {std::string("7\r\n\r\n8"), {7, -1, 8}},
      {"7\n", {7}},
      {"", {}},
      {"\r", {-1}},
      {"\n\n", {-1, -1}},
      {"1\r2\n3\r\n4", {1, 2, 3, 4}},
      {"\n\r5", {-1, -1, 5}},  // LF then CR: two line ends
      {std::string("1\r\n2\0"
                   "3\r\n4",
                   9),
       {1, 2}},
      {"x\r\n-0\r\n+5\r\n 5\r\n5 \r\n--5\r\n+-5\r\n-\r\n0x10\r\n$10",
       {-1, 0, 5, -1, -1, -1, -1, -1, -1, -1}},
      {"2147483647\n-2147483648\n2147483648", {2147483647, -2147483648LL, -1}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    TIntegerList list;
    list.SetTextStr(c.text);
    std::vector<int64_t> got;
    for (int32_t v : Values(list)) got.push_back(v);
    EXPECT_EQ(c.values, got);
  }
}

TEST(TypedListText, SixtyFourBitListsReadTheirWholeRange) {
  TDocIdList list;
  // The last number is one above the largest int64_t, so it becomes -1 and is then written back as
  // a plain -1.
  list.SetTextStr(
      "2147483648\r\n-9223372036854775808\r\n9223372036854775807\r\n9223372036854775808\r\n");
  EXPECT_EQ((std::vector<int64_t>{2147483648LL, std::numeric_limits<int64_t>::min(),
                                  std::numeric_limits<int64_t>::max(), -1}),
            Values(list));
  EXPECT_EQ("2147483648\r\n-9223372036854775808\r\n9223372036854775807\r\n-1\r\n",
            list.GetTextStr());
}

TEST(TypedListText, WritesDecimalLinesEndedByCrLf) {
  TIntegerList list;
  EXPECT_EQ("", list.GetTextStr());
  Fill(list, {3, -4});
  EXPECT_EQ("3\r\n-4\r\n", list.GetTextStr());
  list.Add(std::numeric_limits<int32_t>::min());
  EXPECT_EQ("3\r\n-4\r\n-2147483648\r\n", list.GetTextStr());
}

TEST(TypedListText, SortedListReadsThroughSortedAdd) {
  TDocIdList list;
  list.SetSorted(true);
  // The lines pass through Add one by one: the repeated 9 and 3 are dropped by the default policy,
  // and "bad" becomes -1, which sorts to the front.
  list.SetTextStr("9\r\n3\r\n9\r\nbad\r\n3\r\n");
  EXPECT_EQ((std::vector<int64_t>{-1, 3, 9}), Values(list));
}

// A float is written with 15 significant digits of its exact value, which is why 0.1f shows as
// 0.100000001490116. That is more than the 9 digits a float needs, so reading the text back gives
// the identical value.
TEST(TypedListText, SingleValuesUseGeneralFloatForm) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {1.5f, "1.5"},
      {-2.25f, "-2.25"},
      {100, "100"},
      {0.1f, "0.100000001490116"},
      {123456789.0f, "123456792"},
      {1e15f, "999999986991104"},
      {1e20f, "1.00000002004088E20"},
      {1e-4f, "9.99999974737875E-5"},  // below 1E-4: exponent form, as FloatToStr
      {1e-5f, "9.99999974737875E-6"},
      {-3e-20f, "-2.99999990479657E-20"},
      {std::numeric_limits<float>::infinity(), "INF"},
      {-std::numeric_limits<float>::infinity(), "-INF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TSingleList list;
    list.Add(c.value);
    EXPECT_EQ(std::string(c.text) + "\r\n", list.GetTextStr());
    TSingleList back;
    back.SetTextStr(list.GetTextStr());
    // Stops the test here if nothing was read, because Get(0) would throw on an empty list.
    ASSERT_EQ(1, back.Count());
    EXPECT_EQ(c.value, back.Get(0));
  }
  TSingleList odd;
  // A decimal comma, an empty line, a lone minus and 1e99, which is too large for a float, all
  // give -1. "+.5" shows that the digit before the point may be left out.
  odd.SetTextStr("1,5\r\n\r\n-\r\n+.5\r\n2e3\r\n1e99\r\nNAN");
  std::vector<float> got = Values(odd);
  ASSERT_EQ(7u, got.size());
  EXPECT_EQ((std::vector<float>{-1, -1, -1, 0.5f, 2000, -1}),
            std::vector<float>(got.begin(), got.begin() + 6));
  // NaN is unequal even to itself, so it is checked apart from the vector comparison above.
  EXPECT_TRUE(std::isnan(got[6]));
}

// Unlike the line form, which stores -1, this form leaves out entries that are not numbers.
// Blanks, tabs and line ends separate items just as commas do, and quotes are removed first: "4"""
// becomes 4 followed by a quote, which does not convert. A NUL ends the text.
TEST(TypedListText, CommaTextSkipsWhatDoesNotConvert) {
  struct Case {
    std::string text;
    std::vector<int32_t> values;
  } cases[] = {
      {" 1, 2 ,\"3\",x,,5 ", {1, 2, 3, 5}},
      {"", {}},
      {"\"4\"\"\",\"-7\"", {-7}},
      {"\"12", {12}},  // unclosed quote runs to the end
      {"8 9", {8, 9}},
      {"1,\t\r\n2", {1, 2}},
      {std::string("1,2\0"
                   ",3",
                   6),
       {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    TIntegerList list;
    // The old item must be gone afterwards, since setting the text replaces the contents.
    list.Add(99);
    list.SetCommaText(c.text);
    EXPECT_EQ(c.values, Values(list));
  }
  TInt64List refusing;
  refusing.SetSorted(true);
  refusing.SetDuplicates(TDuplicates::dupError);
  // The second 5 is refused under dupError, but it is skipped like an entry that does not convert:
  // no exception gets out and the 1 behind it is still added.
  refusing.SetCommaText("5,3,5,1");
  EXPECT_EQ((std::vector<int64_t>{1, 3, 5}), Values(refusing));
}

// ---- instance specifics ---------------------------------------------

TEST(TypedListInstances, ObjectSlotAsIntIsSignExtendedAndReadFromLowBits) {
  TInt64List list;
  list.AddDbl(5, -3);
  EXPECT_EQ(-3, list.GetObjectAsInt(0));
  EXPECT_EQ(intptr_t{-3}, list.GetObject(0));
  // The value is 2^32 + 7. Reading it as an int takes the low 32 bits, which leaves 7.
  list.PutObject(0, static_cast<intptr_t>(0x100000007LL));
  EXPECT_EQ(7, list.GetObjectAsInt(0));
  list.PutObjectAsInt(0, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(std::numeric_limits<int32_t>::min(), list.GetObjectAsInt(0));
}

// The item is not added twice in either list and AddObject returns 0, the existing index. The
// integer list still overwrites the object, while the single list keeps the first one.
TEST(TypedListInstances, AddObjectOnIgnoredDuplicateReplacesOnlyInIntegerLists) {
  TIntegerList ints;
  ints.SetSorted(true);
  ints.AddObject(4, 1);
  EXPECT_EQ(0, ints.AddObject(4, 2));
  EXPECT_EQ(2, ints.GetObject(0));
  TSingleList singles;
  singles.SetSorted(true);
  singles.AddObject(4, 1);
  EXPECT_EQ(0, singles.AddObject(4, 2));
  EXPECT_EQ(1, singles.GetObject(0));
  EXPECT_EQ(1, singles.Count());
}

// Comparing by subtraction would fail here: 2147483647 - (-2147483648) does not fit in 32 bits and
// could put the largest value first.
TEST(TypedListInstances, ExtremesSortWithoutOverflow) {
  TIntegerList ints;
  Fill(ints, {2147483647, -2147483648, 0});
  ints.Sort();
  EXPECT_EQ((std::vector<int32_t>{-2147483648, 0, 2147483647}), Values(ints));
  TDocIdList ids;
  Fill(ids, {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()});
  ids.Sort();
  EXPECT_EQ(std::numeric_limits<int64_t>::min(), ids.Get(0));
}

// Objects are 5, 7, -2 and 2147483647 for the values 10 to 40, so ascending object order gives 30,
// 10, 20, 40. The result no longer follows the values, so the sorted flag has to go.
TEST(TypedListInstances, SortByObjIntClearsSortedAndOrdersBySlots) {
  struct Case {
    bool descending;
    std::vector<int32_t> values;
  } cases[] = {{false, {30, 10, 20, 40}}, {true, {40, 20, 10, 30}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descending);
    TIntegerList list;
    list.SetSorted(true);
    list.AddDbl(10, 5);
    list.AddDbl(20, 7);
    list.AddDbl(30, -2);
    list.AddDbl(40, 2147483647);
    EXPECT_EQ(0, list.SortIntListByObjInt(c.descending));
    EXPECT_FALSE(list.Sorted());
    EXPECT_EQ(c.values, Values(list));
  }
  TDocIdList ids;
  ids.AddDbl(1, 2);
  ids.AddDbl(2, 1);
  ids.SortDocIdListByObjInt(false);
  EXPECT_EQ((std::vector<int64_t>{2, 1}), Values(ids));
}

// In the first case a stable sort would leave the slots as 0, 2, 4, 6, 1, 3, 5; the expected 2, 4,
// 0, 6, 5, 1, 3 differs although the keys are the same.
TEST(TypedListInstances, EqualItemsEndWhereTheQuickSortPutsThem) {
  // The sort is not stable; stored orders depend on this exact placement of
  // equal keys (pivot tracked by index).
  // Expected orders worked out by hand-running the reference procedure.
  struct Case {
    std::vector<int32_t> keys;
    std::vector<int32_t> slots_after;
  } cases[] = {
      {{0, 1, 0, 1, 0, 1, 0}, {2, 4, 0, 6, 5, 1, 3}},
      {{2, 2, 0, 3, 1, 0, 1, 0, 2, 3, 1, 3, 0, 1, 0, 1, 3, 2, 1, 3,
        1, 0, 1, 3, 1, 1, 0, 0, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 3, 2},
       {26, 7, 27, 21, 14, 12, 2,  5, 30, 22, 35, 20, 31, 29, 28, 25, 34, 24, 18, 10,
        37, 4, 6,  36, 15, 13, 33, 1, 32, 0,  17, 8,  39, 38, 11, 9,  3,  23, 19, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.size());
    TIntegerList list;
    // Each slot holds the item's original position, so after sorting the slots tell which of
    // several equal keys went where.
    for (size_t i = 0; i < c.keys.size(); ++i) list.AddDbl(c.keys[i], static_cast<int32_t>(i));
    list.Sort();
    std::vector<int32_t> sorted_keys = c.keys;
    std::sort(sorted_keys.begin(), sorted_keys.end());
    EXPECT_EQ(sorted_keys, Values(list));
    EXPECT_EQ(c.slots_after, Slots(list));
  }
}

TEST(TypedListInstances, MoveKeepsAllSixtyFourBits) {
  TDocIdList list;
  // Both outer values need more than 32 bits, so a move that passed the item through a 32-bit
  // variable would change it.
  Fill(list, {0x123456789ABCDEF0LL, 20, -0x7EDCBA9876543210LL});
  list.Move(2, 0);
  EXPECT_EQ((std::vector<int64_t>{-0x7EDCBA9876543210LL, 0x123456789ABCDEF0LL, 20}), Values(list));
}

// The first tab splits value from slot. A bad value gives -1 but a bad or absent slot gives 0, so
// a line with just a tab reads as -1 and 0. In "6\t4\t9" the second column is "4\t9", which is not
// a number. A slot of 4294967297, which is 2^32 + 1, keeps its low 32 bits and becomes 1.
TEST(TypedListInstances, TwoColumnTextCarriesTheSlot) {
  struct Case {
    std::string text;
    std::vector<int64_t> values;
    std::vector<int32_t> slots;
  } cases[] = {
      {"12\tx", {12}, {0}},
      {"7\r\n", {7}, {0}},
      {"5\t-3\r\n6\t4\t9\r\nz\t8\n\t\n", {5, 6, -1, -1}, {-3, 0, 8, 0}},
      {"4294967296\t4294967297", {4294967296LL}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    TInt64List list;
    list.SetTextStrDblVal(c.text);
    EXPECT_EQ(c.values, Values(list));
    EXPECT_EQ(c.slots, Slots(list));
  }
  TInt64List list;
  list.AddDbl(-9000000000LL, -1);
  list.AddDbl(3, 70000);
  EXPECT_EQ("-9000000000\t-1\r\n3\t70000\r\n", list.GetTextStrDblVal());
  TMemoryStream stream;
  list.SaveToStreamDblVal(stream);
  // Saving leaves the position at the end and loading starts at the current position, so the
  // stream has to be rewound.
  stream.SetPosition(0);
  TInt64List back;
  back.LoadFromStreamDblVal(stream);
  EXPECT_TRUE(back.Equals(list));
  EXPECT_EQ(Slots(list), Slots(back));
}

TEST(TypedListInstances, SingleListSortsDescendingAndKeepsThatOrderOnAdd) {
  TSingleList list;
  Fill(list, {2, 0.5f, 3});
  // Set before the sorted flag, so that the sort it triggers already runs downwards. Searching
  // must follow the same direction: Add(1) into {3, 2, 0.5} has to find index 2.
  list.SetOrderDesc(true);
  list.SetSorted(true);
  EXPECT_EQ((std::vector<float>{3, 2, 0.5f}), Values(list));
  EXPECT_EQ(2, list.Add(1));
  EXPECT_EQ(0, list.Add(4));
  EXPECT_EQ((std::vector<float>{4, 3, 2, 1, 0.5f}), Values(list));
  EXPECT_EQ(3, list.IndexOf(1));
}

// The first list is the main key and the second breaks ties while moving along with it. The pairs
// (2,5), (1,7), (2,3) become (1,7), (2,3), (2,5) ascending. The extra 9 in the longer second list
// has no partner and stays in place.
TEST(TypedListInstances, SortDblSingleListSortsParallelLists) {
  TSingleList a, b;
  Fill(a, {2, 1, 2});
  Fill(b, {5, 7, 3, 9});
  EXPECT_EQ(0, SortDblSingleList(a, b, false, false));
  EXPECT_EQ((std::vector<float>{1, 2, 2}), Values(a));
  EXPECT_EQ((std::vector<float>{7, 3, 5, 9}), Values(b));
  EXPECT_EQ(0, SortDblSingleList(a, b, true, true));
  EXPECT_EQ((std::vector<float>{2, 2, 1}), Values(a));
  EXPECT_EQ((std::vector<float>{5, 3, 7, 9}), Values(b));

  TSingleList shorter;
  // With three items in the first list and two here, index 2 is missing. The error must come
  // before anything moves, which the check on a confirms.
  Fill(shorter, {1, 2});
  EXPECT_EQ("List index (2) out of bounds",
            ErrorOf<ESingleListError>([&] { SortDblSingleList(a, shorter, false, false); }));
  EXPECT_EQ((std::vector<float>{2, 2, 1}), Values(a));
}

TEST(TypedListInstances, ErrorKindsDifferPerList) {
  EXPECT_THROW(TIntegerList().Get(0), EIntegerListError);
  EXPECT_THROW(TDocIdList().Get(0), EDocIdListError);
  EXPECT_THROW(TInt64List().Get(0), EInt64ListError);
  EXPECT_THROW(TSingleList().Get(0), ESingleListError);
}

// ---- files ----------------------------------------------------------

TEST(TypedListFiles, DeletionFileHasExactBytesAndReadsBackIdentical) {
  TempDir dir;
  const std::string path = dir.File("idx_docs_del.dat");
  TDocIdList deleted;
  deleted.SetSorted(true);
  // 5000000000 needs more than 32 bits, and the repeated 7 is dropped, so the file holds four
  // lines in ascending order.
  Fill(deleted, {120, 7, 5000000000LL, 7, 0});
  deleted.SaveToFile(path);
  const std::string golden = "0\r\n7\r\n120\r\n5000000000\r\n";
  EXPECT_EQ(golden, ReadFile(path));

  TDocIdList back;
  back.SetSorted(true);
  back.LoadFromFile(path);
  EXPECT_TRUE(back.Equals(deleted));
  const std::string again = dir.File("again.dat");
  back.SaveToFile(again);
  EXPECT_EQ(golden, ReadFile(again));

  // Saving replaces a longer file completely.
  TDocIdList one;
  // One short line must replace the earlier content entirely; writing over the start without
  // truncating would leave old digits behind it.
  one.Add(1);
  one.SaveToFile(path);
  EXPECT_EQ("1\r\n", ReadFile(path));
  TDocIdList empty;
  empty.SaveToFile(path);
  EXPECT_EQ("", ReadFile(path));
}

TEST(TypedListFiles, RealFileRoundTripsForEveryKind) {
  TempDir dir;
  TIntegerList ints;
  // Gives a scattered mix of negative and positive numbers between -1000 and 1002, the same on
  // every run.
  for (int i = 0; i < 1000; ++i) ints.Add((i * 7919) % 2003 - 1000);
  ints.SaveToFile(dir.File("ints.txt"));
  TIntegerList ints_back;
  ints_back.LoadFromFile(dir.File("ints.txt"));
  EXPECT_TRUE(ints_back.Equals(ints));

  TSingleList singles;
  for (int i = 1; i < 200; ++i) singles.Add(1.0f / static_cast<float>(i * i));
  singles.SaveToFile(dir.File("singles.txt"));
  TSingleList singles_back;
  singles_back.LoadFromFile(dir.File("singles.txt"));
  EXPECT_TRUE(singles_back.Equals(singles));

  TInt64List pairs;
  for (int i = 0; i < 50; ++i) pairs.AddDbl(int64_t{1} << (i % 63), -i);
  {
    // The inner scope destroys the writer before the same file is opened again for reading.
    TFileStream out(dir.File("pairs.txt"), fmCreate);
    pairs.SaveToStreamDblVal(out);
  }
  TInt64List pairs_back;
  TFileStream in(dir.File("pairs.txt"), fmOpenRead | fmShareDenyWrite);
  pairs_back.LoadFromStreamDblVal(in);
  EXPECT_TRUE(pairs_back.Equals(pairs));
  EXPECT_EQ(Slots(pairs), Slots(pairs_back));
}

TEST(TypedListFiles, MissingFileIsAFileErrorAndLeavesTheList) {
  TempDir dir;
  TIntegerList list;
  list.Add(1);
  EXPECT_THROW(list.LoadFromFile(dir.File("absent.txt")), FileError);
  // The file has to be opened before the list is cleared, otherwise a missing file would cost the
  // caller the items already held.
  EXPECT_EQ(1, list.Count());
}

TEST(TypedListFiles, DamagedFileReadsWhatItCan) {
  TempDir dir;
  const std::string path = dir.File("damaged.dat");
  {
    std::ofstream out(path, std::ios::binary);
    // The garbage line and the number too large for 64 bits each become -1, so later items keep
    // their line positions. The NUL after 17 ends the text, so 18 is never read.
    out << "15\r\n16\r\n\xff\xfe garbage\r\n99999999999999999999999\r\n17\n"
        << std::string(3, '\0') << "18\r\n";
  }
  TDocIdList list;
  list.LoadFromFile(path);
  EXPECT_EQ((std::vector<int64_t>{15, 16, -1, -1, 17}), Values(list));
}

// ---- the double and date-time lists ------------------------------------

template <class L>
class DoubleKinds : public ::testing::Test {};
using DoubleKindTypes = ::testing::Types<TDoubleList, TDateTimeList>;
TYPED_TEST_SUITE(DoubleKinds, DoubleKindTypes);

TYPED_TEST(DoubleKinds, SortedDuplicatesAndText) {
  using E = typename TypeParam::Error;
  const std::string dup = std::is_same_v<TypeParam, TDoubleList>
                              ? "Double list does not allow duplicates"
                              : "DateTime list does not allow duplicates";
  TypeParam list;
  list.SetSorted(true);
  EXPECT_EQ(list.Add(2.5), 0);
  EXPECT_EQ(list.Add(2.5), 0);
  EXPECT_EQ(list.Add(1.25), 0);
  EXPECT_EQ(Values(list), (std::vector<double>{1.25, 2.5}));
  list.SetDuplicates(TDuplicates::dupAccept);
  // The list is now {1.25, 2.5, 2.5}; under dupAccept Find must report the first of the equal
  // values, index 1.
  list.Add(2.5);
  int32_t at = -1;
  EXPECT_TRUE(list.Find(2.5, &at));
  EXPECT_EQ(at, 1);
  list.SetDuplicates(TDuplicates::dupError);
  EXPECT_EQ(ErrorOf<E>([&] { list.Add(2.5); }), dup);
  EXPECT_EQ(ErrorOf<E>([&] { list.Put(0, 1); }), "Operation not allowed on sorted list");
  EXPECT_EQ(ErrorOf<E>([&] { list.Insert(0, 1); }), "Operation not allowed on sorted list");
  // Exchange is allowed on a sorted list, so what it refuses here is the index: the count is 3,
  // one past the last item.
  EXPECT_EQ(ErrorOf<E>([&] { list.Exchange(0, list.Count()); }), "List index (3) out of bounds");

  // Doubles keep 15 significant digits; a date-time is its day number.
  TypeParam t;
  t.Add(46008.75);
  // The sum is slightly above 0.3 in binary; rounding to 15 digits writes it as 0.3, so this text
  // does not restore the exact double.
  t.Add(0.1 + 0.2);
  t.Add(-1e20);
  EXPECT_EQ(t.GetTextStr(), "46008.75\r\n0.3\r\n-1E20\r\n");
  t.SetTextStr("1.5\r\n\r\nx\n2");
  EXPECT_EQ(Values(t), (std::vector<double>{1.5, -1, -1, 2}));
  t.SetTextStr("");
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.GetTextStr(), "");

  TypeParam u;
  // Each object is ten times its value, so a value separated from its object by a move, sort or
  // copy shows at once.
  for (double v : {3.0, 1.0, 2.0}) u.AddObject(v, static_cast<intptr_t>(v * 10));
  u.Move(2, 0);
  EXPECT_EQ(Values(u), (std::vector<double>{2, 3, 1}));
  EXPECT_EQ(u.GetObject(0), 20);
  u.SetSorted(true);
  EXPECT_EQ(Values(u), (std::vector<double>{1, 2, 3}));
  TypeParam w;
  w.Add(9);
  if constexpr (std::is_same_v<TypeParam, TDoubleList>)
    w.AddDoubles(u);
  else
    w.AddDateTimeStrings(u);
  // The values are appended after the 9 already there, and their objects come with them: the 1 at
  // index 1 still carries 10.
  EXPECT_EQ(Values(w), (std::vector<double>{9, 1, 2, 3}));
  EXPECT_EQ(w.GetObject(1), 10);
}

}  // namespace
}  // namespace core
