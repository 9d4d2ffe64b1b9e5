// Typed lists: numbers kept in caller order or in ascending order, each with
// one object slot beside it. They carry document ids, feature ids, counts,
// ranks and weights through the index readers, the searcher, the builder and
// the pipeline. The slot holds either a non-owning reference (as intptr_t;
// the list never frees or inspects it) or, far more often, a second 32-bit
// number ("object as int": stored sign-extended, read back from the low 32
// bits), so that a list of pairs needs no second list.
//
// One template, TTypedList<Traits>, holds the whole design; the four lists
// are thin classes over it:
//   TIntegerList  signed 32-bit       EIntegerListError
//   TDocIdList    signed 64-bit id    EDocIdListError
//   TInt64List    signed 64-bit       EInt64ListError (adds the two-column text)
//   TSingleList   32-bit float        ESingleListError (adds OrderDesc)
//   TDoubleList   64-bit float        EDoubleListError
//   TDateTimeList date-time (days)    EDateTimeListError
//
// The text form is a stored format: every value in decimal followed by CR LF,
// nothing else. Deletion files and document-id files are written in it.
//
// Items lie in one contiguous array grown 4 / 16 / a quarter at a time, so a
// list of millions of ids is one block and a sorted lookup one binary search.
// Not thread-safe: one thread uses a list at a time; change events run on the
// thread that made the change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/errors.h"
#include "core/stream.h"
#include "core/string_list.h"  // TDuplicates

namespace core {

class EIntegerListError : public ListError {
 public:
  using ListError::ListError;
};
class EDocIdListError : public ListError {
 public:
  using ListError::ListError;
};
class EInt64ListError : public ListError {
 public:
  using ListError::ListError;
};
class ESingleListError : public ListError {
 public:
  using ListError::ListError;
};

class EDoubleListError : public ListError {
 public:
  using ListError::ListError;
};
class EDateTimeListError : public ListError {
 public:
  using ListError::ListError;
};

// One item: the value followed by the object slot (0 = empty).
template <class V>
struct TTypedItem {
  V FValue;
  intptr_t FObject;
};
using TIntegerItem = TTypedItem<int32_t>;
using TDocIdItem = TTypedItem<int64_t>;
using TInt64Item = TTypedItem<int64_t>;
using TSingleItem = TTypedItem<float>;

class TIntegerList;
class TDocIdList;
class TInt64List;
class TSingleList;
class TDoubleList;
class TDateTimeList;

struct TIntegerListTraits {
  using List = TIntegerList;
  using Value = int32_t;
  using CompareResult = int32_t;
  using Error = EIntegerListError;
  static constexpr const char* kDuplicateMessage = "Integer list does not allow duplicates";
  static constexpr bool kCheckedCapacity = true;
  static constexpr uint16_t kSaveMode = fmCreate;
};
// The document-id list and the 64-bit list are the same list apart from
// the two-column text.
struct TWideListTraits {
  using Value = int64_t;
  using CompareResult = int64_t;
  static constexpr const char* kDuplicateMessage = "Integer list does not allow duplicates";
  static constexpr bool kCheckedCapacity = false;
  static constexpr uint16_t kSaveMode = fmCreate | fmShareDenyWrite;
};
struct TDocIdListTraits : TWideListTraits {
  using List = TDocIdList;
  using Error = EDocIdListError;
};
struct TInt64ListTraits : TWideListTraits {
  using List = TInt64List;
  using Error = EInt64ListError;
};
// The floating lists differ only in their value type and names.
struct TFloatListTraits {
  using CompareResult = int32_t;
  static constexpr bool kCheckedCapacity = true;
  static constexpr uint16_t kSaveMode = fmCreate;
};
struct TSingleListTraits : TFloatListTraits {
  using List = TSingleList;
  using Value = float;
  using Error = ESingleListError;
  static constexpr const char* kDuplicateMessage = "Single list does not allow duplicates";
};
struct TDoubleListTraits : TFloatListTraits {
  using List = TDoubleList;
  using Value = double;
  using Error = EDoubleListError;
  static constexpr const char* kDuplicateMessage = "Double list does not allow duplicates";
};
// A date-time is the day count since 1899-12-30, the fraction the time of
// day; its list is the double list under its own names.
struct TDateTimeListTraits : TFloatListTraits {
  using List = TDateTimeList;
  using Value = double;
  using Error = EDateTimeListError;
  static constexpr const char* kDuplicateMessage = "DateTime list does not allow duplicates";
};

// Members only integer lists have. Their out-of-line definitions name this
// concept rather than kIsFloat: clang 14 cannot match a trailing requires
// clause that uses a class member between declaration and definition.
template <class Traits>
concept IntegerListTraits = !std::is_floating_point_v<typename Traits::Value>;

template <class Traits>
class TTypedList {
 public:
  using List = typename Traits::List;
  using Value = typename Traits::Value;
  using Item = TTypedItem<Value>;
  using Error = typename Traits::Error;
  static constexpr bool kIsFloat = std::is_floating_point_v<Value>;
  // Negative when item i1 goes first, 0 when equal, positive when i2 goes
  // first. The single list's comparison also gets the descending flag.
  using TSortCompare =
      std::conditional_t<kIsFloat, int32_t (*)(const List& list, int32_t i1, int32_t i2, bool desc),
                         typename Traits::CompareResult (*)(const List& list, int32_t i1,
                                                            int32_t i2)>;
  using TNotifyEvent = std::function<void(List& list)>;

  TTypedList() = default;
  TTypedList(const TTypedList&) = delete;
  TTypedList& operator=(const TTypedList&) = delete;
  // Moving takes the items and the settings (sorted, duplicates, order) and
  // leaves the source empty; change handlers stay with their own object,
  // since they usually capture it.
  TTypedList(TTypedList&& other) noexcept { TakeFrom(other); }
  TTypedList& operator=(TTypedList&& other) noexcept {
    if (this != &other) TakeFrom(other);
    return *this;
  }
  // No event fires on destruction; the objects in the slots are left alone.
  ~TTypedList() = default;

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  // Refuses a negative capacity and one below Count with the capacity error
  // ("List capacity (%d) exceeded."), so no item is ever cut off silently.
  void SetCapacity(int32_t new_capacity);

  // Index checks raise Error("List index (%d) out of bounds").
  Value Get(int32_t index) const;
  Value operator[](int32_t index) const { return Get(index); }
  // Refused on a sorted list ("Operation not allowed on sorted list").
  void Put(int32_t index, Value value);
  intptr_t GetObject(int32_t index) const;
  void PutObject(int32_t index, intptr_t object);
  int32_t GetObjectAsInt(int32_t index) const requires IntegerListTraits<Traits>;
  void PutObjectAsInt(int32_t index, int32_t number) requires IntegerListTraits<Traits>;

  // Appends, or on a sorted list places the value in order following
  // Duplicates(). Returns the index where the value now stands.
  int32_t Add(Value value);
  // Integer lists: Add, then PutObject (an ignored duplicate gets the new
  // object). Single list: the object goes in with the insertion (an ignored
  // duplicate keeps its object).
  int32_t AddObject(Value value, intptr_t object);
  int32_t AddDbl(Value value, int32_t number) requires(!kIsFloat) {
    return AddObject(value, static_cast<intptr_t>(number));
  }
  void Append(Value value) { Add(value); }
  void AddIntegers(const List& other) requires(!kIsFloat) { AddItems(other); }
  void AddSingles(const List& other) requires(kIsFloat) { AddItems(other); }
  void Insert(int32_t index, Value value);
  void InsertObject(int32_t index, Value value, intptr_t object);
  void Delete(int32_t index);
  // Allowed on a sorted list (it can break the order).
  void Exchange(int32_t index1, int32_t index2);
  // Refused before anything changes when the list is sorted or an index is
  // outside the list.
  void Move(int32_t current_index, int32_t new_index);
  void Clear();

  int32_t IndexOf(Value value) const;
  int32_t IndexOfObject(intptr_t object) const;
  // Binary search regardless of Sorted(). *index receives the first equal
  // value (accept policy), the equal value met (other policies), or the
  // place where the value would keep the order.
  bool Find(Value value, int32_t* index) const;
  void Sort();
  // Does nothing on a sorted list.
  void CustomSort(TSortCompare compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  // Single list only: Sort orders descending, and Find searches in that
  // order so that Add keeps a sorted descending list in order.
  bool OrderDesc() const requires(kIsFloat) { return order_desc_; }
  void SetOrderDesc(bool desc) requires(kIsFloat) { order_desc_ = desc; }

  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateCount() const { return update_count_; }
  const TNotifyEvent& OnChange() const { return on_change_; }
  void SetOnChange(TNotifyEvent handler) { on_change_ = std::move(handler); }
  const TNotifyEvent& OnChanging() const { return on_changing_; }
  void SetOnChanging(TNotifyEvent handler) { on_changing_ = std::move(handler); }

  // Same count and equal values at every index; objects are not compared.
  bool Equals(const List& other) const;
  // Clear, then every item of source in order (assigning a list to itself
  // keeps it as it is).
  void Assign(const List& source);

  // Text form: each value in decimal (singles in general float form)
  // followed by CR LF. Reading splits at CR LF, LF or CR; a line that is not
  // a number becomes -1 (-1.0); a zero byte ends the text.
  std::string GetTextStr() const;
  void SetTextStr(std::string_view text);
  // Numbers of a comma-separated text; items that do not convert, or that a
  // sorted list refuses, are skipped.
  void SetCommaText(std::string_view text) requires IntegerListTraits<Traits>;
  // From the stream's position to its end / written at its position.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  // Load denies other writers while reading; save creates or truncates.
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name) const;

 protected:
  // Object slot of item index as a 32-bit number (low 32 bits, no checks).
  int32_t SlotInt(int32_t index) const {
    return static_cast<int32_t>(static_cast<uint32_t>(items_[index].FObject));
  }
  int32_t SortByObjInt(bool descending) requires IntegerListTraits<Traits>;
  void SwapItems(int32_t i, int32_t j) { std::swap(items_[i], items_[j]); }
  void Changed();
  void Changing();
  void SetUpdateState(bool updating);
  [[noreturn]] static void Fail(const std::string& text, int64_t number);
  void CheckIndex(int32_t index) const;
  // Inserts at index (0..Count) with the given object, growing when full.
  void InsertItem(int32_t index, Value value, intptr_t object);
  int32_t AddValue(Value value, intptr_t object);
  // Reads the stream from its position to its end.
  static std::string ReadRest(TStream& stream);
  List& Self() { return static_cast<List&>(*this); }
  const List& Self() const { return static_cast<const List&>(*this); }

 private:
  void Grow();
  void AddItems(const List& other);
  void TakeFrom(TTypedList& other) noexcept {
    items_ = std::move(other.items_);
    count_ = std::exchange(other.count_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    sorted_ = other.sorted_;
    order_desc_ = other.order_desc_;
    duplicates_ = other.duplicates_;
  }

  std::unique_ptr<Item[]> items_;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t update_count_ = 0;
  bool sorted_ = false;
  bool order_desc_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
  TNotifyEvent on_change_;
  TNotifyEvent on_changing_;
};

// Opens an update bracket that is closed also when the operation fails.
template <class L>
class TUpdateBracket {
 public:
  explicit TUpdateBracket(L& list) : list_(list) { list_.BeginUpdate(); }
  ~TUpdateBracket() { list_.EndUpdate(); }
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

 private:
  L& list_;
};

class TIntegerList final : public TTypedList<TIntegerListTraits> {
 public:
  // Clears Sorted and sorts by the object slots as 32-bit numbers; always 0.
  int32_t SortIntListByObjInt(bool descending) { return SortByObjInt(descending); }
};

class TDocIdList final : public TTypedList<TDocIdListTraits> {
 public:
  int32_t SortDocIdListByObjInt(bool descending) { return SortByObjInt(descending); }
};

class TInt64List final : public TTypedList<TInt64ListTraits> {
 public:
  int32_t SortInt64ListByObjInt(bool descending) { return SortByObjInt(descending); }

  // Two-column text: value, TAB, object-as-int, CR LF per item. A line
  // without TAB gives its value with an empty slot; after the TAB a 64-bit
  // number for the slot (0 when not a number).
  std::string GetTextStrDblVal() const;
  void SetTextStrDblVal(std::string_view text);
  void LoadFromStreamDblVal(TStream& stream);
  void SaveToStreamDblVal(TStream& stream) const;
};

class TSingleList final : public TTypedList<TSingleListTraits> {
  friend int32_t SortDblSingleList(TSingleList& l1, TSingleList& l2, bool l1_desc, bool l2_desc);
};

class TDoubleList final : public TTypedList<TDoubleListTraits> {
 public:
  void AddDoubles(const TDoubleList& other) { AddSingles(other); }
};

class TDateTimeList final : public TTypedList<TDateTimeListTraits> {
 public:
  void AddDateTimeStrings(const TDateTimeList& other) { AddSingles(other); }
};

// Each list kind has exactly one concrete class; these name the kind where
// the system speaks of "a list of the same base kind".
using TIntegers = TIntegerList;
using TDocIds = TDocIdList;
using TInt64s = TInt64List;
using TSingles = TSingleList;
using TDoubles = TDoubleList;
using TDateTimeStrings = TDateTimeList;

using TIntegerListSortCompare = TIntegerList::TSortCompare;
using TDocIdListSortCompare = TDocIdList::TSortCompare;
using TInt64ListSortCompare = TInt64List::TSortCompare;
using TSingleListSortCompare = TSingleList::TSortCompare;
using TDoubleListSortCompare = TDoubleList::TSortCompare;
using TDateTimeListSortCompare = TDateTimeList::TSortCompare;

// Ascending value order over the whole range: -1, 0 or +1.
int32_t IntegerListCompare(const TIntegerList& list, int32_t i1, int32_t i2);
int64_t DocIdListCompare(const TDocIdList& list, int32_t i1, int32_t i2);
int64_t Int64ListCompare(const TInt64List& list, int32_t i1, int32_t i2);
// Sign of value(i1) - value(i2) (reversed when descending); NaN counts as 0.
int32_t SingleListCompare(const TSingleList& list, int32_t i1, int32_t i2, bool descending);
int32_t DoubleListCompare(const TDoubleList& list, int32_t i1, int32_t i2, bool descending);
int32_t TDateTimeListCompare(const TDateTimeList& list, int32_t i1, int32_t i2, bool descending);

// Sign of l1[i1] - l1[i2] (reversed when l1_desc); on a tie the same on l2.
int32_t DblSingleListCompare(const TSingleList& l1, const TSingleList& l2, int32_t i1, int32_t i2,
                             bool l1_desc, bool l2_desc);
// Sorts two lists of parallel items together by (l1, l2); returns 0. Needs
// l2 to hold at least l1's count (else the index error, nothing changes);
// l2's items past that count stay where they are.
int32_t SortDblSingleList(TSingleList& l1, TSingleList& l2, bool l1_desc, bool l2_desc);

extern template class TTypedList<TIntegerListTraits>;
extern template class TTypedList<TDocIdListTraits>;
extern template class TTypedList<TInt64ListTraits>;
extern template class TTypedList<TSingleListTraits>;
extern template class TTypedList<TDoubleListTraits>;
extern template class TTypedList<TDateTimeListTraits>;

}  // namespace core
