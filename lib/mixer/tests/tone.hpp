// Reading back what an audio device played, and finding the pitch of a tone
// in it.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

namespace mixertest {

// The first channel of raw output in the device's format, as floats.
inline std::vector<float> firstChannel(const std::string &raw, const SDL_AudioSpec &device) {
    const SDL_AudioSpec asFloat{SDL_AUDIO_F32, device.channels, device.freq};
    Uint8 *converted = nullptr;
    int length = 0;
    EXPECT_TRUE(SDL_ConvertAudioSamples(&device, reinterpret_cast<const Uint8 *>(raw.data()),
                                        static_cast<int>(raw.size()), &asFloat, &converted, &length))
        << SDL_GetError();
    std::vector<float> channel;
    const auto *samples = reinterpret_cast<const float *>(converted);
    for (size_t i = 0; i + device.channels <= length / sizeof(float); i += device.channels)
        channel.push_back(samples[i]);
    SDL_free(converted);
    return channel;
}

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
