// The exported C functions of morph.so. Each runs its body through Guarded,
// which turns any exception into one line on the error stream and the
// export's failure value; nothing here changes the process locale.
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "core/c_boundary.h"
#include "core/morph_api.h"
#include "morphology/cp1251_ctype.h"
#include "morphology/morph.h"

#define MORPH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using morphology::CMorph;

void StoreEmpty(char** plm, int32_t* plmLength, char** sts, int32_t* stsLength) {
  if (plm != nullptr) *plm = nullptr;
  if (plmLength != nullptr) *plmLength = 0;
  if (sts != nullptr) *sts = nullptr;
  if (stsLength != nullptr) *stsLength = 0;
}

}  // namespace

MORPH_EXPORT void* _OpenMorph(const char* vocsDir) {
  return core::CallGuarded<void*>("_OpenMorph", nullptr, [&]() -> void* {
    if (vocsDir == nullptr) {
      std::cerr << "Error; _OpenMorph: no vocabulary folder\n";
      return nullptr;
    }
    auto engine = std::make_unique<CMorph>();
    const std::string configArg = std::string("--config=") + vocsDir + "/morph.cfg";
    const char* argv[] = {"morph", configArg.c_str()};
    boost::program_options::variables_map vm;
    boost::program_options::options_description visible;
    engine->config(2, argv, vm, visible);
    engine->LoadVocs(vocsDir);
    return engine.release();
  });
}

MORPH_EXPORT void _ProcessMorph(void* handle, const char* data, int32_t length, char** plm,
                                int32_t* plmLength, char** sts, int32_t* stsLength) {
  if (handle == nullptr || data == nullptr || plm == nullptr || plmLength == nullptr ||
      sts == nullptr || stsLength == nullptr) {
    StoreEmpty(plm, plmLength, sts, stsLength);
    return;
  }
  auto* engine = static_cast<CMorph*>(handle);
  // The PLM text is the start of the buffer, whose rest is room kept for
  // the next text.
  size_t plmLengthGot = 0;
  const bool ok = core::CallGuarded<bool>("_ProcessMorph", false, [&] {
    // Straight into the result buffers: no stream, no second copy of a PLM
    // text that is some fifteen times the size of its input. The input is
    // copied into room kept from the text before: a new block of a text's
    // size for every call made the allocator sort all the small blocks the
    // run before had given back.
    engine->inputBuffer.assign(data, length > 0 ? static_cast<size_t>(length) : 0);
    plmLengthGot =
        engine->ProcessTextInRoom(engine->inputBuffer, engine->plmBuffer, &engine->stsBuffer);
    if (engine->inputBuffer.capacity() > (size_t{4} << 20)) std::string().swap(engine->inputBuffer);
    return true;
  });
  if (!ok) {
    StoreEmpty(plm, plmLength, sts, stsLength);
    return;
  }
  *plm = engine->plmBuffer.data();
  *plmLength = static_cast<int32_t>(plmLengthGot);
  *sts = engine->stsBuffer.data();
  *stsLength = static_cast<int32_t>(engine->stsBuffer.size());
}

MORPH_EXPORT void _ProcessMorphStream(void* handle, std::istream* in, std::ostream* out) {
  if (handle == nullptr || in == nullptr || out == nullptr) return;
  core::CallGuarded<bool>("_ProcessMorphStream", false, [&] {
    static_cast<CMorph*>(handle)->ProcessFile(*in, *out);
    return true;
  });
}

MORPH_EXPORT const char* _Highlight(void* handle, const char* html, const char* query) {
  if (handle == nullptr || html == nullptr) return nullptr;
  auto* engine = static_cast<CMorph*>(handle);
  return core::CallGuarded<const char*>("_Highlight", nullptr, [&]() -> const char* {
    // A null query marks nothing, like an empty one.
    std::string marked;
    engine->highlighter.Highlight(std::string(html, std::strlen(html)), marked,
                                  query != nullptr ? query : "");
    engine->plmBuffer = std::move(marked);
    return engine->plmBuffer.c_str();
  });
}

MORPH_EXPORT void _CloseMorph(void* handle) {
  core::CallGuarded<bool>("_CloseMorph", false, [&] {
    delete static_cast<CMorph*>(handle);
    return true;
  });
}
