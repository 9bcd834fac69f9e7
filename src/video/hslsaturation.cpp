/*
 * Adds a delta to the HSL saturation of a run of pixels in place, by a vector route or a scalar
 * one. saturatePixels() picks the route: the AVX2 kernel takes pixels in eights and leaves the
 * last few to the scalar loop, which otherwise takes the whole run. The kernel reduces each pixel
 * to 8-bit saturation and lightness and whole degrees of hue, shifts the saturation, then rebuilds
 * the channels. It rounds to integers between these stages on purpose, because merging them would
 * change the results and part the two routes.
 */
#include "hslsaturation.h"

#include "adjustmenttables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARNOVEX_HAVE_AVX2_KERNEL 1
#endif

void saturatePixelsScalar(QRgb *pixels, int count, int delta)
{
    const AdjustmentTables::HslTables &hsl = AdjustmentTables::HslTables::instance();
    for (int i = 0; i < count; ++i)
        pixels[i] = hsl.saturate(pixels[i], delta);
}

#ifdef TARNOVEX_HAVE_AVX2_KERNEL
namespace {

// The attribute allows AVX2 code here without building the whole file for it, so these helpers may
// run only after haveAvx2() has returned true.
#define TARNOVEX_AVX2 __attribute__((target("avx2"))) inline

// qRound: x + copysign(0.5, x), truncated.
TARNOVEX_AVX2 __m256i round(__m256 x)
{
    // The sign bit of x is copied onto 0.5, so -2.6 becomes -3.1 and truncates to -3.
    return _mm256_cvttps_epi32(_mm256_add_ps(
        x, _mm256_or_ps(_mm256_set1_ps(0.5f), _mm256_and_ps(x, _mm256_set1_ps(-0.0f)))));
}

// (x + 128) / 257 for x up to 65535, as (x + 128) * 65281 >> 24.
TARNOVEX_AVX2 __m256i div257(__m256i x)
{
    // For 65535 the product is 4286546303, which fits 32 bits only as an unsigned number; the
    // logical shift therefore matters, and gives 255.
    return _mm256_srli_epi32(
        _mm256_mullo_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(128)), _mm256_set1_epi32(65281)),
        24);
}

// QColor's float of an 8-bit value: value * 257 / 65535.
TARNOVEX_AVX2 __m256 unit(__m256i c)
{
    return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(c, _mm256_set1_epi32(257))),
                         _mm256_set1_ps(65535.0f));
}

TARNOVEX_AVX2 __m256 select(__m256 mask, __m256 ifTrue, __m256 ifFalse)
{
    return _mm256_blendv_ps(ifFalse, ifTrue, mask);
}

TARNOVEX_AVX2 __m256i selecti(__m256i mask, __m256i ifTrue, __m256i ifFalse)
{
    // Blends byte by byte, which is right only for masks that fill a whole lane with ones or
    // zeros, as the comparisons do.
    return _mm256_blendv_epi8(ifFalse, ifTrue, mask);
}

// Eight pixels per step. Every float operation is the one QColor's toHsl, setHsl and toRgb
// perform, in their order and precision (no fused multiply-add), so the lanes round exactly
// as the scalar code does.
__attribute__((target("avx2"))) void saturateAvx2(QRgb *pixels, int count, int delta)
{
    const __m256i byteMask = _mm256_set1_epi32(0xff);
    const __m256 f65535 = _mm256_set1_ps(65535.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 three = _mm256_set1_ps(3.0f);
    const __m256 four = _mm256_set1_ps(4.0f);
    const __m256 six = _mm256_set1_ps(6.0f);
    const __m256 f60 = _mm256_set1_ps(60.0f);
    const __m256 f100 = _mm256_set1_ps(100.0f);
    const __m256 f360 = _mm256_set1_ps(360.0f);
    const __m256 f36000 = _mm256_set1_ps(36000.0f);
    const __m256 third = _mm256_set1_ps(1.0f / 3.0f);
    const __m256 twoThirds = _mm256_set1_ps(2.0f / 3.0f);
    const __m256i i0xffff = _mm256_set1_epi32(0xffff);
    const __m256i i255 = _mm256_set1_epi32(255);
    const __m256i i360 = _mm256_set1_epi32(360);
    const __m256i i100 = _mm256_set1_epi32(100);
    const __m256i div100Factor = _mm256_set1_epi32(5243); // x * 5243 >> 19 = x / 100 below 43699
    const __m256i izero = _mm256_setzero_si256();
    const __m256i deltaV = _mm256_set1_epi32(delta);
    const __m256i alpha = _mm256_set1_epi32(int(0xff000000u));

    int i = 0;
    for (; i + 8 <= count; i += 8) {
        // The unaligned load and store let the run start at any pixel.
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels + i));
        const __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 16), byteMask);
        const __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byteMask);
        const __m256i b = _mm256_and_si256(p, byteMask);
        const __m256i maxI = _mm256_max_epi32(r, _mm256_max_epi32(g, b));
        const __m256i minI = _mm256_min_epi32(r, _mm256_min_epi32(g, b));
        // Taken from the integers, before any division. In grey lanes the hue below is 0 / 0 and
        // means nothing; this mask replaces the result at the end.
        const __m256i achromatic = _mm256_cmpeq_epi32(maxI, minI);

        // toHsl
        const __m256 rf = unit(r), gf = unit(g), bf = unit(b);
        const __m256 maxF = _mm256_max_ps(rf, _mm256_max_ps(gf, bf));
        const __m256 minF = _mm256_min_ps(rf, _mm256_min_ps(gf, bf));
        const __m256 d = _mm256_sub_ps(maxF, minF);
        const __m256 d2 = _mm256_add_ps(maxF, minF);
        const __m256 lightness = _mm256_mul_ps(half, d2);
        const __m256i l8 = div257(round(_mm256_mul_ps(lightness, f65535)));
        const __m256 darkHalf = _mm256_cmp_ps(lightness, half, _CMP_LT_OQ);
        const __m256 den = select(darkHalf, d2, _mm256_sub_ps(two, d2));
        // Black and white lanes divide 0 by 0 here; the conversion then yields 0x80000000, which
        // the mask turns into 0.
        const __m256i s16 = _mm256_and_si256(round(_mm256_mul_ps(_mm256_div_ps(d, den), f65535)),
                                             i0xffff); // 16-bit storage
        const __m256i s8 = div257(s16);

        const __m256 rIsMax = _mm256_cmp_ps(rf, maxF, _CMP_EQ_OQ);
        const __m256 gIsMax = _mm256_cmp_ps(gf, maxF, _CMP_EQ_OQ);
        // The order settles ties for the maximum: red goes before green, and green before blue.
        const __m256 num = select(rIsMax, _mm256_sub_ps(gf, bf),
                                  select(gIsMax, _mm256_sub_ps(bf, rf), _mm256_sub_ps(rf, gf)));
        const __m256 q = _mm256_div_ps(num, d);
        __m256 h = select(rIsMax, q, _mm256_add_ps(select(gIsMax, two, four), q));
        h = _mm256_mul_ps(h, f60);
        // Hues just below red come out negative. For (255, 0, 128) the value is about -30.12,
        // which becomes 329.88, then 32988 hundredths, and is cut to 329 degrees.
        h = select(_mm256_cmp_ps(h, zero, _CMP_LT_OQ), _mm256_add_ps(h, f360), h);
        const __m256i h16 = round(_mm256_mul_ps(h, f100));
        __m256i h8 = _mm256_srli_epi32(_mm256_mullo_epi32(h16, div100Factor), 19);
        h8 = selecti(_mm256_cmpeq_epi32(h8, i360), izero, h8); // setHsl takes h % 360

        // The new saturation.
        const __m256i s
            = _mm256_max_epi32(_mm256_min_epi32(_mm256_add_epi32(s8, deltaV), i255), izero);

        // setHsl, toRgb
        const __m256 sf = unit(s);
        const __m256 lf = unit(l8);
        // t2 is the highest channel value and t1 the lowest. With lf = 0.25 and sf = 0.5, t2 is
        // 0.25 * 1.5 = 0.375 and t1 is 0.5 - 0.375 = 0.125.
        const __m256 t2
            = select(_mm256_cmp_ps(lf, half, _CMP_LT_OQ), _mm256_mul_ps(lf, _mm256_add_ps(one, sf)),
                     _mm256_sub_ps(_mm256_add_ps(lf, sf), _mm256_mul_ps(lf, sf)));
        const __m256 t1 = _mm256_sub_ps(_mm256_mul_ps(two, lf), t2);
        const __m256 span = _mm256_sub_ps(t2, t1);
        const __m256i high = div257(round(_mm256_mul_ps(t2, f65535)));
        const __m256i low = div257(round(_mm256_mul_ps(t1, f65535)));
        // The hue becomes a fraction of a full turn, going through hundredths of a degree: 120
        // gives 12000 / 36000.
        const __m256 hf = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(h8, i100)), f36000);

        __m256i channel[3];
        // Red is read a third of a turn ahead of the hue and blue a third behind.
        const __m256 starts[3] = {_mm256_add_ps(hf, third), hf, _mm256_sub_ps(hf, third)};
        for (int c = 0; c < 3; ++c) {
            __m256 t3 = starts[c];
            const __m256 below = _mm256_cmp_ps(t3, zero, _CMP_LT_OQ);
            const __m256 above = _mm256_cmp_ps(t3, one, _CMP_GT_OQ);
            // Brings the position back into one turn: at hue 300 red starts at about 1.167 and
            // wraps to 0.167, at hue 60 blue starts at about -0.167 and wraps to 0.833.
            t3 = select(below, _mm256_add_ps(t3, one), select(above, _mm256_sub_ps(t3, one), t3));
            const __m256 six3 = _mm256_mul_ps(t3, six);
            const __m256 rising = _mm256_cmp_ps(six3, one, _CMP_LT_OQ);
            const __m256 isHigh = _mm256_cmp_ps(_mm256_mul_ps(t3, two), one, _CMP_LT_OQ);
            const __m256 falling = _mm256_cmp_ps(_mm256_mul_ps(t3, three), two, _CMP_LT_OQ);
            // Rising and falling differ only in what is added to temp1 (each with its own
            // rounding), so one rounding chain serves both.
            const __m256 offset
                = select(rising, _mm256_mul_ps(span, six3),
                         _mm256_mul_ps(_mm256_mul_ps(span, _mm256_sub_ps(twoThirds, t3)), six));
            const __m256i slope = div257(round(_mm256_mul_ps(_mm256_add_ps(t1, offset), f65535)));
            // The masks overlap, so they are applied from the widest to the narrowest and the last
            // one wins. At t3 = 0.1 all three are set and the rising slope must stay; at 0.3 the
            // high value stays; at 0.6 only the falling slope applies; at 0.8 the low value is
            // left.
            __m256i v = selecti(_mm256_castps_si256(falling), slope, low);
            v = selecti(_mm256_castps_si256(isHigh), high, v);
            channel[c] = selecti(_mm256_castps_si256(rising), slope, v);
        }
        __m256i out = _mm256_or_si256(
            alpha,
            _mm256_or_si256(_mm256_slli_epi32(channel[0], 16),
                            _mm256_or_si256(_mm256_slli_epi32(channel[1], 8), channel[2])));
        // Grey at the lightness when there is no hue or no saturation left, black at lightness 0.
        const __m256i greyI
            = _mm256_or_si256(alpha,
                              _mm256_or_si256(_mm256_slli_epi32(l8, 16),
                                              _mm256_or_si256(_mm256_slli_epi32(l8, 8), l8)));
        out = selecti(_mm256_cmpeq_epi32(l8, izero), alpha, out);
        out = selecti(_mm256_or_si256(achromatic, _mm256_cmpeq_epi32(s, izero)), greyI, out);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels + i), out);
    }
    // Handles the zero to seven pixels left over, or the whole run when it is shorter than eight.
    saturatePixelsScalar(pixels + i, count - i, delta);
}

bool haveAvx2()
{
    // The processor is asked once; later calls read the stored answer.
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

} // namespace
#endif

void saturatePixels(QRgb *pixels, int count, int delta)
{
#ifdef TARNOVEX_HAVE_AVX2_KERNEL
    if (haveAvx2()) {
        saturateAvx2(pixels, count, delta);
        return;
    }
#endif
    saturatePixelsScalar(pixels, count, delta);
}
