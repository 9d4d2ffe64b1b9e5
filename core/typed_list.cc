/*
 * Implements a growable array of numbers, each paired with an object slot, for six element kinds
 * that share one template. Additions go through AddValue, which on a sorted list asks Find for the
 * position and applies the duplicates policy before InsertItem shifts the tail. Operations that
 * change items call Changing before and Changed after, and an update bracket merges the events of
 * a compound operation into one pair. The text readers parse lines or comma-separated items and
 * feed them through the same additions, so sorting and duplicate rules hold for loaded data too.
 * Explicit instantiations near the end produce the code for each kind.
 */
#include "core/typed_list.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <new>

#include "core/number_text.h"
#include "core/quick_sort.h"

namespace core {
namespace {

constexpr const char* kIndexError = "List index (%d) out of bounds";
constexpr const char* kSortedError = "Operation not allowed on sorted list";
constexpr const char* kCapacityError = "List capacity (%d) exceeded.";
// Room for any value's text: 20 digits and a sign, or a float's 15 digits,
// point, sign and exponent.
constexpr size_t kValueTextMax = 32;
static_assert(kValueTextMax >= kFloatTextMax);

// Only the first "%d" is replaced. A text without one comes back unchanged, which is why callers
// can pass 0 with the sorted-list and duplicate messages.
std::string ListMessage(std::string_view text, int64_t number) {
  std::string out(text);
  size_t p = out.find("%d");
  if (p != std::string::npos) out.replace(p, 2, std::to_string(number));
  return out;
}

// A whole decimal integer: optional sign, then digits only, fitting T.
template <class T>
bool ParseDecimal(std::string_view s, T* out) {
  // std::from_chars accepts a leading minus but no plus, so the plus is removed by hand. Without
  // the second test "+-5" would then be read as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return false;
  }
  if (s.empty()) return false;
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end pointer test rejects trailing characters, as in "12x". A number outside T, such as
  // 3000000000 for a 32-bit list, fails through ec.
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  *out = v;
  return true;
}

template <class F>
bool ParseFloat(std::string_view s, F* out) {
  bool negative = false;
  // The sign is taken off here and applied at the end, so from_chars sees an unsigned number. A
  // second sign, as in "--1", is refused below, since from_chars would accept the minus.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  F v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  *out = negative ? -v : v;
  return true;
}

// Returns the number of characters written; callers advance by that length and add their own
// separators.
template <class V>
size_t FormatValue(V v, char* buf) {
  if constexpr (std::is_floating_point_v<V>) {
    return FloatToText(v, buf);  // the system's one float text form
  } else {
    return static_cast<size_t>(std::to_chars(buf, buf + kValueTextMax, v).ptr - buf);
  }
}

template <class V>
V ParseValueOr(std::string_view s, V fallback) {
  V v{};
  if constexpr (std::is_floating_point_v<V>) {
    return ParseFloat(s, &v) ? v : fallback;
  } else {
    return ParseDecimal(s, &v) ? v : fallback;
  }
}

// Calls fn for every line of the text form: a line ends at CR LF, LF, CR or
// the end; a final line end gives no extra line; a zero byte ends the text.
template <class Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  // "A", CR LF, CR LF, "B" yields three lines, "A", an empty one and "B". Empty lines do reach fn.
  // LF followed by CR counts as two line ends, because only the order CR LF is taken as a pair.
  size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  size_t p = 0;
  const size_t n = text.size();
  while (p < n) {
    size_t e = p;
    while (e < n && text[e] != '\r' && text[e] != '\n') ++e;
    fn(text.substr(p, e - p));
    p = e;
    if (p < n && text[p] == '\r') ++p;
    if (p < n && text[p] == '\n') ++p;
  }
}

// Comparing instead of subtracting keeps the result right where a difference would overflow, for
// example between the lowest 32-bit integer and 1.
template <class V>
int Sign(V a, V b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Sign of the difference: a NaN difference compares as 0 (both < and > are
// false for it).
template <class L>
int32_t FloatCompare(const L& list, int32_t i1, int32_t i2, bool descending) {
  const int s = Sign(list.Get(i1), list.Get(i2));
  return descending ? -s : s;
}

// The overloads are chosen by the pointer's static type alone. Sort passes a null pointer, so they
// must not dereference it.
TIntegerListSortCompare DefaultCompare(const TIntegerList*) { return &IntegerListCompare; }
TDocIdListSortCompare DefaultCompare(const TDocIdList*) { return &DocIdListCompare; }
TInt64ListSortCompare DefaultCompare(const TInt64List*) { return &Int64ListCompare; }
TSingleListSortCompare DefaultCompare(const TSingleList*) { return &SingleListCompare; }
TDoubleListSortCompare DefaultCompare(const TDoubleList*) { return &DoubleListCompare; }
TDateTimeListSortCompare DefaultCompare(const TDateTimeList*) { return &TDateTimeListCompare; }

}  // namespace

// Throws the Error type named by the traits, so each list kind reports failures with its own
// exception class.
template <class Traits>
void TTypedList<Traits>::Fail(const std::string& text, int64_t number) {
  throw Error(ListMessage(text, number));
}

template <class Traits>
void TTypedList<Traits>::CheckIndex(int32_t index) const {
  if (index < 0 || index >= count_) Fail(kIndexError, index);
}

template <class Traits>
void TTypedList<Traits>::SetCapacity(int32_t new_capacity) {
  // Below Count would leave items outside the array; refuse it like a
  // negative capacity rather than cut the list silently.
  if (new_capacity < count_) Fail(kCapacityError, new_capacity);
  if (new_capacity == capacity_) return;
  // The new array is allocated and filled before the old one is released, so a failed allocation
  // leaves the list as it was. A capacity of 0 leaves fresh null and frees the storage.
  std::unique_ptr<Item[]> fresh;
  if (new_capacity > 0) {
    // With kCheckedCapacity a failed allocation becomes the list's own capacity error; the other
    // kinds let std::bad_alloc through.
    if constexpr (Traits::kCheckedCapacity) {
      fresh.reset(new (std::nothrow) Item[static_cast<size_t>(new_capacity)]);
      if (!fresh) Fail(kCapacityError, new_capacity);
    } else {
      fresh.reset(new Item[static_cast<size_t>(new_capacity)]);
    }
    if (count_ > 0)
      std::memcpy(fresh.get(), items_.get(), sizeof(Item) * static_cast<size_t>(count_));
  }
  items_ = std::move(fresh);
  capacity_ = new_capacity;
}

template <class Traits>
void TTypedList<Traits>::Grow() {
  // 4 items while small, 16 up to 64, then a quarter of the capacity.
  int64_t delta = capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4);
  // Starting from 0 the capacity runs 4, 8, 12, 28, 44, 60, 76, 95. The sum is made in 64 bits and
  // cut to the 32-bit maximum, so growth fails for lack of range only when the capacity already
  // stands at that maximum.
  int64_t wanted = static_cast<int64_t>(capacity_) + delta;
  if (wanted > std::numeric_limits<int32_t>::max()) {
    if (capacity_ == std::numeric_limits<int32_t>::max()) Fail(kCapacityError, wanted);
    wanted = std::numeric_limits<int32_t>::max();
  }
  SetCapacity(static_cast<int32_t>(wanted));
}

template <class Traits>
typename TTypedList<Traits>::Value TTypedList<Traits>::Get(int32_t index) const {
  CheckIndex(index);
  return items_[index].FValue;
}

template <class Traits>
void TTypedList<Traits>::Put(int32_t index, Value value) {
  // Replacing a value in place could break the order that Find relies on. This test comes before
  // the index check, so a sorted list reports the sorted error even for a bad index.
  if (sorted_) Fail(kSortedError, 0);
  CheckIndex(index);
  Changing();
  items_[index].FValue = value;
  Changed();
}

template <class Traits>
intptr_t TTypedList<Traits>::GetObject(int32_t index) const {
  CheckIndex(index);
  return items_[index].FObject;
}

// Allowed on a sorted list, because the order depends on the values and not on the slots.
template <class Traits>
void TTypedList<Traits>::PutObject(int32_t index, intptr_t object) {
  CheckIndex(index);
  Changing();
  items_[index].FObject = object;
  Changed();
}

template <class Traits>
int32_t TTypedList<Traits>::GetObjectAsInt(int32_t index) const requires IntegerListTraits<Traits> {
  CheckIndex(index);
  return SlotInt(index);
}

template <class Traits>
void TTypedList<Traits>::PutObjectAsInt(int32_t index,
                                        int32_t number) requires IntegerListTraits<Traits> {
  PutObject(index, static_cast<intptr_t>(number));
}

// Does no checks: the caller must pass an index from 0 to count_ and, on a sorted list, one that
// keeps the order. memmove is needed because the source and target ranges overlap.
template <class Traits>
void TTypedList<Traits>::InsertItem(int32_t index, Value value, intptr_t object) {
  Changing();
  if (count_ == capacity_) Grow();
  if (index < count_)
    std::memmove(&items_[index + 1], &items_[index],
                 sizeof(Item) * static_cast<size_t>(count_ - index));
  items_[index] = Item{value, object};
  ++count_;
  Changed();
}

template <class Traits>
int32_t TTypedList<Traits>::AddValue(Value value, intptr_t object) {
  // An unsorted list appends and ignores the duplicates policy. On a sorted list holding 3 and 7,
  // adding 7 under dupIgnore returns index 1 without an insertion or an event. Under dupAccept the
  // new item goes in front of its equals, since Find then returns the first of them.
  int32_t index = count_;
  if (sorted_ && Find(value, &index)) {
    if (duplicates_ == TDuplicates::dupIgnore) return index;
    if (duplicates_ == TDuplicates::dupError) Fail(Traits::kDuplicateMessage, 0);
  }
  InsertItem(index, value, object);
  return index;
}

template <class Traits>
int32_t TTypedList<Traits>::Add(Value value) {
  return AddValue(value, 0);
}

template <class Traits>
int32_t TTypedList<Traits>::AddObject(Value value, intptr_t object) {
  // Outside an update bracket, a new value in an integer list raises two pairs of events, one for
  // the insertion and one for the slot. A float list raises one pair.
  if constexpr (kIsFloat) {
    return AddValue(value, object);
  } else {
    int32_t index = Add(value);
    PutObject(index, object);
    return index;
  }
}

// Each item passes through AddObject, so this list's own sorting and duplicates policy decide what
// is kept. If dupError stops the loop, the items added before it remain and the bracket still
// closes.
template <class Traits>
void TTypedList<Traits>::AddItems(const List& other) {
  TUpdateBracket bracket(*this);
  // Count taken once: adding a list to itself doubles it and stops.
  const int32_t n = other.Count();
  for (int32_t i = 0; i < n; ++i) AddObject(other.Get(i), other.GetObject(i));
}

template <class Traits>
void TTypedList<Traits>::Insert(int32_t index, Value value) {
  if (sorted_) Fail(kSortedError, 0);
  // An index equal to count_ is valid and appends.
  if (index < 0 || index > count_) Fail(kIndexError, index);
  InsertItem(index, value, 0);
}

template <class Traits>
void TTypedList<Traits>::InsertObject(int32_t index, Value value, intptr_t object) {
  Insert(index, value);
  PutObject(index, object);
}

template <class Traits>
void TTypedList<Traits>::Delete(int32_t index) {
  CheckIndex(index);
  Changing();
  // Lowering the count first makes count_ - index the number of items behind the gap: deleting
  // index 1 of 5 moves 3 items. The capacity stays as it is.
  --count_;
  if (index < count_)
    std::memmove(&items_[index], &items_[index + 1],
                 sizeof(Item) * static_cast<size_t>(count_ - index));
  Changed();
}

template <class Traits>
void TTypedList<Traits>::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  SwapItems(index1, index2);
  Changed();
}

template <class Traits>
void TTypedList<Traits>::Move(int32_t current_index, int32_t new_index) {
  // Equal indexes return before any check or event.
  if (current_index == new_index) return;
  // Every refusal comes before the deletion, so a refused move loses
  // nothing; the checks keep the order in which they would otherwise fail.
  CheckIndex(current_index);
  if (sorted_) Fail(kSortedError, 0);
  CheckIndex(new_index);
  TUpdateBracket bracket(*this);
  // The item is copied because Delete overwrites its place. new_index counts positions after the
  // removal: moving index 0 of a, b, c, d to 2 gives b, c, a, d. The deletion also frees one
  // place, so the insertion needs no growth.
  const Item item = items_[current_index];
  Delete(current_index);
  InsertObject(new_index, item.FValue, item.FObject);
}

template <class Traits>
void TTypedList<Traits>::Clear() {
  // An already empty list raises no events and keeps its capacity.
  if (count_ == 0) return;
  Changing();
  // Must come before SetCapacity(0), which refuses a capacity below the count.
  count_ = 0;
  SetCapacity(0);
  Changed();
}

template <class Traits>
int32_t TTypedList<Traits>::IndexOf(Value value) const {
  if (sorted_) {
    int32_t index;
    return Find(value, &index) ? index : -1;
  }
  // Uses ==, so a NaN is not found in a float list.
  for (int32_t i = 0; i < count_; ++i)
    if (items_[i].FValue == value) return i;
  return -1;
}

template <class Traits>
int32_t TTypedList<Traits>::IndexOfObject(intptr_t object) const {
  for (int32_t i = 0; i < count_; ++i)
    if (items_[i].FObject == object) return i;
  return -1;
}

template <class Traits>
bool TTypedList<Traits>::Find(Value value, int32_t* index) const {
  // Needs items ordered in the direction given by order_desc_. At the end lo is the insertion
  // point: for 6 in 2, 5, 5, 5, 9 it is 4.
  int32_t lo = 0, hi = count_ - 1;
  bool found = false;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const Value at = items_[mid].FValue;
    const bool before = order_desc_ ? value < at : at < value;
    if (before) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (at == value) {
        found = true;
        // Setting lo to mid while hi is mid - 1 ends the loop at the match. Under dupAccept the
        // search goes on to the left instead: for 5 in 2, 5, 5, 5, 9 it meets index 2, then 0,
        // then 1, and returns 1.
        if (duplicates_ != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  *index = lo;
  return found;
}

template <class Traits>
void TTypedList<Traits>::Sort() {
  CustomSort(DefaultCompare(static_cast<const List*>(nullptr)));
}

template <class Traits>
void TTypedList<Traits>::CustomSort(TSortCompare compare) {
  // A sorted list is left alone, since another order would make Find's binary search fail.
  if (sorted_ || count_ < 2) return;
  Changing();
  const List& self = Self();
  // The comparison gets positions, not values, so it sees the list as the swaps made so far have
  // left it.
  auto cmp = [&](int32_t i, int32_t j) {
    if constexpr (kIsFloat)
      return compare(self, i, j, order_desc_);
    else
      return compare(self, i, j);
  };
  QuickSortRange(0, count_ - 1, cmp, [this](int32_t i, int32_t j) { SwapItems(i, j); });
  Changed();
}

template <class Traits>
int32_t TTypedList<Traits>::SortByObjInt(bool descending) requires IntegerListTraits<Traits> {
  // Ordering by slot breaks the value order, so the flag is dropped first, even when there are too
  // few items to sort.
  sorted_ = false;
  if (count_ < 2) return 0;
  Changing();
  auto cmp = [this, descending](int32_t i, int32_t j) {
    int s = Sign(SlotInt(i), SlotInt(j));
    return descending ? -s : s;
  };
  QuickSortRange(0, count_ - 1, cmp, [this](int32_t i, int32_t j) { SwapItems(i, j); });
  Changed();
  return 0;
}

template <class Traits>
void TTypedList<Traits>::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // The sort has to run while sorted_ is still false, because CustomSort does nothing on a list
  // already marked sorted. Clearing the flag leaves the items in place.
  if (sorted) Sort();
  sorted_ = sorted;
}

template <class Traits>
void TTypedList<Traits>::Changed() {
  if (update_count_ == 0 && on_change_) on_change_(Self());
}

template <class Traits>
void TTypedList<Traits>::Changing() {
  if (update_count_ == 0 && on_changing_) on_changing_(Self());
}

template <class Traits>
void TTypedList<Traits>::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

template <class Traits>
void TTypedList<Traits>::BeginUpdate() {
  // The event is raised while the counter is still 0, as Changing stays silent otherwise;
  // EndUpdate likewise lowers the counter before reporting. With nested brackets only the
  // outermost pair raises events, and it does so even if nothing was changed in between.
  if (update_count_ == 0) SetUpdateState(true);
  ++update_count_;
}

template <class Traits>
void TTypedList<Traits>::EndUpdate() {
  if (update_count_ == 0) return;  // unbalanced call: nothing to close
  if (--update_count_ == 0) SetUpdateState(false);
}

template <class Traits>
bool TTypedList<Traits>::Equals(const List& other) const {
  if (count_ != other.Count()) return false;
  // Values are compared with ==, so a float list holding a NaN is not equal even to itself.
  for (int32_t i = 0; i < count_; ++i)
    if (!(items_[i].FValue == other.Get(i))) return false;
  return true;
}

template <class Traits>
void TTypedList<Traits>::Assign(const List& source) {
  // Clearing first would empty a list assigned to itself.
  if (static_cast<const TTypedList*>(&source) == this) return;
  // The source's settings are not taken over; this list's own apply. Assigning 5, 3, 5 to a sorted
  // list that ignores duplicates gives 3, 5.
  TUpdateBracket bracket(*this);
  Clear();
  AddItems(source);
}

template <class Traits>
std::string TTypedList<Traits>::GetTextStr() const {
  // Length summed first so that a list of millions allocates once.
  char buf[kValueTextMax];
  size_t total = 0;
  // The extra 2 is for CR LF: the values 7 and -12 need 3 + 5 = 8 bytes. The second pass writes
  // straight into the string, so both passes must format each value to the same length.
  for (int32_t i = 0; i < count_; ++i) total += FormatValue(items_[i].FValue, buf) + 2;
  std::string text(total, '\0');
  char* p = text.data();
  for (int32_t i = 0; i < count_; ++i) {
    p += FormatValue(items_[i].FValue, p);
    *p++ = '\r';
    *p++ = '\n';
  }
  return text;
}

template <class Traits>
void TTypedList<Traits>::SetTextStr(std::string_view text) {
  TUpdateBracket bracket(*this);
  Clear();
  // Empty lines also become -1. On a sorted list under dupError a repeated value ends the load
  // with an exception, whereas SetCommaText skips it.
  ForEachLine(text, [this](std::string_view line) { Add(ParseValueOr<Value>(line, Value(-1))); });
}

template <class Traits>
void TTypedList<Traits>::SetCommaText(std::string_view text) requires IntegerListTraits<Traits> {
  TUpdateBracket bracket(*this);
  Clear();
  size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  const size_t n = text.size();
  // Control characters count as blanks along with the space.
  auto blank = [&](size_t i) { return static_cast<unsigned char>(text[i]) <= 32; };
  size_t p = 0;
  while (p < n && blank(p)) ++p;
  std::string item;
  while (p < n) {
    item.clear();
    // Inside quotes, blanks and commas belong to the item and a doubled quote stands for one quote
    // character. A missing closing quote makes the item run to the end of the text.
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      // A blank ends an unquoted item just as a comma does, so "1 2,3" gives three numbers.
      size_t start = p;
      while (p < n && !blank(p) && text[p] != ',') ++p;
      item.assign(text.substr(start, p - start));
    }
    Value v{};
    if (ParseDecimal(item, &v)) {
      try {
        Add(v);
      } catch (const Error&) {
        // A repeat refused by the error policy is skipped, like a non-number.
      }
    }
    while (p < n && blank(p)) ++p;
    // At most one comma is consumed per item. In "1,,2" the next round starts on the second comma,
    // reads an empty item that does not parse, and steps over that comma, so the loop still
    // advances.
    if (p < n && text[p] == ',') {
      ++p;
      while (p < n && blank(p)) ++p;
    }
  }
}

template <class Traits>
std::string TTypedList<Traits>::ReadRest(TStream& stream) {
  std::string text;
  char buf[1 << 16];
  // Reads in 64 KiB pieces, since a single Read may return less than the whole rest. Zero or a
  // negative result ends the loop.
  for (;;) {
    int32_t got = stream.Read(buf, sizeof buf);
    if (got <= 0) break;
    text.append(buf, static_cast<size_t>(got));
  }
  return text;
}

template <class Traits>
void TTypedList<Traits>::LoadFromStream(TStream& stream) {
  TUpdateBracket bracket(*this);
  // The whole stream is read before SetTextStr clears the list, so an exception while reading
  // leaves the items untouched. The outer bracket makes the nested one silent.
  SetTextStr(ReadRest(stream));
}

template <class Traits>
void TTypedList<Traits>::SaveToStream(TStream& stream) const {
  stream.WriteString(GetTextStr());
}

template <class Traits>
void TTypedList<Traits>::LoadFromFile(const std::string& file_name) {
  TFileStream stream(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

template <class Traits>
void TTypedList<Traits>::SaveToFile(const std::string& file_name) const {
  TFileStream stream(file_name, Traits::kSaveMode);
  SaveToStream(stream);
}

// The header declares these instantiations extern, so the member definitions are compiled only
// here. A further list kind needs its own line here and in the header, as well as a DefaultCompare
// overload for Sort.
template class TTypedList<TIntegerListTraits>;
template class TTypedList<TDocIdListTraits>;
template class TTypedList<TInt64ListTraits>;
template class TTypedList<TSingleListTraits>;
template class TTypedList<TDoubleListTraits>;
template class TTypedList<TDateTimeListTraits>;

// Works in two passes like GetTextStr, with 3 extra bytes per item for TAB, CR and LF: value 15
// with slot -1 takes 2 + 2 + 3 = 7. Only the low 32 bits of a slot are written.
std::string TInt64List::GetTextStrDblVal() const {
  char buf[kValueTextMax];
  size_t total = 0;
  for (int32_t i = 0; i < Count(); ++i)
    total += FormatValue(Get(i), buf) + FormatValue(SlotInt(i), buf) + 3;
  std::string text(total, '\0');
  char* p = text.data();
  for (int32_t i = 0; i < Count(); ++i) {
    p += FormatValue(Get(i), p);
    *p++ = '\t';
    p += FormatValue(SlotInt(i), p);
    *p++ = '\r';
    *p++ = '\n';
  }
  return text;
}

void TInt64List::SetTextStrDblVal(std::string_view text) {
  TUpdateBracket bracket(*this);
  Clear();
  ForEachLine(text, [this](std::string_view line) {
    // The split is at the first TAB, so a second TAB makes the slot part unreadable and the slot
    // becomes 0. If the value part is not a number, it becomes -1 and the slot is still read.
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      // Add leaves the slot of an ignored duplicate alone, while AddObject below would overwrite
      // it.
      Add(ParseValueOr<int64_t>(line, -1));
      return;
    }
    const int64_t value = ParseValueOr<int64_t>(line.substr(0, tab), -1);
    const int64_t slot = ParseValueOr<int64_t>(line.substr(tab + 1), 0);
    AddObject(value, static_cast<intptr_t>(slot));
  });
}

void TInt64List::LoadFromStreamDblVal(TStream& stream) {
  TUpdateBracket bracket(*this);
  SetTextStrDblVal(ReadRest(stream));
}

void TInt64List::SaveToStreamDblVal(TStream& stream) const {
  stream.WriteString(GetTextStrDblVal());
}

int32_t IntegerListCompare(const TIntegerList& list, int32_t i1, int32_t i2) {
  return Sign(list.Get(i1), list.Get(i2));
}

int64_t DocIdListCompare(const TDocIdList& list, int32_t i1, int32_t i2) {
  return Sign(list.Get(i1), list.Get(i2));
}

int64_t Int64ListCompare(const TInt64List& list, int32_t i1, int32_t i2) {
  return Sign(list.Get(i1), list.Get(i2));
}

// The direction comes from the argument and not from the list's own OrderDesc setting, so
// SortDblSingleList can order each key its own way without changing either list.
int32_t SingleListCompare(const TSingleList& list, int32_t i1, int32_t i2, bool descending) {
  return FloatCompare(list, i1, i2, descending);
}

int32_t DoubleListCompare(const TDoubleList& list, int32_t i1, int32_t i2, bool descending) {
  return FloatCompare(list, i1, i2, descending);
}

int32_t TDateTimeListCompare(const TDateTimeList& list, int32_t i1, int32_t i2, bool descending) {
  return FloatCompare(list, i1, i2, descending);
}

int32_t DblSingleListCompare(const TSingleList& l1, const TSingleList& l2, int32_t i1, int32_t i2,
                             bool l1_desc, bool l2_desc) {
  // A NaN in l1 counts as a tie, so l2 decides. With 1, 1 in l1 and 5, 2 in l2, both ascending,
  // the result for items 0 and 1 is +1 and item 1 goes first.
  int32_t s = SingleListCompare(l1, i1, i2, l1_desc);
  if (s == 0) s = SingleListCompare(l2, i1, i2, l2_desc);
  return s;
}

int32_t SortDblSingleList(TSingleList& l1, TSingleList& l2, bool l1_desc, bool l2_desc) {
  // With fewer than two items in l1 there is nothing to order, and the length of l2 is not tested.
  // The error below reports l2's count, which is the first index it lacks.
  if (l1.Count() < 2) return 0;
  // A shorter l2 would have items swapped past its end; refuse it up front.
  if (l2.Count() < l1.Count()) throw ESingleListError(ListMessage(kIndexError, l2.Count()));
  // Each list gets its own bracket, so the many swaps raise one pair of events per list.
  TUpdateBracket b1(l1);
  TUpdateBracket b2(l2);
  QuickSortRange(
      0, l1.Count() - 1,
      [&](int32_t i, int32_t j) { return DblSingleListCompare(l1, l2, i, j, l1_desc, l2_desc); },
      [&](int32_t i, int32_t j) {
        // Every swap is made in both lists, which keeps items at the same index paired. The object
        // slots travel with their values.
        l1.SwapItems(i, j);
        l2.SwapItems(i, j);
      });
  return 0;
}

}  // namespace core
