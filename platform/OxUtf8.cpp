#include "OxUtf8.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Widens the bytes into to while they are ASCII; false at the first byte
// that is not (to is then partly written).
bool WidenAscii(const unsigned char* from, qsizetype size, char16_t* to)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        if (_mm_movemask_epi8(bytes) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, from + i, 8);
        if (word & 0x8080808080808080ULL)
            return false;
        for (int k = 0; k < 8; ++k)
            to[i + k] = char16_t(from[i + k]);
    }
    for (; i < size; ++i) {
        if (from[i] >= 0x80)
            return false;
        to[i] = char16_t(from[i]);
    }
    return true;
}

} // namespace

void OxUtf8IntoText(const char* bytes, qsizetype size, QString& text)
{
    if (bytes == nullptr) {
        text = QString();
        return;
    }
    const auto* from = reinterpret_cast<const unsigned char*>(bytes);
    if (text.isDetached() && text.capacity() >= size) {
        // resize keeps the block: the text is this one's alone and holds size.
        text.resize(size);
        if (WidenAscii(from, size, reinterpret_cast<char16_t*>(text.data())))
            return;
    } else if (size > 0) {
        QString made(size, Qt::Uninitialized);
        if (WidenAscii(from, size, reinterpret_cast<char16_t*>(made.data()))) {
            text = std::move(made);
            return;
        }
    }
    text = QString::fromUtf8(bytes, size);
}
