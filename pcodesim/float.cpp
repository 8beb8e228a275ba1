// Floats as they lie in board memory: the host's IEEE single (format 1) or
// the board firmware's encoding (format 2), which rounds half up and has no
// infinities, NaNs or denormals.
#include <bit>
#include <cfloat>
#include <cmath>

#include "pcodesim/sim_internal.h"

void pcodesim_set_float_format(int32_t format)
{
    if (format != sim.float_format)
        sim_translations_flush();
    sim.float_format = format;
}

float sim_big_single(double x)
{
    // Half an ulp above FLT_MAX is where rounding reaches infinity.
    const double limit = (double)FLT_MAX + std::ldexp(1.0, 103);
    if (std::isfinite(x) && std::fabs(x) > FLT_MAX) {
        float big = std::fabs(x) < limit ? FLT_MAX : INFINITY;
        return x < 0 ? -big : big;
    }
    return (float)x;
}

uint32_t sim_board_float_bits(double x)
{
    if (x == 0 || std::isnan(x))
        return 0;
    uint32_t sign = x < 0 ? 0x80000000u : 0;
    if (std::isinf(x))
        return sign | 0x7FFFFFFFu;
    int exp2 = 0;
    std::frexp(std::fabs(x), &exp2);
    int e = exp2 - 1;
    double t = std::floor(std::ldexp(std::fabs(x), 23 - e) + 0.5);
    if (t >= 16777216.0) {
        e++;
        t = 8388608.0;
    }
    return sign | (uint32_t)((e + 127) & 0xFF) << 23 | ((uint32_t)t & 0x7FFFFF);
}

double sim_board_float_value(uint32_t bits)
{
    if ((bits & 0x7FFFFFFF) == 0)
        return 0;
    int e = (int)(bits >> 23 & 0xFF);
    double m = 8388608.0 + (bits & 0x7FFFFF);
    double v = std::ldexp(m, e - 150);
    return bits & 0x80000000u ? -v : v;
}
