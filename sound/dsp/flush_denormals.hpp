#pragma once
// Flush-to-zero and denormals-are-zero for the scope of one mix. Decaying
// reverb and filter tails otherwise end in subnormal values that cost a
// hundred cycles an operation and never reach zero; the values lost lie
// some 750 dB under full scale. The caller's mode comes back on exit.
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace quarn_sound {

class FlushDenormals {
public:
#if defined(__SSE__)
    // FTZ (bit 15) and DAZ (bit 6) of MXCSR.
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(saved_); }
#else
    FlushDenormals() = default;
#endif
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
#if defined(__SSE__)
    unsigned saved_;
#endif
};

}  // namespace quarn_sound
