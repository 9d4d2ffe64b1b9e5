#include "core/buff_stream.h"

namespace core {
namespace {

constexpr TBufferedStream::Policy kStreamPolicy{
    .seek_always_on_save = false,
    .seek_always_on_direct = true,
    .size_may_be_unknown = true,
    // "Не могу записать буффер на диск! возможно нет свободного места на диске!" in CP1251.
    .write_error =
        "\xCD\xE5 \xEC\xEE\xE3\xF3 \xE7\xE0\xEF\xE8\xF1\xE0\xF2\xFC \xE1\xF3\xF4\xF4\xE5\xF0 "
        "\xED\xE0 "
        "\xE4\xE8\xF1\xEA! \xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE \xED\xE5\xF2 "
        "\xF1\xE2\xEE\xE1\xEE\xE4\xED\xEE\xE3\xEE "
        "\xEC\xE5\xF1\xF2\xE0 \xED\xE0 \xE4\xE8\xF1\xEA\xE5!",
};

int64_t SizeOrUnknown(TStream* s) {
  try {
    return s->Size();
  } catch (...) {
    return -1;  // the stream cannot tell; read it sequentially
  }
}

}  // namespace

TBuffStream::TBuffStream(TStream* main_stream, int32_t buff_size)
    : TBufferedStream(buff_size, kStreamPolicy), F(main_stream) {
  const int64_t size = SizeOrUnknown(F);
  InitFrom(size, F->Position());
  ReadBuff();
}

TBuffStream::~TBuffStream() { SaveBuffQuietly(); }

}  // namespace core
