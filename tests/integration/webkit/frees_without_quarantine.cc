// For programs whose tests read the process's memory: AddressSanitizer keeps freed blocks in a
// quarantine of up to 256 MiB to catch late uses, which would count as memory the host holds.
// Other sanitizer settings still come from ASAN_OPTIONS.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0"; }
#endif
