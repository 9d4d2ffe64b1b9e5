// Declarations of morph.so's exported functions for programs that are built
// with the library's own code (the command-line tool) rather than binding
// morph.so by name. Their meaning is that of the types in morph_api.h.
#pragma once

#include <cstdint>
#include <iosfwd>

extern "C" {
void* _OpenMorph(const char* vocsDir);
void _ProcessMorph(void* handle, const char* data, int32_t length, char** plm, int32_t* plmLength,
                   char** sts, int32_t* stsLength);
void _ProcessMorphStream(void* handle, std::istream* in, std::ostream* out);
const char* _Highlight(void* handle, const char* html, const char* query);
void _CloseMorph(void* handle);
}
