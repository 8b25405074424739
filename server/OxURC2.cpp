#include "OxURC2.h"

#include <array>
#include <cstring>
#include <openssl/crypto.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The permutation the key expansion runs its bytes through.
constexpr quint8 PiTable[256] = { 0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0,
    0xd8, 0x9d, 0xc6, 0x7e, 0x37, 0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2, 0x17,
    0x9a, 0x59, 0xf5, 0x87, 0xb3, 0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32, 0xbd, 0x8f, 0x40, 0xeb,
    0x86, 0xb7, 0x7b, 0x0b, 0xf0, 0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82, 0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2,
    0x1c, 0x73, 0x56, 0xc0, 0x14, 0xa7, 0x8c, 0xf1, 0xdc, 0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d,
    0xd4, 0x30, 0xa3, 0x3c, 0xb6, 0x26, 0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc,
    0x94, 0x43, 0x03, 0xf8, 0x11, 0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7,
    0x08, 0xe8, 0xea, 0xde, 0x80, 0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a, 0x96, 0x1a, 0xd2,
    0x71, 0x5a, 0x15, 0x49, 0x74, 0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec, 0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51,
    0xcb, 0xcc, 0x24, 0x91, 0xaf, 0x50, 0xa1, 0xf4, 0x70, 0x39, 0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc,
    0x02, 0x36, 0x5b, 0x25, 0x55, 0x97, 0x31, 0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10,
    0x67, 0x6c, 0xba, 0xc9, 0xd3, 0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89,
    0xa9, 0x0d, 0x38, 0x34, 0x1b, 0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e, 0xc5, 0xf3,
    0xdb, 0x47, 0xe5, 0xa5, 0x9c, 0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad };

// The table twice over, read at the sum of two bytes.
constexpr auto PiTwice = [] {
    std::array<quint8, 512> table {};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = PiTable[i % 256];
    return table;
}();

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
// Unrolled, the rounds read their key words at fixed places rather than
// through a pointer stepped and tested each round.
template <class Mix, class Mash> inline void Rounds(const Mix& mixRound, const Mash& mashRound)
{
#pragma GCC unroll 6
    for (int i = 0; i < 5; ++i)
        mixRound();
    mashRound();
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i)
        mixRound();
    mashRound();
#pragma GCC unroll 6
    for (int i = 0; i < 5; ++i)
        mixRound();
}

// The bits of b where a has ones, of c elsewhere: (a & b) + (~a & c), the
// two having no bit in common. Written as c ^ (a & (b ^ c)), only two steps
// wait for a, the word just computed.
inline quint16 Choose(quint16 a, quint16 b, quint16 c)
{
    return quint16(c ^ (a & (b ^ c)));
}

// The four words of a block: r[i] += K[j] + (r[i-1] & r[i-2]) + (~r[i-1] & r[i-3]), then
// rotated. CBC encryption waits on each block's last word, so a packet's
// time is this chain's: r[i] + K[j] and r[i-2] ^ r[i-3] are summed before
// r[i-1] is known.
inline void EncryptWords(const quint16* k, quint16& r0, quint16& r1, quint16& r2, quint16& r3)
{
    const quint16* key = k;
    const auto mixRound = [&] {
        r0 = Rol(quint16(quint16(r0 + key[0]) + Choose(r3, r2, r1)), 1);
        r1 = Rol(quint16(quint16(r1 + key[1]) + Choose(r0, r3, r2)), 2);
        r2 = Rol(quint16(quint16(r2 + key[2]) + Choose(r1, r0, r3)), 3);
        r3 = Rol(quint16(quint16(r3 + key[3]) + Choose(r2, r1, r0)), 5);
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
        r3 = quint16(Ror(r3, 5) - key[3] - Choose(r2, r1, r0));
        r2 = quint16(Ror(r2, 3) - key[2] - Choose(r1, r0, r3));
        r1 = quint16(Ror(r1, 2) - key[1] - Choose(r0, r3, r2));
        r0 = quint16(Ror(r0, 1) - key[0] - Choose(r3, r2, r1));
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
    Q_ASSERT(keyBytes >= 1 && keyBytes <= 128);
    // Every step waits on the one before (a table read each), so the loops
    // are kept to the read and one operation: sums of two bytes are read
    // from a table twice as long instead of masked.
    const unsigned t = unsigned(keyBytes);
    quint8 l[128];
    std::memcpy(l, key, t);
    // Expanded to 128 bytes, then cut to t * 8 effective bits.
    unsigned d = l[t - 1];
#pragma GCC unroll 8
    for (unsigned i = t; i < 128; ++i)
        l[i] = quint8(d = PiTwice[d + l[i - t]]);
    d = l[128 - t] = PiTable[l[128 - t]];
#pragma GCC unroll 8
    for (unsigned i = 128 - t; i-- > 0;)
        l[i] = quint8(d = PiTable[l[i + t] ^ d]);
    // The key words are the bytes read little-endian.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    std::memcpy(FKey, l, sizeof FKey);
#else
    for (int i = 0; i < 64; ++i)
        FKey[i] = quint16(l[2 * i] | (l[2 * i + 1] << 8));
#endif
    OPENSSL_cleanse(l, sizeof l);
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
    // A rest of blocks too short for a whole group is decrypted as one all
    // the same, padded with blocks thrown away after, where that is faster
    // than block after block alone (a group of eight costs about four
    // blocks alone, two groups about seven, four groups about eight).
    const size_t rest = blocks - done;
    if (rest >= 8 && rest < 12) {
        DecryptCbcGroups<1>(FKey, data + done * BlockBytes, previous);
        done += 8;
    } else if (rest >= 5) {
        const size_t groups = rest <= 8 ? 1 : rest <= 16 ? 2 : 4;
        alignas(16) quint8 padded[32 * BlockBytes];
        quint8* tail = data + done * BlockBytes;
        std::memcpy(padded, tail, rest * BlockBytes);
        std::memset(padded + rest * BlockBytes, 0, (groups * 8 - rest) * BlockBytes);
        if (groups == 1)
            DecryptCbcGroups<1>(FKey, padded, previous);
        else if (groups == 2)
            DecryptCbcGroups<2>(FKey, padded, previous);
        else
            DecryptCbcGroups<4>(FKey, padded, previous);
        std::memcpy(tail, padded, rest * BlockBytes);
        OPENSSL_cleanse(padded, groups * 8 * BlockBytes);
        return;
    }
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
