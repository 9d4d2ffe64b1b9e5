// The byte-stream interface every stream class of the system implements and
// accepts (Read, Write, Seek from the beginning, the current position or the
// end with 64-bit offsets, Position, Size, SetSize), and its two plain
// implementations: TMemoryStream and TFileStream.
//
// Open modes keep the runtime's numeric values. Sharing requests become
// advisory flock locks that every program of the system takes the same way:
// exclusive (0x10, or compatibility mode 0 when writing) → LOCK_EX,
// deny-write (0x20) → LOCK_SH, deny-none (0x40) and read-only compatibility
// mode → no lock. A lock that cannot be had at once fails the open.
//
// Not thread-safe: one thread uses a stream at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;
inline constexpr uint16_t fmCreate = 0xFF00;

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Writes count bytes; returns how many were written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int64_t new_size) = 0;

  virtual int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  // The runtime asks the size by seeking to the end and back.
  virtual int64_t Size();

  // Whole reads and writes: a short transfer raises FileError
  // ("Stream read error" / "Stream write error").
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteString(std::string_view s) { WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }
  // Copies count bytes from source (count 0: the whole source from 0).
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A growable block of memory presented as a stream.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string data) : data_(std::move(data)) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t new_size) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  int64_t Position() override { return pos_; }

  void Clear() {
    data_.clear();
    pos_ = 0;
  }
  const char* Memory() const { return data_.data(); }
  const std::string& Data() const { return data_; }
  std::string& MutableData() { return data_; }
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

 private:
  std::string data_;
  int64_t pos_ = 0;
};

// A file opened by name and mode (see the mode constants above). Failing to
// open, create or lock raises FileError: 'Unable to open file "NAME"' or
// 'Unable to create file "NAME"', with the system's reason appended.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& file_name, uint16_t mode);
  ~TFileStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t new_size) override;
  // Read from offset pos in one system call (where Seek and Read take two),
  // the stream's own position untouched; errors as Read's.
  int32_t ReadAt(int64_t pos, void* buffer, int32_t count);

  int Handle() const { return fd_; }
  const std::string& FileName() const { return file_name_; }

 private:
  // Read at the stream's position (pos < 0) or at pos.
  int32_t ReadFrom(int64_t pos, void* buffer, int32_t count);

  std::string file_name_;
  int fd_ = -1;
};

// Takes the advisory lock a sharing mode asks for on an open descriptor and
// checks that fd is still the file at path (it was not replaced meanwhile).
// Returns false when the lock is held elsewhere or the file was replaced.
bool LockForShareMode(int fd, const std::string& path, uint16_t mode);

bool FileExists(const std::string& path);
int64_t FileSizeOf(const std::string& path);  // -1 when absent

// One read of count bytes at offset pos of any stream: a file stream by
// positioned reads (its own position left alone), any other by a seek and
// a read. The random-access readers of the index files use it where a
// lookup reads one record or one page range. The bytes read: fewer than
// count only at the end of the stream; a read error raises FileError.
// Thread-safety is the stream's.
int64_t ReadStreamAt(TStream& s, int64_t pos, char* buf, int64_t count);

}  // namespace core
