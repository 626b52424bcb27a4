// Finding the pitch of a tone in what was played.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace mixertest {

// The frequency, among those from lowHz to highHz in steps of stepHz, that
// carries the most power in samples[from, from + count): Goertzel's filter
// run once per frequency.
inline float dominantFrequency(const std::vector<float> &samples, size_t from, size_t count, int rate,
                               float lowHz = 100.0f, float highHz = 2000.0f, float stepHz = 2.0f) {
    float best = 0.0f;
    double bestPower = -1.0;
    for (float hz = lowHz; hz <= highHz; hz += stepHz) {
        const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
        double s1 = 0.0;
        double s2 = 0.0;
        for (size_t i = from; i < from + count && i < samples.size(); ++i) {
            const double s = samples[i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

}  // namespace mixertest
