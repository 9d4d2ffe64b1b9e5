/* The COM-style stream that crosses the boundary of the language libraries
 * (thematic analysis, fact extraction, polysemy): an object whose first word
 * points to a table of 14 methods in COM order. Hosts and libraries agree on
 * this layout only, so the header is plain C. The caller owns the stream;
 * a library holds it with AddRef/Release for the length of a call.
 *
 * Two implementations come with it: a growable memory stream and a file
 * stream, each created with one reference. Both are reference-counted with
 * atomic counts; their data and position are not locked (one thread uses a
 * stream at a time). Sizes and positions are 64-bit. */
#ifndef VOSTREL_CORE_COM_STREAM_H_
#define VOSTREL_CORE_COM_STREAM_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t com_result;

/* Status codes as COM numbers them. */
#define COM_S_OK ((com_result)0)
#define COM_S_FALSE ((com_result)1)
#define COM_E_NOTIMPL ((com_result)0x80004001u)
#define COM_E_NOINTERFACE ((com_result)0x80004002u)
#define COM_E_POINTER ((com_result)0x80004003u)
#define COM_E_FAIL ((com_result)0x80004005u)
#define COM_E_OUTOFMEMORY ((com_result)0x8007000Eu)
#define COM_STG_E_INVALIDFUNCTION ((com_result)0x80030001u)
#define COM_STG_E_ACCESSDENIED ((com_result)0x80030005u)
#define COM_STG_E_WRITEFAULT ((com_result)0x8003001Du)
#define COM_STG_E_READFAULT ((com_result)0x8003001Eu)
#define COM_STG_E_MEDIUMFULL ((com_result)0x80030070u)
#define COM_FAILED(r) ((com_result)(r) < 0)

/* Seek origins: the same numbers as the stream class's origins. */
#define COM_STREAM_SEEK_SET 0u
#define COM_STREAM_SEEK_CUR 1u
#define COM_STREAM_SEEK_END 2u

typedef struct com_guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} com_guid;

typedef struct com_filetime {
  uint32_t low;
  uint32_t high;
} com_filetime;

typedef struct com_statstg {
  uint16_t* name; /* never filled: Stat is asked with the no-name flag */
  uint32_t type;  /* 2: a stream */
  uint64_t size;
  com_filetime mtime;
  com_filetime ctime;
  com_filetime atime;
  uint32_t mode;
  uint32_t locks_supported;
  com_guid clsid;
  uint32_t state_bits;
  uint32_t reserved;
} com_statstg;

typedef struct IStream IStream;

typedef struct IStreamVtbl {
  com_result (*QueryInterface)(IStream* self, const com_guid* iid, void** object);
  uint32_t (*AddRef)(IStream* self);
  uint32_t (*Release)(IStream* self);
  com_result (*Read)(IStream* self, void* buffer, uint32_t count, uint32_t* read);
  com_result (*Write)(IStream* self, const void* buffer, uint32_t count, uint32_t* written);
  com_result (*Seek)(IStream* self, int64_t move, uint32_t origin, uint64_t* new_position);
  com_result (*SetSize)(IStream* self, uint64_t new_size);
  com_result (*CopyTo)(IStream* self, IStream* target, uint64_t count, uint64_t* read,
                       uint64_t* written);
  com_result (*Commit)(IStream* self, uint32_t flags);
  com_result (*Revert)(IStream* self);
  com_result (*LockRegion)(IStream* self, uint64_t offset, uint64_t count, uint32_t lock_type);
  com_result (*UnlockRegion)(IStream* self, uint64_t offset, uint64_t count, uint32_t lock_type);
  com_result (*Stat)(IStream* self, com_statstg* stat, uint32_t flags);
  com_result (*Clone)(IStream* self, IStream** clone);
} IStreamVtbl;

struct IStream {
  const IStreamVtbl* lpVtbl;
};

/* IID_IUnknown and IID_IStream, which QueryInterface answers. */
extern const com_guid com_iid_iunknown;
extern const com_guid com_iid_istream;

/* A memory stream holding a copy of size bytes of data (data may be null
 * when size is 0), position 0, one reference. Null when out of memory. */
IStream* com_memory_stream_create(const void* data, size_t size);
/* The bytes of a stream made by com_memory_stream_create: a pointer valid
 * until the next write or resize, and the size. Returns 0 and leaves the
 * outputs alone for any other stream. */
int com_memory_stream_data(IStream* stream, const void** data, uint64_t* size);

/* File stream modes. */
#define COM_FILE_READ 0      /* existing file, read only */
#define COM_FILE_CREATE 1    /* created or truncated, read and write */
#define COM_FILE_READWRITE 2 /* existing file, read and write */

/* A stream over a file opened by path in one of the modes above, position
 * 0, one reference; null (errno set) when it cannot be opened. */
IStream* com_file_stream_open(const char* path, int mode);

#ifdef __cplusplus
}
#endif

#endif /* VOSTREL_CORE_COM_STREAM_H_ */
