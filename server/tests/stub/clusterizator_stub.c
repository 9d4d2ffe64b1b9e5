/* A stand-in for the clustering library in the binding's tests: the same
   five entry points; a result is written slowly into the instance's one
   buffer, so two unserialised callers would see each other's text. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct Instance {
  char* buf;
  char conf[256];
};

void* _OpenClusterizator(const char* path) {
  struct Instance* in = calloc(1, sizeof(struct Instance));
  strncpy(in->conf, path ? path : "", sizeof(in->conf) - 1);
  return in;
}

void _CloseClusterizator(void* h) {
  struct Instance* in = h;
  if (!in) return;
  free(in->buf);
  free(in);
}

static const char* Build(void* h, uint32_t* out_len, const char* input, uint32_t len, const char* tag) {
  struct Instance* in = h;
  free(in->buf);
  size_t tag_len = strlen(tag), conf_len = strlen(in->conf);
  in->buf = malloc(tag_len + conf_len + 1 + len + 1);
  memcpy(in->buf, tag, tag_len);
  memcpy(in->buf + tag_len, in->conf, conf_len);
  in->buf[tag_len + conf_len] = '|';
  char* out = in->buf + tag_len + conf_len + 1;
  for (uint32_t i = 0; i < len; ++i) {
    out[i] = input[i];
    if (i % 64 == 0) {
      struct timespec ts = {0, 20000};
      nanosleep(&ts, NULL);
    }
  }
  out[len] = 0;
  *out_len = (uint32_t)(tag_len + conf_len + 1 + len);
  return in->buf;
}

const char* _BuildFirstClusters(void* h, uint32_t* out_len, const char* input, uint32_t len) {
  return Build(h, out_len, input, len, "FIRST:");
}

const char* _BuildAgglomerativeClusters(void* h, uint32_t* out_len, const char* input, uint32_t len) {
  return Build(h, out_len, input, len, "AGG:");
}

void _ClearBuffer(void* h) {
  struct Instance* in = h;
  free(in->buf);
  in->buf = NULL;
}
