// Vectorised double-precision sine, cosine and atan2 for the warp fields.
//
// Written with the compiler's generic vector types, so the same code becomes
// SSE2 registers in a baseline function and AVX2 registers in a function
// built for AVX2. Every routine is forced inline, so it always takes the
// instruction set of the function it is inlined into; nothing here is ever
// called out of line. No fused multiply-add is used anywhere (the fields'
// own formulas must round every product and sum exactly as the plain code).
//
// Accuracy: within about one unit in the last place of the correctly rounded
// result for the arguments the fields give (a few radians; the reduction is
// good to well beyond a thousand radians).
#pragma once
#include <cstdint>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // 32-byte vectors only ever live inside inlined code

namespace demo::trig {

typedef double Vec4 __attribute__((vector_size(32)));    // four doubles
typedef int64_t Vec4i __attribute__((vector_size(32)));  // four 64-bit lanes / lane masks
typedef double Vec8 __attribute__((vector_size(64)));    // eight doubles: two independent halves
typedef int64_t Vec8i __attribute__((vector_size(64)));
typedef double Vec16 __attribute__((vector_size(128)));  // sixteen: four independent AVX2 chains

// The integer (mask) vector of the same lanes as V.
template <class V>
using IntOf = decltype(V{} < V{});

#define DEMO_TRIG_INLINE inline __attribute__((always_inline))

template <class V>
DEMO_TRIG_INLINE V splat(double v) {
    return V{} + v;
}
template <class V>
DEMO_TRIG_INLINE V load(const double* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// a where mask is all ones, b where it is zero (bitwise, so it stays one
// vector operation on every instruction set).
template <class V>
DEMO_TRIG_INLINE V select(IntOf<V> mask, V a, V b) {
    return (V)(((IntOf<V>)a & mask) | ((IntOf<V>)b & ~mask));
}

// Adding 1.5 * 2^52 to a double of magnitude below 2^51 rounds it to an
// integer (in the current rounding mode, ties to even at start-up) held as a
// two's-complement number in the low bits of the sum.
inline constexpr double RoundMagic = 6755399441055744.0;
template <class V>
DEMO_TRIG_INLINE IntOf<V> roundToInt(V v) {
    return (IntOf<V>)(v + RoundMagic);
}

// pi/2 in three parts: the first two have trailing zero bits so that k times
// them is exact for any quadrant count k below 2^20.
inline constexpr double TwoOverPi = 6.36619772367581382433e-01;
inline constexpr double HalfPiHi = 1.57079625129699707031e+00;
inline constexpr double HalfPiMid = 7.54978941586159635336e-08;
inline constexpr double HalfPiLo = 5.39030285815811905290e-15;

// sin(r) = r + r z S(z), cos(r) = 1 - z/2 + z^2 C(z), z = r^2, |r| <= pi/4
// (minimax, highest power first).
inline constexpr double SinCoef[6] = {1.58962301576546568060e-10, -2.50507477628578072866e-8,
                                      2.75573136213857245213e-6,  -1.98412698295895385996e-4,
                                      8.33333333332211858878e-3,  -1.66666666666666307295e-1};
inline constexpr double CosCoef[6] = {-1.13585365213876817300e-11, 2.08757008419747316778e-9,
                                      -2.75573141792967388112e-7,  2.48015872888517045348e-5,
                                      -1.38888888888730564116e-3,  4.16666666666665929218e-2};

// sin(x + shift * pi/2) lane by lane: shift 0 gives sin, 1 gives cos.
template <class V>
DEMO_TRIG_INLINE V sinShifted(V x, int64_t shift) {
    using Vi = IntOf<V>;
    const V t = x * TwoOverPi + RoundMagic;
    const V k = t - RoundMagic;  // nearest quadrant count; +0 for x = -0, so r keeps x's sign
    const Vi quadrant = (Vi)t + shift;
    const V r = ((x - k * HalfPiHi) - k * HalfPiMid) - k * HalfPiLo;
    const V z = r * r;
    V sp = splat<V>(SinCoef[0]);
    V cp = splat<V>(CosCoef[0]);
    for (int n = 1; n < 6; ++n) {
        sp = sp * z + SinCoef[n];
        cp = cp * z + CosCoef[n];
    }
    const V sinR = r + r * z * sp;
    const V cosR = (1.0 - 0.5 * z) + z * z * cp;
    const V value = select<V>(-(quadrant & 1), cosR, sinR);
    return (V)((Vi)value ^ ((quadrant & 2) << 62));  // quadrants 2 and 3 negate
}

template <class V>
DEMO_TRIG_INLINE V sin(V x) {
    return sinShifted(x, 0);
}
template <class V>
DEMO_TRIG_INLINE V cos(V x) {
    return sinShifted(x, 1);
}

// atan(q) = q + q z P(z)/Q(z), z = q^2, after reducing |q| to at most 0.66
// through pi/4 + atan((q-1)/(q+1)) or pi/2 - atan(1/q).
inline constexpr double AtanP[5] = {-8.750608600031904122785e-01, -1.615753718733365076637e+01,
                                    -7.500855792314704667340e+01, -1.228866684490136173410e+02,
                                    -6.485021904942025371773e+01};
inline constexpr double AtanQ[5] = {2.485846490142306297962e+01, 1.650270098316988542046e+02,
                                    4.328810604912902668951e+02, 4.853903996359136964868e+02,
                                    1.945506571482613964425e+02};  // after a leading 1
inline constexpr double TanThreePiOver8 = 2.41421356237309504880;
inline constexpr double PiHi = 3.14159265358979311600e+00;        // pi as a double
inline constexpr double PiLo = 1.22464679914735317723e-16;        // pi - PiHi
inline constexpr double HalfPi = 1.57079632679489655800e+00;      // pi/2 as a double
inline constexpr double HalfPiRest = 6.12323399573676588613e-17;  // pi/2 - HalfPi

// atan2(a, b) for lanes where neither a nor b is zero (the caller handles
// zeros, whose results depend on signs of zero).
template <class V>
DEMO_TRIG_INLINE V atan2NonZero(V a, V b) {
    using Vi = IntOf<V>;
    const V q = a / b;
    const Vi signBit = (Vi)q & INT64_MIN;
    const V m = (V)((Vi)q ^ signBit);  // |q|
    const Vi big = m > TanThreePiOver8;
    const Vi mid = (m > 0.66) & ~big;
    const V w = select<V>(big, -1.0 / m, select<V>(mid, (m - 1.0) / (m + 1.0), m));
    const V base = (V)(((Vi)splat<V>(HalfPi) & big) | ((Vi)splat<V>(0.5 * HalfPi) & mid));
    const V rest = (V)(((Vi)splat<V>(HalfPiRest) & big) | ((Vi)splat<V>(0.5 * HalfPiRest) & mid));
    const V z = w * w;
    V p = splat<V>(AtanP[0]);
    V d = z + AtanQ[0];
    for (int n = 1; n < 5; ++n) {
        p = p * z + AtanP[n];
        d = d * z + AtanQ[n];
    }
    const V atanM = base + ((w + w * (z * p / d)) + rest);
    const V atanQ = (V)((Vi)atanM ^ signBit);
    // b < 0: the angle lies in the left half-plane, pi away (sign of a).
    const Vi left = b < 0.0;
    const Vi signOfA = (Vi)a & INT64_MIN;
    const V turnHi = (V)(((Vi)splat<V>(PiHi) & left) | signOfA);  // +-pi or +-0
    const V turnLo = (V)(((Vi)splat<V>(PiLo) & left) | signOfA);
    return turnHi + (atanQ + turnLo);
}

#undef DEMO_TRIG_INLINE

}  // namespace demo::trig

#pragma GCC diagnostic pop
