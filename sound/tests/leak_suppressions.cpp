// libsndfile 1.2.0 leaks the Vorbis info block when it refuses a malformed
// Ogg Vorbis file (seen with nothing but sf_open_virtual and sf_close), so
// the damaged-file tests would report the library's leak as theirs.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }
