// A Paradox table written with pxlib, one record at a time, as the data
// tools of the setup step and the reader's test fixtures write them. pxlib
// marks every table with its international sort order; SetDriver gives a
// table the sort order and sort-order id of the language driver its text
// is in, as tables written by the original tools carry them.
#pragma once

extern "C" {
#include <paradox.h>
}

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pxtool {

struct Field {
  const char* name;
  int type;
  int len;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  if (!out) throw std::runtime_error("cannot write " + path);
}

class Table {
 public:
  Table(const std::string& path, const std::vector<Field>& fields, int codepage, bool blobs)
      : path_(path), fields_(fields) {
    px_ = PX_new();
    // pxlib takes the field array and frees it with the document.
    auto* heap = static_cast<pxfield_t*>(std::malloc(sizeof(pxfield_t) * fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
      heap[i].px_fname = strdup(fields[i].name);
      heap[i].px_ftype = static_cast<char>(fields[i].type);
      heap[i].px_flen = fields[i].len;
      heap[i].px_fdc = 0;
      offsets_.push_back(size_);
      size_ += fields[i].len;
    }
    if (PX_create_file(px_, heap, static_cast<int>(fields.size()), path.c_str(),
                       pxfFileTypNonIndexDB) < 0) {
      PX_delete(px_);
      throw std::runtime_error("pxlib cannot create " + path);
    }
    PX_set_value(px_, "codepage", codepage);
    if (blobs) {
      const std::string mb = path.substr(0, path.size() - 3) + ".MB";
      PX_set_blob_file(px_, mb.c_str());
    }
    rec_.assign(static_cast<size_t>(size_), '\0');
  }
  ~Table() {
    PX_close(px_);
    PX_delete(px_);
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  void Long(int f, int v) { PX_put_data_long(px_, At(f), fields_[f].len, v); }
  void Short(int f, int v) { PX_put_data_short(px_, At(f), fields_[f].len, static_cast<short>(v)); }
  void Double(int f, double v) { PX_put_data_double(px_, At(f), fields_[f].len, v); }
  void Bool(int f, bool v) { PX_put_data_byte(px_, At(f), 1, v ? 1 : 0); }
  // Text longer than the field is cut to it: callers size fields to fit.
  void Alpha(int f, const std::string& v) {
    const std::string s = v.substr(0, static_cast<size_t>(fields_[f].len));
    std::memcpy(At(f), s.data(), s.size());
  }
  void Blob(int f, const std::string& v) {
    PX_put_data_blob(px_, At(f), fields_[f].len, const_cast<char*>(v.data()),
                     static_cast<int>(v.size()));
  }
  void Put() {
    if (PX_put_record(px_, rec_.data()) < 0)
      throw std::runtime_error("pxlib: cannot add a record to " + path_);
    rec_.assign(static_cast<size_t>(size_), '\0');
  }

 private:
  char* At(int f) { return rec_.data() + offsets_[static_cast<size_t>(f)]; }
  pxdoc_t* px_;
  std::string path_;
  std::vector<Field> fields_;
  std::vector<int> offsets_;
  int size_ = 0;
  std::string rec_;
};

// A table read back with pxlib: its records by number (from 0), fields
// by position, to check what the writer wrote.
class Reader {
 public:
  explicit Reader(const std::string& path) : path_(path) {
    px_ = PX_new();
    if (PX_open_file(px_, path.c_str()) < 0) {
      PX_delete(px_);
      throw std::runtime_error("pxlib cannot open " + path);
    }
    const pxfield_t* f = PX_get_fields(px_);
    int at = 0;
    for (int i = 0; i < PX_get_num_fields(px_); ++i) {
      offsets_.push_back(at);
      lens_.push_back(f[i].px_flen);
      at += f[i].px_flen;
    }
    rec_.assign(static_cast<size_t>(PX_get_recordsize(px_)), '\0');
  }
  ~Reader() {
    PX_close(px_);
    PX_delete(px_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  int Count() { return PX_get_num_records(px_); }
  void Get(int recno) {
    if (PX_get_record(px_, recno, rec_.data()) == nullptr)
      throw std::runtime_error("pxlib cannot read record " + std::to_string(recno) + " of " +
                               path_);
  }
  long Long(int f) {
    long v = 0;
    if (PX_get_data_long(px_, At(f), lens_[static_cast<size_t>(f)], &v) < 0) return 0;
    return v;
  }
  long Short(int f) {
    short v = 0;
    if (PX_get_data_short(px_, At(f), lens_[static_cast<size_t>(f)], &v) < 0) return 0;
    return v;
  }
  // The stored bytes up to the first zero byte, not converted.
  std::string Alpha(int f) {
    const std::string raw(At(f), static_cast<size_t>(lens_[static_cast<size_t>(f)]));
    return raw.substr(0, raw.find('\0'));
  }

 private:
  char* At(int f) { return rec_.data() + offsets_[static_cast<size_t>(f)]; }
  pxdoc_t* px_;
  std::string path_;
  std::vector<int> offsets_, lens_;
  std::string rec_;
};

// The sort order byte (header offset 41) and the sort-order id after the
// field names; pxlib writes "ANSIINTL" there. Also clears what pxlib leaves
// of its own memory and clock in the header, which no reader looks at: the
// table-name and field-info pointers, the update time, the referential
// integrity byte it never sets and the pointer area after the field
// descriptors; the table-name area keeps the bare file name, not the path
// the table was written under. So the same records always give the same
// file.
inline void SetDriver(const std::string& path, unsigned char sort_order, const std::string& id) {
  std::string db = ReadFile(path);
  const size_t p = db.size() > 41 ? db.find("ANSIINTL") : std::string::npos;
  if (p == std::string::npos || id.size() > 8)
    throw std::runtime_error("no sort-order id in " + path);
  db[41] = static_cast<char>(sort_order);
  db.replace(p, 8, std::string(8, '\0'));
  db.replace(p, id.size(), id);
  auto zero = [&](size_t from, size_t n) {
    if (from + n <= db.size()) db.replace(from, n, std::string(n, '\0'));
  };
  zero(48, 8);
  zero(85, 1);  // referential integrity: pxlib leaves the byte unset
  const auto version = static_cast<unsigned char>(db[57]);
  const size_t nf = static_cast<unsigned char>(db[33]) | static_cast<unsigned char>(db[34]) << 8;
  const size_t start = version >= 5 ? 0x78 : 0x58;
  if (version >= 5) zero(96, 4);
  const size_t pointers = start + nf * 2;
  zero(pointers, 4 + nf * 4);
  const size_t name = pointers + 4 + nf * 4;
  const size_t name_len = version >= 12 ? 261 : 79;
  if (name + name_len <= db.size()) {
    // The table's own file name, not the path it was written under.
    const std::string base = path.substr(path.find_last_of('/') + 1).substr(0, name_len - 1);
    zero(name, name_len);
    db.replace(name, base.size(), base);
  }
  WriteFile(path, db);
}

// The Windows-1251 driver "Pdox ANSI Cyrillic".
inline constexpr unsigned char kAnsiCyrillicSortOrder = 0x8F;
inline constexpr const char* kAnsiCyrillicId = "ancyrr";

}  // namespace pxtool
