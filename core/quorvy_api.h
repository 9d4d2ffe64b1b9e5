// The C interface of the thematic-analysis library (libquorvy.so): its 23
// exports, declared once for the library that defines them and the hosts
// that bind them by name with dlsym. Texts are zero-terminated CP1251; a null
// text reads as empty except where a comment says otherwise. Streams are the
// caller's COM-style IStream objects (core/com_stream.h), used only during
// the call. The plain family works on one object per process, the _Ptr
// family on handles the caller owns. No export lets an exception out.
// Plain exports serialise on one process mutex, _Ptr exports on the
// handle's own mutex.
#pragma once

#include <cstdint>

#include "core/com_stream.h"

extern "C" {
int32_t InitQuorvy(const char* VocsDirOrAliase, const char* IniFN, int32_t TypeOpenVocsFlag);
void* InitQuorvy_Ptr(const char* VocsDirOrAliase, const char* IniFN, int32_t TypeOpenVocsFlag);
void CloseQuorvy();
void CloseQuorvy_Ptr(void* Handle);
int32_t LoadLst(const char* IniFN);
int32_t LoadIni(const char* IniFN);
void Finish();
// IniConfName null keeps the configuration named by the previous call.
int32_t ProcQuorvy(IStream* InputPLM, IStream* OutFile, IStream* Pd1File, IStream* PodFile,
                   IStream* RelFile, IStream* DisFile, IStream* AldFile, const char* IniConfName);
int32_t ProcQuorvy_Ptr(void* Handle, IStream* InputPLM, IStream* OutFile, IStream* Pd1File,
                       IStream* PodFile, IStream* RelFile, IStream* DisFile, IStream* AldFile,
                       const char* IniConfName);
int32_t ProcPartQuorvy(IStream* OutFile, IStream* Pd1File, IStream* PodFile, IStream* RelFile,
                       IStream* DisFile, IStream* AldFile, int32_t BegPos, int32_t EndPos,
                       const char* IniConfName);
void ClearQuorvy();
int32_t ReloadIniQuorvy();
int32_t GetQuorvyRes(IStream* CIFFile);
int32_t GetQuorvyRes_Ptr(void* Handle, IStream* CIFFile);
int32_t Entry(const char* Value, const char* FN);
int32_t AddConcept(const char* IniConfName, int32_t ConcId, const char* ConcStr,
                   const char* ConcEngStr, const char* ConcRel, int32_t ConcDom);
int32_t AddRel(const char* IniConfName, int32_t ConcId, const char* ConcRel);
int32_t AddTextEntry(const char* IniConfName, int32_t TEId, int32_t Freq, const char* LEStr,
                     const char* ConcIds, uint8_t Ambig);
int32_t SaveVocs(const char* IniConfName);
// The query exports answer the bytes of the record they wrote from position
// 0 of ResStream, 0 when nothing was found.
int32_t GetTEInfo(const char* IniConfName, int32_t TEId, const char* LEName, IStream* ResStream);
int32_t GetConcInfo(const char* IniConfName, int32_t ConcId, const char* ConcName,
                    IStream* ResStream);
int32_t GetConcTreeDown(const char* IniConfName, int32_t ConcId, const char* ConcName,
                        IStream* ResStream);
int32_t GetRubricId(const char* IniConfName, const char* SNumb, const char* Name,
                    IStream* ResStream);
}

namespace core {

// The file hosts load, and the types of the bound entry points, taken from
// the declarations above so the two can never differ.
inline constexpr const char* kQuorvyLibraryName = "libquorvy.so";
using InitQuorvyFn = decltype(&InitQuorvy);
using InitQuorvyPtrFn = decltype(&InitQuorvy_Ptr);
using CloseQuorvyFn = decltype(&CloseQuorvy);
using CloseQuorvyPtrFn = decltype(&CloseQuorvy_Ptr);
using LoadLstFn = decltype(&LoadLst);
using LoadIniFn = decltype(&LoadIni);
using FinishFn = decltype(&Finish);
using ProcQuorvyFn = decltype(&ProcQuorvy);
using ProcQuorvyPtrFn = decltype(&ProcQuorvy_Ptr);
using ProcPartQuorvyFn = decltype(&ProcPartQuorvy);
using ClearQuorvyFn = decltype(&ClearQuorvy);
using ReloadIniQuorvyFn = decltype(&ReloadIniQuorvy);
using GetQuorvyResFn = decltype(&GetQuorvyRes);
using GetQuorvyResPtrFn = decltype(&GetQuorvyRes_Ptr);
using EntryFn = decltype(&Entry);
using AddConceptFn = decltype(&AddConcept);
using AddRelFn = decltype(&AddRel);
using AddTextEntryFn = decltype(&AddTextEntry);
using SaveVocsFn = decltype(&SaveVocs);
using GetTEInfoFn = decltype(&GetTEInfo);
using GetConcInfoFn = decltype(&GetConcInfo);
using GetConcTreeDownFn = decltype(&GetConcTreeDown);
using GetRubricIdFn = decltype(&GetRubricId);

}  // namespace core
