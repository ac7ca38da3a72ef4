// The probe body, included by each build's source inside its namespace.

template <typename V>
bool ApplyTo(LaneFunction function, const float* in, const float* exponent, float* out) {
    V x, y;
    __builtin_memcpy(&x, in, sizeof x);
    __builtin_memcpy(&y, exponent, sizeof y);
    V r{};
    switch (function) {
        case LaneFunction::Sin: r = VectorSin(x); break;
        case LaneFunction::Cos: r = VectorCos(x); break;
        case LaneFunction::Exp: r = VectorExp(x); break;
        case LaneFunction::Log: r = VectorLog(x); break;
        case LaneFunction::Pow: r = VectorPow(x, y); break;
    }
    __builtin_memcpy(out, &r, sizeof r);
    return true;
}

bool Apply(LaneFunction function, int width, const float* in, const float* exponent, float* out) {
    switch (width) {
        case 4: return ApplyTo<lanemath::F4>(function, in, exponent, out);
#if defined(__AVX2__)
        case 8: return ApplyTo<lanemath::F8>(function, in, exponent, out);
#endif
#if defined(__AVX512F__)
        case 16: return ApplyTo<lanemath::F16>(function, in, exponent, out);
#endif
        default: return false;
    }
}
