// AddressSanitizer settings the harnesses start with (ASAN_OPTIONS still
// overrides them). The quarantine holds freed memory back so that a use
// after free lands on poisoned bytes; at its default of 256 MB every
// allocation of a run took fresh pages from the kernel, which cost more than
// the runs themselves. One input's run frees well under a megabyte, so 16 MB
// still holds back everything the last several runs freed.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
