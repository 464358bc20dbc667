// The colour split of a picture's rows into the page's three planes, one
// byte per pixel. It runs over every picture byte of a page, so it must keep
// up with memory: byte shuffles where the processor has them (SSSE3, twice
// as fast as unpacks when the page is in cache), byte unpacks that every
// x86-64 processor has (SSE2, as fast as a copy from memory), and a
// word-at-a-time split elsewhere.
#include "print/page.h"

#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#define VESK_X86 1
#endif

namespace vesk {
namespace {

// Eight pixels (24 bytes as three little-endian words) into eight bytes of
// each plane.
inline uint64_t pick(uint64_t a, uint64_t b, uint64_t c, const int (&from)[8]) {
  const uint64_t words[3] = {a, b, c};
  uint64_t out = 0;
  for (int i = 0; i < 8; ++i) {
    int at = from[i];
    out |= ((words[at >> 3] >> (8 * (at & 7))) & 0xFF) << (8 * i);
  }
  return out;
}

void split_words(const uint8_t* pixels, size_t count, uint8_t* first, uint8_t* second,
                 uint8_t* third, uint64_t mask) {
  static constexpr int kFirst[8] = {0, 3, 6, 9, 12, 15, 18, 21};
  static constexpr int kSecond[8] = {1, 4, 7, 10, 13, 16, 19, 22};
  static constexpr int kThird[8] = {2, 5, 8, 11, 14, 17, 20, 23};
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t w[3];
    std::memcpy(w, pixels + 3 * i, 24);
    uint64_t o[3] = {pick(w[0], w[1], w[2], kFirst) ^ mask, pick(w[0], w[1], w[2], kSecond) ^ mask,
                     pick(w[0], w[1], w[2], kThird) ^ mask};
    std::memcpy(first + i, &o[0], 8);
    std::memcpy(second + i, &o[1], 8);
    std::memcpy(third + i, &o[2], 8);
  }
  const uint8_t m = static_cast<uint8_t>(mask);
  for (; i < count; ++i) {
    first[i] = pixels[3 * i] ^ m;
    second[i] = pixels[3 * i + 1] ^ m;
    third[i] = pixels[3 * i + 2] ^ m;
  }
}

#ifdef VESK_X86
// Sixteen pixels into sixteen bytes of each plane with byte unpacks only:
// each round interleaves the low and high halves of the three vectors, and
// after four rounds every byte sits in its plane's vector.
void split_unpacks(const uint8_t* pixels, size_t count, uint8_t* first, uint8_t* second,
                   uint8_t* third, uint64_t mask) {
  const __m128i flip = _mm_set1_epi8(static_cast<char>(mask));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i* in = reinterpret_cast<const __m128i*>(pixels + 3 * i);
    __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2);
    for (int round = 0; round < 4; ++round) {
      __m128i na = _mm_unpacklo_epi8(a, _mm_unpackhi_epi64(b, b));
      __m128i nb = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a, a), c);
      __m128i nc = _mm_unpacklo_epi8(b, _mm_unpackhi_epi64(c, c));
      a = na, b = nb, c = nc;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + i), _mm_xor_si128(a, flip));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + i), _mm_xor_si128(b, flip));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(third + i), _mm_xor_si128(c, flip));
  }
  split_words(pixels + 3 * i, count - i, first + i, second + i, third + i, mask);
}

// Sixteen pixels (three vectors) into sixteen bytes of each plane.
__attribute__((target("ssse3"))) void split_shuffles(const uint8_t* pixels, size_t count,
                                                     uint8_t* first, uint8_t* second,
                                                     uint8_t* third, uint64_t mask) {
  const __m128i flip = _mm_set1_epi8(static_cast<char>(mask));
  // Byte picks from each of the three input vectors; -1 leaves a zero.
  const __m128i f0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i f1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i f2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
  const __m128i s0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i s1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
  const __m128i s2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
  const __m128i t0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i t1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
  const __m128i t2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i* in = reinterpret_cast<const __m128i*>(pixels + 3 * i);
    __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2);
    __m128i y = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, f0), _mm_shuffle_epi8(b, f1)),
                             _mm_shuffle_epi8(c, f2));
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, s0), _mm_shuffle_epi8(b, s1)),
                             _mm_shuffle_epi8(c, s2));
    __m128i k = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, t0), _mm_shuffle_epi8(b, t1)),
                             _mm_shuffle_epi8(c, t2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + i), _mm_xor_si128(y, flip));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + i), _mm_xor_si128(m, flip));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(third + i), _mm_xor_si128(k, flip));
  }
  split_words(pixels + 3 * i, count - i, first + i, second + i, third + i, mask);
}

bool has_shuffles() {
  static const bool ssse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return ssse3;
}
#endif

} // namespace

void split_planes(const uint8_t* pixels, size_t count, uint8_t* first, uint8_t* second,
                  uint8_t* third, uint8_t byte_mask) {
  const uint64_t mask = uint64_t{0x0101010101010101} * byte_mask;
#ifdef VESK_X86
  if (has_shuffles()) return split_shuffles(pixels, count, first, second, third, mask);
  split_unpacks(pixels, count, first, second, third, mask);
#else
  split_words(pixels, count, first, second, third, mask);
#endif
}

bool split_planes_by(SplitWay way, const uint8_t* pixels, size_t count, uint8_t* first,
                     uint8_t* second, uint8_t* third, uint8_t byte_mask) {
  const uint64_t mask = uint64_t{0x0101010101010101} * byte_mask;
  switch (way) {
  case SplitWay::words:
    split_words(pixels, count, first, second, third, mask);
    return true;
#ifdef VESK_X86
  case SplitWay::unpacks:
    split_unpacks(pixels, count, first, second, third, mask);
    return true;
  case SplitWay::shuffles:
    if (!has_shuffles()) return false;
    split_shuffles(pixels, count, first, second, third, mask);
    return true;
#else
  case SplitWay::unpacks:
  case SplitWay::shuffles:
    break;
#endif
  }
  return false;
}

} // namespace vesk
