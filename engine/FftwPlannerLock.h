#pragma once

#include <mutex>

// FFTW's planner (plan creation and destruction) is not thread-safe; only executing a plan
// is. Every place in the process that creates or destroys an FFTW plan - our RealFFTV2 and
// juce::dsp::FFT, which this project builds on FFTW - must hold this one mutex while doing so.
std::mutex& fftwPlannerMutex() noexcept;
