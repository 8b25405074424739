#include "OxURC2.h"

#include <cstring>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/rc2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline quint16 Rol(quint16 value, int shift)
{
    return quint16((value << shift) | (value >> (16 - shift)));
}

inline quint16 Ror(quint16 value, int shift)
{
    return quint16((value >> shift) | (value << (16 - shift)));
}

inline quint16 Word(const quint8* bytes)
{
    return quint16(bytes[0] | (bytes[1] << 8));
}

inline void PutWord(quint8* bytes, quint16 value)
{
    bytes[0] = quint8(value);
    bytes[1] = quint8(value >> 8);
}

// Sixteen mixing rounds with a mashing round after the fifth and the
// eleventh, forwards or (each round undone) backwards alike.
template <class Mix, class Mash> inline void Rounds(const Mix& mixRound, const Mash& mashRound)
{
    for (int i = 0; i < 5; ++i)
        mixRound();
    mashRound();
    for (int i = 0; i < 6; ++i)
        mixRound();
    mashRound();
    for (int i = 0; i < 5; ++i)
        mixRound();
}

// The four words of a block: r[i] += K[j] + (r[i-1] & r[i-2]) + (~r[i-1] & r[i-3]), then
// rotated.
inline void EncryptWords(const quint16* k, quint16& r0, quint16& r1, quint16& r2, quint16& r3)
{
    const quint16* key = k;
    const auto mixRound = [&] {
        r0 = Rol(quint16(r0 + key[0] + (r3 & r2) + (~r3 & r1)), 1);
        r1 = Rol(quint16(r1 + key[1] + (r0 & r3) + (~r0 & r2)), 2);
        r2 = Rol(quint16(r2 + key[2] + (r1 & r0) + (~r1 & r3)), 3);
        r3 = Rol(quint16(r3 + key[3] + (r2 & r1) + (~r2 & r0)), 5);
        key += 4;
    };
    const auto mashRound = [&] {
        r0 = quint16(r0 + k[r3 & 63]);
        r1 = quint16(r1 + k[r0 & 63]);
        r2 = quint16(r2 + k[r1 & 63]);
        r3 = quint16(r3 + k[r2 & 63]);
    };
    Rounds(mixRound, mashRound);
}

inline void DecryptWords(const quint16* k, quint16& r0, quint16& r1, quint16& r2, quint16& r3)
{
    const quint16* key = k + 64;
    const auto mixRound = [&] {
        key -= 4;
        r3 = quint16(Ror(r3, 5) - key[3] - (r2 & r1) - (~r2 & r0));
        r2 = quint16(Ror(r2, 3) - key[2] - (r1 & r0) - (~r1 & r3));
        r1 = quint16(Ror(r1, 2) - key[1] - (r0 & r3) - (~r0 & r2));
        r0 = quint16(Ror(r0, 1) - key[0] - (r3 & r2) - (~r3 & r1));
    };
    const auto mashRound = [&] {
        r3 = quint16(r3 - k[r2 & 63]);
        r2 = quint16(r2 - k[r1 & 63]);
        r1 = quint16(r1 - k[r0 & 63]);
        r0 = quint16(r0 - k[r3 & 63]);
    };
    Rounds(mixRound, mashRound);
}

#if defined(__SSE2__)

template <int Shift> inline __m128i Ror8(__m128i value)
{
    return _mm_or_si128(_mm_srli_epi16(value, Shift), _mm_slli_epi16(value, 16 - Shift));
}

// value - K[index & 63] in each of the eight lanes.
inline __m128i MinusKeyAt(const quint16* k, __m128i value, __m128i index)
{
    alignas(16) quint16 lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), index);
    for (quint16& lane : lanes)
        lane = k[lane & 63];
    return _mm_sub_epi16(value, _mm_load_si128(reinterpret_cast<const __m128i*>(lanes)));
}

// Groups of eight blocks at once, each lane of r[g][i] word i of one block;
// the groups' steps interleave, as each group's steps wait on each other.
template <int Groups> void DecryptGroups(const quint16* k, __m128i (&r)[Groups][4])
{
    const quint16* key = k + 64;
    const auto term = [](__m128i a, __m128i b, __m128i c) {
        // (a & b) + (~a & c)
        return _mm_add_epi16(_mm_and_si128(a, b), _mm_andnot_si128(a, c));
    };
    const auto mixRound = [&] {
        key -= 4;
        const __m128i k0 = _mm_set1_epi16(short(key[0])), k1 = _mm_set1_epi16(short(key[1]));
        const __m128i k2 = _mm_set1_epi16(short(key[2])), k3 = _mm_set1_epi16(short(key[3]));
        for (auto& w : r)
            w[3] = _mm_sub_epi16(_mm_sub_epi16(Ror8<5>(w[3]), k3), term(w[2], w[1], w[0]));
        for (auto& w : r)
            w[2] = _mm_sub_epi16(_mm_sub_epi16(Ror8<3>(w[2]), k2), term(w[1], w[0], w[3]));
        for (auto& w : r)
            w[1] = _mm_sub_epi16(_mm_sub_epi16(Ror8<2>(w[1]), k1), term(w[0], w[3], w[2]));
        for (auto& w : r)
            w[0] = _mm_sub_epi16(_mm_sub_epi16(Ror8<1>(w[0]), k0), term(w[3], w[2], w[1]));
    };
    const auto mashRound = [&] {
        for (auto& w : r) {
            w[3] = MinusKeyAt(k, w[3], w[2]);
            w[2] = MinusKeyAt(k, w[2], w[1]);
            w[1] = MinusKeyAt(k, w[1], w[0]);
            w[0] = MinusKeyAt(k, w[0], w[3]);
        }
    };
    Rounds(mixRound, mashRound);
}

// Groups * 8 blocks of CBC ciphertext decrypted in place; previous is the
// ciphertext block before them and becomes their last.
template <int Groups> void DecryptCbcGroups(const quint16* k, quint8* data, quint8* previous)
{
    constexpr size_t Bytes = Groups * 8 * TOxRC2::BlockBytes;
    alignas(16) quint8 chain[Bytes];
    std::memcpy(chain, previous, TOxRC2::BlockBytes);
    std::memcpy(chain + TOxRC2::BlockBytes, data, Bytes - TOxRC2::BlockBytes);
    std::memcpy(previous, data + Bytes - TOxRC2::BlockBytes, TOxRC2::BlockBytes);
    __m128i r[Groups][4];
    for (int g = 0; g < Groups; ++g) {
        const auto* group = reinterpret_cast<const __m128i*>(data + g * 64);
        const __m128i v0 = _mm_loadu_si128(group), v1 = _mm_loadu_si128(group + 1);
        const __m128i v2 = _mm_loadu_si128(group + 2), v3 = _mm_loadu_si128(group + 3);
        // Word i of blocks 0..7 into lane 0..7 of r[g][i].
        const __m128i t0 = _mm_unpacklo_epi16(v0, v1), t1 = _mm_unpackhi_epi16(v0, v1);
        const __m128i t2 = _mm_unpacklo_epi16(v2, v3), t3 = _mm_unpackhi_epi16(v2, v3);
        const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
        const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
        r[g][0] = _mm_unpacklo_epi64(u0, u2);
        r[g][1] = _mm_unpackhi_epi64(u0, u2);
        r[g][2] = _mm_unpacklo_epi64(u1, u3);
        r[g][3] = _mm_unpackhi_epi64(u1, u3);
    }
    DecryptGroups<Groups>(k, r);
    for (int g = 0; g < Groups; ++g) {
        const __m128i a0 = _mm_unpacklo_epi16(r[g][0], r[g][1]), a1 = _mm_unpackhi_epi16(r[g][0], r[g][1]);
        const __m128i a2 = _mm_unpacklo_epi16(r[g][2], r[g][3]), a3 = _mm_unpackhi_epi16(r[g][2], r[g][3]);
        auto* group = reinterpret_cast<__m128i*>(data + g * 64);
        const auto* links = reinterpret_cast<const __m128i*>(chain + g * 64);
        _mm_storeu_si128(group, _mm_xor_si128(_mm_unpacklo_epi32(a0, a2), _mm_load_si128(links)));
        _mm_storeu_si128(group + 1, _mm_xor_si128(_mm_unpackhi_epi32(a0, a2), _mm_load_si128(links + 1)));
        _mm_storeu_si128(group + 2, _mm_xor_si128(_mm_unpacklo_epi32(a1, a3), _mm_load_si128(links + 2)));
        _mm_storeu_si128(group + 3, _mm_xor_si128(_mm_unpackhi_epi32(a1, a3), _mm_load_si128(links + 3)));
    }
}

#endif

} // namespace

TOxRC2::TOxRC2(const unsigned char* key, int keyBytes)
{
    RC2_KEY schedule;
    RC2_set_key(&schedule, keyBytes, key, keyBytes * 8);
    for (int i = 0; i < 64; ++i)
        FKey[i] = quint16(schedule.data[i]);
    OPENSSL_cleanse(&schedule, sizeof schedule);
}

TOxRC2::~TOxRC2()
{
    OPENSSL_cleanse(FKey, sizeof FKey);
}

void TOxRC2::EncryptBlock(quint8* block) const
{
    quint16 r0 = Word(block), r1 = Word(block + 2), r2 = Word(block + 4), r3 = Word(block + 6);
    EncryptWords(FKey, r0, r1, r2, r3);
    PutWord(block, r0);
    PutWord(block + 2, r1);
    PutWord(block + 4, r2);
    PutWord(block + 6, r3);
}

void TOxRC2::DecryptBlock(quint8* block) const
{
    quint16 r0 = Word(block), r1 = Word(block + 2), r2 = Word(block + 4), r3 = Word(block + 6);
    DecryptWords(FKey, r0, r1, r2, r3);
    PutWord(block, r0);
    PutWord(block + 2, r1);
    PutWord(block + 4, r2);
    PutWord(block + 6, r3);
}

void TOxRC2::EncryptCbc(quint8* data, size_t count) const
{
    quint16 c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    for (quint8* block = data; block + BlockBytes <= data + count; block += BlockBytes) {
        c0 ^= Word(block);
        c1 ^= Word(block + 2);
        c2 ^= Word(block + 4);
        c3 ^= Word(block + 6);
        EncryptWords(FKey, c0, c1, c2, c3);
        PutWord(block, c0);
        PutWord(block + 2, c1);
        PutWord(block + 4, c2);
        PutWord(block + 6, c3);
    }
}

void TOxRC2::DecryptCbc(quint8* data, size_t count) const
{
    const size_t blocks = count / BlockBytes;
    // The ciphertext block before the next one (the zero vector first).
    quint8 previous[BlockBytes] = {};
    size_t done = 0;
#if defined(__SSE2__)
    for (; done + 32 <= blocks; done += 32)
        DecryptCbcGroups<4>(FKey, data + done * BlockBytes, previous);
    for (; done + 16 <= blocks; done += 16)
        DecryptCbcGroups<2>(FKey, data + done * BlockBytes, previous);
    for (; done + 8 <= blocks; done += 8)
        DecryptCbcGroups<1>(FKey, data + done * BlockBytes, previous);
#endif
    for (; done < blocks; ++done) {
        quint8* block = data + done * BlockBytes;
        quint8 cipher[BlockBytes];
        std::memcpy(cipher, block, BlockBytes);
        DecryptBlock(block);
        for (size_t i = 0; i < BlockBytes; ++i)
            block[i] ^= previous[i];
        std::memcpy(previous, cipher, BlockBytes);
    }
}
