// TARNOCK_PRINTF_FORMAT(f, a): printf-style checking of a function's format argument `f`
// and its arguments from `a`. MinGW's GCC reads the plain `printf` archetype by Microsoft's
// rules (no %zu), while its C++ runtime formats by C99's: check those by GNU's rules there.
#pragma once

#if defined(__MINGW32__)
#define TARNOCK_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define TARNOCK_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif
