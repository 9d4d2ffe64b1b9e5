/* A clustering library that lacks one entry point. */
void* _OpenClusterizator(const char* path) { (void)path; return (void*)1; }
void _CloseClusterizator(void* h) { (void)h; }
