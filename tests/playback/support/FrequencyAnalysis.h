// Measurements on rendered sound, for checking what a synthesizer played.
#pragma once

#include <vector>

namespace brimolet::test {

// The frequency in Hz of the strongest component of a mono signal
// (between 30 Hz and 5 kHz), from a Hann-windowed FFT of its first
// power-of-two samples, refined by parabolic interpolation.
double DominantFrequency(const std::vector<float>& mono, double sampleRate);

// Magnitudes of the Hann-windowed FFT, bins 0..n/2.
std::vector<double> MagnitudeSpectrum(const std::vector<float>& mono);

// Cosine similarity of two spectra: 1 for the same shape.
double SpectrumSimilarity(const std::vector<double>& a, const std::vector<double>& b);

double Rms(const std::vector<float>& mono);

// A recording of a sound server's sink without the server's dropouts: one
// that falls behind under load plays runs of exact silence (16 samples or
// more, which a sounding note never holds) and then goes on where the
// stream was, which stretches what is heard (an A recorded as a G sharp).
// Cut out, the stream is whole again.
std::vector<float> WithoutDropouts(const std::vector<float>& samples);

// The left channel of interleaved stereo frames.
std::vector<float> LeftChannel(const std::vector<float>& stereo);

// 440 Hz * 2^((key - 69) / 12).
double KeyFrequency(int key);

}  // namespace brimolet::test
