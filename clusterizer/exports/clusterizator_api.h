// The six plain C exports of clusterizator.so, as hosts bind them by name.
// Build calls return the instance's own block (valid until the next call,
// _ClearBuffer or _CloseClusterizator on that handle) and store the response
// length, without the block's terminating zero byte, through outLength.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void* _OpenClusterizator(const char* path);
char* _BuildFirstClusters(void* handle, unsigned* outLength, char* request, unsigned length);
char* _BuildFirstClustersDirect(void* handle, unsigned* outLength, char* request, unsigned length);
char* _BuildAgglomerativeClusters(void* handle, unsigned* outLength, char* request,
                                  unsigned length);
void _ClearBuffer(void* handle);
void _CloseClusterizator(void* handle);

#ifdef __cplusplus
}
#endif
