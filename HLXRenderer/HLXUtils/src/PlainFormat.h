#pragma once
// The conversions that nearly every log line uses (%d %i %u %x %X %c %s and %%, with the l, ll
// and z sizes), formatted by a few lines of code rather than the C library's general printf.
// A line written once per frame finds little of either in the caches; the general one runs
// through far more code on the way.
#include <cstdarg>
#include <cstddef>

// Formats into out, which holds room bytes, and ends the text with a zero. Returns the text's
// length, the same text vsnprintf gives; or -1 when the format holds anything else (flags, a
// width or precision, floating point, pointers, the h and hh sizes), a string is null or the
// text does not fit: the caller formats those with vsnprintf. args is left as it was given.
int FormatPlain(char* out, size_t room, const char* format, va_list args);
