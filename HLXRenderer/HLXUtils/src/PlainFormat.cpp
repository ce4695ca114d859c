#include "PlainFormat.h"

#include <cstdint>

namespace {

enum class Size { Int, Long, LongLong, SizeT };

// The arguments, held so that helpers can take them in turn on every ABI (a va_list itself may
// be an array or a plain pointer).
struct Arguments {
    va_list list;
};

// The argument of an integer conversion, widened without changing its value.
unsigned long long UnsignedArgument(Size size, Arguments& args) {
    switch (size) {
        case Size::Int:
            return va_arg(args.list, unsigned int);
        case Size::Long:
            return va_arg(args.list, unsigned long);
        case Size::LongLong:
            return va_arg(args.list, unsigned long long);
        case Size::SizeT:
            break;
    }
    return va_arg(args.list, size_t);
}

long long SignedArgument(Size size, Arguments& args) {
    switch (size) {
        case Size::Int:
            return va_arg(args.list, int);
        case Size::Long:
            return va_arg(args.list, long);
        case Size::LongLong:
            return va_arg(args.list, long long);
        case Size::SizeT:
            break;
    }
    // %zd: the signed type of size_t's width.
    return static_cast<long long>(va_arg(args.list, ptrdiff_t));
}

// Writes v in the base backwards from end; returns where the digits begin.
char* PutDigits(char* end, unsigned long long v, unsigned base, const char* digits) {
    char* p = end;
    do {
        *--p = digits[v % base];
        v /= base;
    } while (v != 0);
    return p;
}

// Reads the l, ll or z before a conversion.
Size ReadSize(const char*& f) {
    if (*f == 'z') {
        ++f;
        return Size::SizeT;
    }
    if (*f != 'l') return Size::Int;
    ++f;
    if (*f != 'l') return Size::Long;
    ++f;
    return Size::LongLong;
}

}  // namespace

int FormatPlain(char* out, size_t room, const char* format, va_list list) {
    if (room == 0) return -1;
    Arguments args;
    va_copy(args.list, list);
    char* p = out;
    char* const last = out + room - 1;  // the terminating zero's place
    bool plain = true;
    for (const char* f = format; plain && *f != '\0'; ++f) {
        if (*f != '%') {
            plain = p < last;
            if (plain) *p++ = *f;
            continue;
        }
        ++f;
        const Size size = ReadSize(f);
        char digits[24];
        char* const digitsEnd = digits + sizeof digits;
        const char* text = nullptr;
        const char* textEnd = nullptr;  // null for a string: it runs to its zero
        switch (*f) {
            case '%':
                text = "%";
                textEnd = text + 1;
                plain = size == Size::Int;
                break;
            case 'd':
            case 'i': {
                const long long v = SignedArgument(size, args);
                const unsigned long long magnitude =
                    v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
                char* first = PutDigits(digitsEnd, magnitude, 10, "0123456789");
                if (v < 0) *--first = '-';
                text = first;
                textEnd = digitsEnd;
                break;
            }
            case 'u':
            case 'x':
            case 'X':
                text = PutDigits(digitsEnd, UnsignedArgument(size, args), *f == 'u' ? 10 : 16,
                                 *f == 'X' ? "0123456789ABCDEF" : "0123456789abcdef");
                textEnd = digitsEnd;
                break;
            case 'c':
                plain = size == Size::Int;  // %lc is a wide character
                digits[0] = plain ? static_cast<char>(va_arg(args.list, int)) : '\0';
                text = digits;
                textEnd = digits + 1;
                break;
            case 's':
                plain = size == Size::Int;  // %ls is a wide string
                text = plain ? va_arg(args.list, const char*) : nullptr;
                plain = text != nullptr;  // the C library has its own text for a null string
                break;
            default:
                plain = false;  // flags, width, precision, h, hh, floating point, pointers, ...
                break;
        }
        if (!plain) break;
        while (plain && (textEnd ? text < textEnd : *text != '\0')) {
            plain = p < last;
            if (plain) *p++ = *text++;
        }
    }
    va_end(args.list);
    if (!plain) return -1;
    *p = '\0';
    return static_cast<int>(p - out);
}
