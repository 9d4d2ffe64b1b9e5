/* The five exports of libqav.so as a host binds them by name with dlsym.
 * Texts are zero-terminated Windows-1251; a date is days since 1899-12-30;
 * the result texts belong to the library and stay valid until its next
 * call (see facts/exports/qav_exports.cc). */
#ifndef VOSTREL_FACTS_QAV_API_H_
#define VOSTREL_FACTS_QAV_API_H_

#include <stdint.h>

#include "core/com_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* (*TOpenVocs)(const char* Dir);
typedef void (*TCloseVocs)(void* Dic);
typedef int32_t (*TProcQAV_NDX)(void* Dic, const char* P, const char* CIF, double D,
                                const char** ResFIO, const char** ResORG, const char** ResDSP,
                                const char** ResPSS, const char** ResSGEO, const char** ResDate,
                                const char** ResREG, const char** ResSMT, const char** ResDSPFIO,
                                const char** ResFCT, const char** ResANL, const char** ResRFR,
                                const char** ResCNT, const char** ResMRK, const char** ResSGN);
typedef int32_t (*TProcQAV_XML)(void* Dic, IStream* Htm, IStream* Plm, IStream* Cif, double D,
                                int64_t QAVParams, IStream* ResData);
typedef int32_t (*TProcSMT_NDX)(void* Dic, const char* P, const char** ResSMT);

#ifdef __cplusplus
}
#endif

#endif /* VOSTREL_FACTS_QAV_API_H_ */
