/*
 * Combines ARGB pixels in two modes. Blend mixes all four bytes, alpha included, by the foreground
 * alpha; merge composes a result alpha and weights the colour by foreground alpha over result
 * alpha. The register functions do one pixel, while BlendRun and CombineLine do runs: under SSE2
 * they take the merge path four pixels at a time and finish the tail with the scalar functions.
 * PremultiplyLine splits its work the same way. The Reference functions compute the same results
 * in double precision with round-to-nearest.
 */
#include "graphics/Blend.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantorel {

namespace {

// round(x / 255) for 0 <= x <= 255 * 255.
constexpr int Div255(int x) {
    // Adding 128 rounds, and folding x >> 8 back in approximates division by 255: x = 128 gives
    // 256, then 257 >> 8 = 1, matching round(0.502).
    x += 128;
    return (x + (x >> 8)) >> 8;
}

constexpr float kInv255 = 1.0f / 255.0f;

inline int Channel(TColor32 c, int shift) {
    return int((c >> shift) & 0xFF);
}

#if defined(__SSE2__)

// Each channel of four pixels, one float lane per pixel.
struct TMergeSource {
    __m128 a, r, g, b;
};

inline __m128 ChannelF(__m128i p, int shift) {
    return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, shift), _mm_set1_epi32(0xFF)));
}

inline TMergeSource Unpack(__m128i p) {
    // Alpha needs no mask, because the logical shift by 24 leaves only that byte.
    return {_mm_cvtepi32_ps(_mm_srli_epi32(p, 24)), ChannelF(p, 16), ChannelF(p, 8),
            ChannelF(p, 0)};
}

// Merges four foreground pixels (alpha already final) over four background pixels. Lanes with
// foreground alpha 0 keep the background exactly; alpha 255 and background alpha 0 come out
// as the foreground because the weight is then exactly 1.
inline __m128i Merge4(const TMergeSource& f, __m128i faZero, __m128i bp) {
    const __m128 c255 = _mm_set1_ps(255.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    TMergeSource b = Unpack(bp);
    // The result alpha is 255 - (255 - fa)(255 - ba) / 255 and the colour weight is fa / ra; fa =
    // ba = 128 gives ra 191.75, stored as 192, and w 0.668. Since ra >= fa, the max with 1 only
    // matters where fa and ba are both 0.
    __m128 keep = _mm_mul_ps(_mm_sub_ps(c255, f.a), _mm_sub_ps(c255, b.a));
    __m128 ra = _mm_sub_ps(c255, _mm_mul_ps(keep, _mm_set1_ps(kInv255)));
    __m128 w = _mm_div_ps(f.a, _mm_max_ps(ra, _mm_set1_ps(1.0f)));
    auto mix = [&](__m128 fc, __m128 bc) {
        return _mm_cvttps_epi32(
            _mm_add_ps(_mm_add_ps(bc, _mm_mul_ps(_mm_sub_ps(fc, bc), w)), half));
    };
    __m128i out = _mm_slli_epi32(_mm_cvttps_epi32(_mm_add_ps(ra, half)), 24);
    out = _mm_or_si128(out, _mm_slli_epi32(mix(f.r, b.r), 16));
    out = _mm_or_si128(out, _mm_slli_epi32(mix(f.g, b.g), 8));
    out = _mm_or_si128(out, mix(f.b, b.b));
    // Lanes flagged in faZero take the background pixel unchanged.
    return _mm_or_si128(_mm_and_si128(faZero, bp), _mm_andnot_si128(faZero, out));
}

#endif

void BlendRunScalar(TColor32* dst, int count, TColor32 color, TCombineMode mode) {
    // Runs mostly cross a plain background: a pixel like the one before gets its result.
    TColor32 before = 0, after = 0;
    for (int i = 0; i < count; ++i) {
        // The i == 0 test forces the first computation, since before starts as 0 and could
        // otherwise match a zero pixel.
        if (i == 0 || dst[i] != before) {
            before = dst[i];
            after = mode == cmMerge ? MergeReg(color, before) : BlendReg(color, before);
        }
        dst[i] = after;
    }
}

} // namespace

TColor32 MergeReg(TColor32 f, TColor32 b) {
    int fa = int(f >> 24);
    if (fa == 0) return b;
    if (fa == 255) return f;
    int ba = int(b >> 24);
    if (ba == 0) return f;
    // Over an opaque background the result stays opaque, and each colour is a rounded integer mix:
    // 0x80FF0000 over 0xFF0000FF gives red Div255(255 * 128) = 128 and blue Div255(255 * 127) =
    // 127.
    if (ba == 255) {
        int r = Div255(Channel(b, 16) * (255 - fa) + Channel(f, 16) * fa);
        int g = Div255(Channel(b, 8) * (255 - fa) + Channel(f, 8) * fa);
        int bl = Div255(Channel(b, 0) * (255 - fa) + Channel(f, 0) * fa);
        return 0xFF000000u | (TColor32(r) << 16) | (TColor32(g) << 8) | TColor32(bl);
    }
    // The same single-precision steps as the four-pixel path, so runs and single pixels
    // agree; the weight comes from the unrounded result alpha.
    float ra = 255.0f - float((255 - fa) * (255 - ba)) * kInv255;
    // fa and ba are both 1..254 here, so ra is above 0.
    float w = float(fa) / ra;
    auto mix = [w](int fc, int bc) { return TColor32(float(bc) + float(fc - bc) * w + 0.5f); };
    return (TColor32(ra + 0.5f) << 24) | (mix(Channel(f, 16), Channel(b, 16)) << 16) |
           (mix(Channel(f, 8), Channel(b, 8)) << 8) | mix(Channel(f, 0), Channel(b, 0));
}

TColor32 BlendReg(TColor32 f, TColor32 b) {
    int fa = int(f >> 24);
    if (fa == 0) return b;
    if (fa == 255) return f;
    TColor32 result = 0;
    // The loop covers shift 24 too, so alpha is mixed like a colour: 0x80FF0000 over 0xFF0000FF
    // gives alpha Div255(255 * 127 + 128 * 128) = 191, for a result of 0xBF80007F.
    for (int shift = 0; shift < 32; shift += 8) {
        int c = Div255(Channel(b, shift) * (255 - fa) + Channel(f, shift) * fa);
        result |= TColor32(c) << shift;
    }
    return result;
}

TColor32 CombineReg(TColor32 f, TColor32 b, TCombineMode mode) {
    return mode == cmMerge ? MergeReg(f, b) : BlendReg(f, b);
}

void BlendRun(TColor32* dst, int count, TColor32 color, TCombineMode mode) {
    if (count <= 0) return;
    int fa = int(color >> 24);
    if (fa == 0) return;
    // At alpha 255, both modes give the foreground itself, so the run is simply filled.
    if (fa == 255) {
        std::fill_n(dst, count, color);
        return;
    }
    if (mode != cmMerge) {
        BlendRunScalar(dst, count, color, mode);
        return;
    }
#if defined(__SSE2__)
    TMergeSource f = Unpack(_mm_set1_epi32(int(color)));
    // The colour's alpha is 1..254 here, so no lane needs the background kept and the mask stays
    // zero.
    const __m128i faZero = _mm_setzero_si128();
    int i = 0;
    // Four pixels like the four before get their result, as over a plain background.
    __m128i before = _mm_setzero_si128(), after = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        __m128i bp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        // A mask of 0xFFFF means all 16 bytes are equal, so all four pixels repeat the previous
        // group.
        if (i == 0 || _mm_movemask_epi8(_mm_cmpeq_epi32(bp, before)) != 0xFFFF) {
            before = bp;
            after = Merge4(f, faZero, bp);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), after);
    }
    // The scalar function finishes the last 0..3 pixels, with its own cache.
    BlendRunScalar(dst + i, count - i, color, mode);
#else
    BlendRunScalar(dst, count, color, mode);
#endif
}

void CombineLine(const TColor32* src, TColor32* dst, int count, TCombineMode mode,
                 int masterAlpha) {
    // A master alpha of 0 or less draws nothing; a value above 255 counts as 255.
    if (count <= 0 || masterAlpha <= 0) return;
    if (masterAlpha > 255) masterAlpha = 255;
    int i = 0;
#if defined(__SSE2__)
    if (mode == cmMerge) {
        const __m128 master = _mm_set1_ps(float(masterAlpha));
        const __m128 c255 = _mm_set1_ps(255.0f);
        const __m128 bias = _mm_set1_ps(127.0f);
        const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
        for (; i + 4 <= count; i += 4) {
            __m128i fp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            // Layers are mostly transparent (text, graphs): four clear pixels leave the
            // background exactly as it is, and four opaque ones at full strength replace it.
            const __m128i fa = _mm_and_si128(fp, alphaMask);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(fa, _mm_setzero_si128())) == 0xFFFF) continue;
            if (masterAlpha == 255 && _mm_movemask_epi8(_mm_cmpeq_epi32(fa, alphaMask)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), fp);
                continue;
            }
            __m128i bp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
            TMergeSource f = Unpack(fp);
            // The scaled alpha is (fa * master + 127) / 255, truncated; fa 255 with master 128
            // gives 128.
            if (masterAlpha < 255) {
                // The division is exact where the quotient is whole, so truncation matches
                // the integer rounding of ScaleAlphaValue.
                __m128 scaled = _mm_div_ps(_mm_add_ps(_mm_mul_ps(f.a, master), bias), c255);
                f.a = _mm_cvtepi32_ps(_mm_cvttps_epi32(scaled));
            }
            // Scaling can bring a lane's alpha to 0, and such lanes keep the background.
            __m128i faZero = _mm_castps_si128(_mm_cmpeq_ps(f.a, _mm_setzero_ps()));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Merge4(f, faZero, bp));
        }
    }
#endif
    // This loop finishes the tail, or does the whole line in blend mode or without SSE2.
    for (; i < count; ++i) {
        TColor32 f = masterAlpha < 255 ? ScaleAlpha(src[i], masterAlpha) : src[i];
        dst[i] = CombineReg(f, dst[i], mode);
    }
}

void PremultiplyLine(TColor32* p, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i k257 = _mm_set1_epi16(257);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
    // ((v * a + 1) * 257) >> 16 is exactly floor(v * a / 255) for bytes v and a.
    auto scale = [&](__m128i px16) {
        // Unpacking gives two pixels of four 16-bit lanes each, with alpha in lane 3 of each half,
        // and shuffling with 0xFF spreads that alpha across its half. v * a is at most 65025, so v
        // * a + 1 fits in 16 bits; v = 100 and a = 200 give 20001 * 257 >> 16 = 78.
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, 0xFF), 0xFF);
        return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(px16, a), one), k257);
    };
    for (; i + 4 <= count; i += 4) {
        __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i lo = scale(_mm_unpacklo_epi8(px, zero));
        __m128i hi = scale(_mm_unpackhi_epi8(px, zero));
        __m128i out = _mm_packus_epi16(lo, hi);
        // The alpha lane was scaled as well, so the original alpha bytes are put back.
        out = _mm_or_si128(_mm_andnot_si128(alphaMask, out), _mm_and_si128(alphaMask, px));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), out);
    }
#endif
    for (; i < count; ++i) {
        TColor32 c = p[i];
        uint32_t a = c >> 24;
        auto ch = [a](uint32_t v) { return ((v * a + 1) * 257) >> 16; };
        p[i] = (c & 0xFF000000u) | (ch((c >> 16) & 0xFF) << 16) | (ch((c >> 8) & 0xFF) << 8) |
               ch(c & 0xFF);
    }
}

// ---- references ----

TColor32 MergeRegReference(TColor32 f, TColor32 b) {
    double fa = f >> 24, ba = b >> 24;
    if (fa == 0) return b;
    if (fa == 255 || ba == 0) return f;
    auto pack = [](double a, double r, double g, double bl) {
        auto q = [](double v) { return TColor32(std::lround(std::clamp(v, 0.0, 255.0))); };
        return (q(a) << 24) | (q(r) << 16) | (q(g) << 8) | q(bl);
    };
    auto ch = [](TColor32 c, int shift) { return double((c >> shift) & 0xFF); };
    if (ba == 255) {
        // Over an opaque background the mix uses fa / 255 directly, like the integer path of
        // MergeReg.
        auto mix = [&](int s) { return ch(b, s) + (ch(f, s) - ch(b, s)) * fa / 255.0; };
        return pack(255, mix(16), mix(8), mix(0));
    }
    double ra = 255.0 - (255.0 - fa) * (255.0 - ba) / 255.0;
    double w = fa / ra;
    auto mix = [&](int s) { return ch(f, s) * w + ch(b, s) * (1.0 - w); };
    return pack(ra, mix(16), mix(8), mix(0));
}

TColor32 BlendRegReference(TColor32 f, TColor32 b) {
    double fa = f >> 24;
    TColor32 result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        double fc = (f >> shift) & 0xFF, bc = (b >> shift) & 0xFF;
        result |= TColor32(std::lround(bc + (fc - bc) * fa / 255.0)) << shift;
    }
    return result;
}

void BlendRunReference(TColor32* dst, int count, TColor32 color, TCombineMode mode) {
    for (int i = 0; i < count; ++i)
        dst[i] =
            mode == cmMerge ? MergeRegReference(color, dst[i]) : BlendRegReference(color, dst[i]);
}

void CombineLineReference(const TColor32* src, TColor32* dst, int count, TCombineMode mode,
                          int masterAlpha) {
    masterAlpha = std::clamp(masterAlpha, 0, 255);
    for (int i = 0; i < count; ++i) {
        // A master alpha of 0 makes every foreground alpha 0, which leaves the background in both
        // modes.
        long fa = std::lround((src[i] >> 24) * masterAlpha / 255.0);
        TColor32 f = (src[i] & 0x00FFFFFF) | (TColor32(fa) << 24);
        dst[i] = mode == cmMerge ? MergeRegReference(f, dst[i]) : BlendRegReference(f, dst[i]);
    }
}

void PremultiplyLineReference(TColor32* p, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        TColor32 c = p[i];
        TColor32 a = c >> 24;
        // Integer division floors, which is the result the 257 multiply in PremultiplyLine
        // reproduces.
        auto ch = [a](TColor32 v) { return v * a / 255; };
        p[i] = (c & 0xFF000000u) | (ch((c >> 16) & 0xFF) << 16) | (ch((c >> 8) & 0xFF) << 8) |
               ch(c & 0xFF);
    }
}

} // namespace vantorel
