#pragma once

#include <jack/jack.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <string>
#include <vector>

// Plays a file into another JACK client's inputs and records that client's outputs in the same
// JACK cycles. Two clients of our own: a player ahead of the target in the graph and a recorder
// behind it, so the target's output reaches the recorder in the cycle that computed it (one
// client doing both would close a loop, which JACK breaks with a period of delay). Every sample
// is filed by the cycle's frame time, which all clients of a cycle share: a recorded sample lags
// the played one by exactly the target's latency.
class JackLoopback
{
public:
    struct Options
    {
        std::string target;                       // the client under test, e.g. "rq5-jalv"
        std::vector<std::string> inputs, outputs; // its ports, by short name
        int tail = 0;                             // samples recorded after the input's end
        int expectedLatency = -1;                 // wait until the target reports it (-1: do not wait)
        double settleSeconds = 0.5;               // silence played once the latency is as expected
        double timeoutSeconds = 60.0;             // the whole run, from connecting on
    };

    JackLoopback() = default;
    ~JackLoopback();

    // Records input.getNumSamples() + tail samples of the target's outputs; false with a message
    // when JACK or the target does not cooperate in time, or when a cycle was lost on the way.
    bool run (const juce::AudioBuffer<float>& input, const Options& options, juce::AudioBuffer<float>& recorded,
              std::string& error);

    // The latency the target reports on its first output port (JACK capture latency), once run.
    int getReportedLatency() const noexcept { return reportedLatency; }

    // Whether the last run failed because JACK dropped cycles (a busy machine), not the target.
    bool lostCycles() const noexcept { return cyclesWereLost; }

private:
    static int playerCallback (jack_nframes_t numFrames, void* self);
    static int recorderCallback (jack_nframes_t numFrames, void* self);
    static int xrunCallback (void* self);
    void play (jack_nframes_t numFrames) noexcept;
    void record (jack_nframes_t numFrames) noexcept;
    bool openClients (const Options& options, std::string& error);
    void close();

    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    std::vector<jack_port_t*> playerPorts, recorderPorts;

    const juce::AudioBuffer<float>* source = nullptr;
    std::vector<std::vector<float>> takes; // the target's outputs, sized before activation
    int reportedLatency = -1;
    bool cyclesWereLost = false;

    std::atomic<bool> armed { false };
    std::atomic<bool> started { false };
    std::atomic<bool> finished { false };
    std::atomic<jack_nframes_t> startFrame { 0 };
    std::atomic<int> xruns { 0 };
    std::atomic<int> gaps { 0 };
    long nextOffset = 0; // recorder thread only
};
