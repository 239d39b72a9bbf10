// scanf.cpp — vfs_scanf, the formatted reader every text format is parsed with.
//
// The notation is the standard one, the rules are the game's own: a conversion
// that meets the end of the input returns -1 at once, so a file's last value
// must be followed by a line feed; 'c' skips white space too; integers are
// saturated into the int32 range; floats are one 64-bit mantissa times an
// exact power of ten in long double. 's' and '[' must carry a field width
// (unless suppressed), so nothing can run past a buffer. White space is that
// of the C locale. One character is read ahead and left in the stream's pushback.

#include "resources/stream.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>

enum ScanResult { SCAN_DONE, SCAN_STOP, SCAN_END };

// Destination sizes, for integers and for 'f'.
enum { SIZE_CHAR = -2, SIZE_SHORT = -1, SIZE_DEFAULT = 0, SIZE_LONG = 1, SIZE_LONG_LONG = 2 };

enum {
    FLOAT_EXPONENT_LIMIT = 20000,         // beyond it every result is inf or 0
    FLOAT_EXPONENT_DIGITS_LIMIT = 100000, // saturation of the written exponent
};

struct ScanInput {
    Stream *stream;
    int consumed;    // characters taken since the call began, for 'n'
};

struct ScanConversion {
    int width;       // 0 when none was given
    int suppress;
    int size;
    char letter;
};

static int refusal_logged;

static int scan_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static int scan_getc(ScanInput *in)
{
    int c = vfs_getc(in->stream);
    if (c >= 0)
        in->consumed++;
    return c;
}

static void scan_unget(ScanInput *in, int c)
{
    if (c < 0)
        return;
    in->stream->pushback = c;
    in->consumed--;
}

// The first character that is not white space (taken), or -1 at the end.
static int scan_skip_space(ScanInput *in)
{
    int c;
    do
        c = scan_getc(in);
    while (c >= 0 && scan_space(c));
    return c;
}

static int scan_digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

static int64_t scan_clamp(int64_t value, int64_t low, int64_t high)
{
    return value < low ? low : value > high ? high : value;
}

static void scan_store_integer(va_list *args, int size, int64_t value)
{
    switch (size) {
    case SIZE_CHAR:
        *va_arg(*args, signed char *) = (signed char)scan_clamp(value, SCHAR_MIN, SCHAR_MAX);
        break;
    case SIZE_SHORT:
        *va_arg(*args, short *) = (short)scan_clamp(value, SHRT_MIN, SHRT_MAX);
        break;
    case SIZE_LONG:
        *va_arg(*args, long *) = (long)value;
        break;
    case SIZE_LONG_LONG:
        *va_arg(*args, long long *) = (long long)value;
        break;
    default:
        *va_arg(*args, int *) = (int)value;
    }
}

// How taking the next character of a field went.
enum ScanStep { STEP_NEXT, STEP_WIDTH_USED, STEP_END };

// Counts the character at hand against the field width, then takes the next
// one into *c.
static ScanStep scan_step(ScanInput *in, int width, int *used, int *c)
{
    if (++*used == width)
        return STEP_WIDTH_USED;
    *c = scan_getc(in);
    return *c < 0 ? STEP_END : STEP_NEXT;
}

// Takes a '+' or '-' at hand, if there is one; *negative tells which.
static ScanStep scan_sign(ScanInput *in, int width, int *used, int *c, int *negative)
{
    if (*c != '+' && *c != '-')
        return STEP_NEXT;
    *negative = *c == '-';
    return scan_step(in, width, used, c);
}

// A number's sign that used the whole width, or met the end, ends the conversion.
static ScanResult scan_sign_failure(ScanStep step)
{
    return step == STEP_END ? SCAN_END : SCAN_STOP;
}

// Reads a signed integer in base (0: from the prefix); the result saturates at
// the int32 range.
static ScanResult scan_integer(ScanInput *in, const ScanConversion *conv, int base, int32_t *result)
{
    int width = conv->width > 0 ? conv->width : INT_MAX;
    int c = scan_skip_space(in);
    if (c < 0)
        return SCAN_END;
    int used = 0, digits = 0, negative = 0;
    uint64_t magnitude = 0;
    ScanStep step = scan_sign(in, width, &used, &c, &negative);
    if (step != STEP_NEXT)
        return scan_sign_failure(step);
    if (base == 0) {
        base = 10;
        if (c == '0') {
            base = 8;
            digits = 1;
            step = scan_step(in, width, &used, &c);
            if (step == STEP_NEXT && (c == 'x' || c == 'X')) {
                base = 16;
                step = scan_step(in, width, &used, &c);
            }
        }
    }
    while (step == STEP_NEXT) {
        int digit = scan_digit_value(c);
        if (digit >= base) {
            scan_unget(in, c);
            break;
        }
        if (magnitude <= (uint64_t)1 << 32)
            magnitude = magnitude * (uint64_t)base + (uint64_t)digit;
        digits++;
        step = scan_step(in, width, &used, &c);
    }
    if (step == STEP_END)
        return SCAN_END;
    if (!digits)
        return SCAN_STOP;
    int64_t value = negative ? -(int64_t)magnitude : (int64_t)magnitude;
    *result = (int32_t)scan_clamp(value, INT32_MIN, INT32_MAX);
    return SCAN_DONE;
}

// 10^exponent for 0 <= exponent: 10^4096 for each whole 4096, then the
// powers 10^(2^k) for the set bits of the rest.
static long double scan_power_of_ten(int exponent)
{
    static const long double powers[12] = {
        1e1L, 1e2L, 1e4L, 1e8L, 1e16L, 1e32L, 1e64L, 1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L,
    };
    long double power = 1;
    for (; exponent >= 4096; exponent -= 4096)
        power *= 1e4096L;
    for (int bit = 0; bit < 12; bit++)
        if (exponent & (1 << bit))
            power *= powers[bit];
    return power;
}

// A decimal number as read: mantissa times ten to the shift.
struct ScanDecimal {
    uint64_t mantissa;
    int64_t shift;
    int valid;       // a digit or the point was read
};

// Digits with at most one '.'. Digits past the 19th significant one only move
// the decimal point, so the value stays right.
static ScanStep scan_mantissa(ScanInput *in, int width, int *used, int *c, ScanDecimal *number)
{
    int fraction = 0;
    ScanStep step = STEP_NEXT;
    while (step == STEP_NEXT) {
        if (*c >= '0' && *c <= '9') {
            if (number->mantissa < 1000000000000000000ULL) {
                number->mantissa = number->mantissa * 10 + (uint64_t)(*c - '0');
                number->shift -= fraction;
            } else if (!fraction) {
                number->shift++;
            }
        } else if (*c == '.' && !fraction) {
            fraction = 1;
        } else {
            break;
        }
        number->valid = 1;
        step = scan_step(in, width, used, c);
    }
    return step;
}

// The signed exponent after the 'e' at hand, added to *shift.
static ScanStep scan_exponent(ScanInput *in, int width, int *used, int *c, int64_t *shift)
{
    int negative = 0;
    int64_t exponent = 0;
    ScanStep step = scan_step(in, width, used, c);
    if (step == STEP_NEXT)
        step = scan_sign(in, width, used, c, &negative);
    while (step == STEP_NEXT) {
        if (*c < '0' || *c > '9') {
            scan_unget(in, *c);
            break;
        }
        if (exponent < FLOAT_EXPONENT_DIGITS_LIMIT)
            exponent = exponent * 10 + (*c - '0');
        step = scan_step(in, width, used, c);
    }
    *shift += negative ? -exponent : exponent;
    return step;
}

static long double scan_decimal_value(const ScanDecimal *number)
{
    if (number->mantissa == 0)
        return 0;
    int exponent = (int)scan_clamp(number->shift, -FLOAT_EXPONENT_LIMIT, FLOAT_EXPONENT_LIMIT);
    long double power = scan_power_of_ten(exponent < 0 ? -exponent : exponent);
    return exponent < 0 ? (long double)number->mantissa / power : (long double)number->mantissa * power;
}

// Reads a decimal floating-point number: sign, digits, '.', digits, then an
// optional exponent.
static ScanResult scan_float(ScanInput *in, const ScanConversion *conv, long double *result)
{
    int width = conv->width > 0 ? conv->width : INT_MAX;
    int c = scan_skip_space(in);
    if (c < 0)
        return SCAN_END;
    int used = 0, negative = 0;
    ScanStep step = scan_sign(in, width, &used, &c, &negative);
    if (step != STEP_NEXT)
        return scan_sign_failure(step);
    ScanDecimal number = {0, 0, 0};
    step = scan_mantissa(in, width, &used, &c, &number);
    if (step == STEP_NEXT && number.valid && (c == 'e' || c == 'E'))
        step = scan_exponent(in, width, &used, &c, &number.shift);
    else if (step == STEP_NEXT)
        scan_unget(in, c);
    if (step == STEP_END)
        return SCAN_END;
    if (!number.valid)
        return SCAN_STOP;
    long double value = scan_decimal_value(&number);
    *result = negative ? -value : value;
    return SCAN_DONE;
}

// Rounds to the destination to nearest, as the C library does: a value just
// above the largest finite one rounds down to it, and only a value at or past
// the halfway point to the next power of two becomes infinite (never an
// undefined conversion). The largest value's mantissa is odd, so the halfway
// point itself rounds away, to infinity.
static void scan_store_float(va_list *args, int size, long double value)
{
    static const long double FLOAT_OVERFLOW = (long double)FLT_MAX + ldexpl(1.0L, 127 - 24);
    static const long double DOUBLE_OVERFLOW = (long double)DBL_MAX + ldexpl(1.0L, 1023 - 53);
    long double magnitude = fabsl(value);
    if (size >= SIZE_LONG_LONG) {
        *va_arg(*args, long double *) = value;
    } else if (size == SIZE_LONG) {
        double *dest = va_arg(*args, double *);
        if (magnitude >= DOUBLE_OVERFLOW)
            *dest = value < 0 ? -HUGE_VAL : HUGE_VAL;
        else
            *dest = magnitude > DBL_MAX ? (value < 0 ? -DBL_MAX : DBL_MAX) : (double)value;
    } else {
        float *dest = va_arg(*args, float *);
        if (magnitude >= FLOAT_OVERFLOW)
            *dest = value < 0 ? -HUGE_VALF : HUGE_VALF;
        else
            *dest = magnitude > FLT_MAX ? (value < 0 ? -FLT_MAX : FLT_MAX) : (float)value;
    }
}

// Copies the character at hand and those after it into dest (when given, then
// terminated) while keep(c, set) holds, up to width characters.
static ScanResult scan_run(ScanInput *in, int width, int c, int (*keep)(int c, const unsigned char *set),
                           const unsigned char *set, char *dest)
{
    int n = 0;
    ScanStep step;
    do {
        if (dest)
            dest[n] = (char)c;
        step = scan_step(in, width, &n, &c);
    } while (step == STEP_NEXT && keep(c, set));
    if (step == STEP_NEXT)
        scan_unget(in, c);
    if (dest)
        dest[n] = 0;
    return step == STEP_END ? SCAN_END : SCAN_DONE;
}

static int scan_not_space(int c, const unsigned char *)
{
    return !scan_space(c);
}

static int scan_in_set(int c, const unsigned char *member)
{
    return member[c];
}

// 's': a word of non-white-space characters, terminated.
static ScanResult scan_word(ScanInput *in, const ScanConversion *conv, char *dest)
{
    int width = conv->width > 0 ? conv->width : INT_MAX;
    int c = scan_skip_space(in);
    if (c < 0)
        return SCAN_END;
    return scan_run(in, width, c, scan_not_space, nullptr, dest);
}

// 'c': width characters (default 1) after white space, not terminated.
static ScanResult scan_chars(ScanInput *in, const ScanConversion *conv, char *dest)
{
    int width = conv->width > 0 ? conv->width : 1;
    int c = scan_skip_space(in);
    for (int n = 0; n < width; n++) {
        if (n > 0)
            c = scan_getc(in);
        if (c < 0)
            return SCAN_END;
        if (dest)
            dest[n] = (char)c;
    }
    return SCAN_DONE;
}

// Parses the set after '[' into member; returns the format past its ']', or
// null when the set is not closed.
static const char *scan_parse_set(const char *format, unsigned char member[256])
{
    const unsigned char *f = (const unsigned char *)format;
    int negate = 0;
    memset(member, 0, 256);
    if (*f == '^') {
        negate = 1;
        f++;
    }
    if (*f == ']')
        member[*f++] = 1;
    while (*f && *f != ']') {
        if (f[1] == '-' && f[2] && f[2] != ']') {
            int low = f[0] < f[2] ? f[0] : f[2];
            int high = f[0] < f[2] ? f[2] : f[0];
            for (int c = low; c <= high; c++)
                member[c] = 1;
            f += 3;
        } else {
            member[*f++] = 1;
        }
    }
    if (*f != ']')
        return nullptr;
    if (negate)
        for (int c = 0; c < 256; c++)
            member[c] = !member[c];
    return (const char *)f + 1;
}

// '[': a run of set members, not skipping white space first, terminated.
static ScanResult scan_set(ScanInput *in, const ScanConversion *conv, const unsigned char member[256],
                           char *dest)
{
    int width = conv->width > 0 ? conv->width : INT_MAX;
    int c = scan_getc(in);
    if (c < 0)
        return SCAN_END;
    if (!member[c]) {
        scan_unget(in, c);
        return SCAN_STOP;
    }
    return scan_run(in, width, c, scan_in_set, member, dest);
}

// Parses "%[*][width][modifiers]letter" after the '%'; returns the format
// past the letter, or null when the format ends first.
static const char *scan_parse_conversion(const char *f, ScanConversion *conv)
{
    memset(conv, 0, sizeof(*conv));
    if (*f == '*') {
        conv->suppress = 1;
        f++;
    }
    while (*f >= '0' && *f <= '9') {
        if (conv->width < 100000000)
            conv->width = conv->width * 10 + (*f - '0');
        f++;
    }
    for (;; f++) {
        if (*f == '*')
            conv->suppress = 1;
        else if (*f == 'h')
            conv->size = conv->size == SIZE_SHORT ? SIZE_CHAR : SIZE_SHORT;
        else if (*f == 'l')
            conv->size = conv->size == SIZE_LONG ? SIZE_LONG_LONG : SIZE_LONG;
        else if (*f == 'L' || *f == 'q')
            conv->size = SIZE_LONG_LONG;
        else
            break;
    }
    if (!*f)
        return nullptr;
    conv->letter = *f;
    return f + 1;
}

// Refuses an unbounded string conversion, logging the first such format.
static int scan_refuse(const ScanConversion *conv, const char *format)
{
    if (conv->suppress || conv->width > 0)
        return 0;
    if (!refusal_logged)
        vekl_log("vfs_scanf: '%%%c' without a field width in \"%.200s\"\n", conv->letter, format);
    refusal_logged = 1;
    return 1;
}

static int scan_base(char letter)
{
    switch (letter) {
    case 'd': return 10;
    case 'i': return 0;
    case 'o': return 8;
    case 'x': case 'X': return 16;
    default: return -1;
    }
}

// One conversion; counts it in *count when assigned. The format pointer moves
// past a scan set.
static ScanResult scan_convert(ScanInput *in, const ScanConversion *conv, const char **format,
                               const char *whole, va_list *args, int *count)
{
    ScanResult result;
    int base = scan_base(conv->letter);
    if (base >= 0) {
        int32_t value;
        result = scan_integer(in, conv, base, &value);
        if (result == SCAN_DONE && !conv->suppress) {
            scan_store_integer(args, conv->size, value);
            ++*count;
        }
        return result;
    }
    switch (conv->letter) {
    case 'f': {
        long double value;
        result = scan_float(in, conv, &value);
        if (result == SCAN_DONE && !conv->suppress) {
            scan_store_float(args, conv->size, value);
            ++*count;
        }
        return result;
    }
    case 's':
    case 'c': {
        if (conv->letter == 's' && scan_refuse(conv, whole))
            return SCAN_STOP;
        char *dest = conv->suppress ? nullptr : va_arg(*args, char *);
        result = conv->letter == 's' ? scan_word(in, conv, dest) : scan_chars(in, conv, dest);
        if (result == SCAN_DONE && dest)
            ++*count;
        return result;
    }
    case '[': {
        unsigned char member[256];
        const char *after = scan_parse_set(*format, member);
        if (!after || scan_refuse(conv, whole))
            return SCAN_STOP;
        *format = after;
        char *dest = conv->suppress ? nullptr : va_arg(*args, char *);
        result = scan_set(in, conv, member, dest);
        if (result != SCAN_DONE)
            return result;
        if (!dest)
            return SCAN_STOP;   // a suppressed scan set ends reading
        ++*count;
        return SCAN_DONE;
    }
    case 'n':
        if (!conv->suppress)
            scan_store_integer(args, conv->size, in->consumed);
        return SCAN_DONE;
    default:
        return SCAN_STOP;
    }
}

// A literal character of the format against the next input character.
static ScanResult scan_literal(ScanInput *in, int literal, int first)
{
    int c = scan_getc(in);
    if (c < 0)
        return first ? SCAN_END : SCAN_STOP;
    if (c != literal) {
        scan_unget(in, c);
        return SCAN_STOP;
    }
    return SCAN_DONE;
}

int vfs_vscanf(Stream *stream, const char *format, va_list args)
{
    ScanInput in = {stream, 0};
    va_list ap;
    va_copy(ap, args);
    int count = 0;
    ScanResult result = SCAN_DONE;
    const char *f = format;
    while (result == SCAN_DONE && *f) {
        unsigned char ch = (unsigned char)*f;
        if (scan_space(ch)) {
            scan_unget(&in, scan_skip_space(&in));
            f++;
        } else if (ch == '%' && f[1] == '%') {
            result = scan_literal(&in, '%', f == format);
            f += 2;
        } else if (ch == '%') {
            ScanConversion conv;
            f = scan_parse_conversion(f + 1, &conv);
            if (!f)
                break;
            result = scan_convert(&in, &conv, &f, format, &ap, &count);
        } else {
            result = scan_literal(&in, ch, f == format);
            f++;
        }
    }
    va_end(ap);
    return result == SCAN_END ? -1 : count;
}

int vfs_scanf(Stream *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = vfs_vscanf(stream, format, args);
    va_end(args);
    return result;
}
