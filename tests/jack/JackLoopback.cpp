/*
 * Plays a buffer and records the answer by sharing the work between the thread in run() and JACK's
 * process callbacks. run() opens, activates and connects the clients, waits for the expected
 * latency and then arms the player. The next player cycle fixes the start frame, against which
 * both callbacks place their samples, and the recorder reports when its buffers are full. The
 * atomics carry these handovers, while the buffers are set up before activation. Flags, counters
 * and port lists are not reset, so a run needs a fresh object.
 */
#include "JackLoopback.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// The steady clock keeps deadlines unaffected by changes to the system time.
Clock::time_point after (double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
}

void waitBriefly()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
}
} // namespace

// Error returns from run() can leave clients open and calling back into this object, so they are
// closed before its members go.
JackLoopback::~JackLoopback()
{
    close();
}

int JackLoopback::playerCallback (jack_nframes_t numFrames, void* self)
{
    static_cast<JackLoopback*> (self)->play (numFrames);
    return 0;
}

int JackLoopback::recorderCallback (jack_nframes_t numFrames, void* self)
{
    static_cast<JackLoopback*> (self)->record (numFrames);
    return 0;
}

// Counts from activation on; run() compares against a snapshot taken just before arming.
int JackLoopback::xrunCallback (void* self)
{
    ++static_cast<JackLoopback*> (self)->xruns;
    return 0;
}

void JackLoopback::play (jack_nframes_t numFrames) noexcept
{
    const auto now = jack_last_frame_time (player);
    // Only this callback writes started, so a relaxed read is enough. The start is a cycle's first
    // frame, which makes input sample 0 the first sample of that cycle.
    if (! started.load (std::memory_order_relaxed) && armed.load())
    {
        startFrame.store (now);
        // Stored after startFrame with release, so a recorder that sees the flag also sees the
        // frame.
        started.store (true, std::memory_order_release);
    }
    // Unsigned difference: correct across the frame counter's wrap.
    const long offset = started.load (std::memory_order_relaxed) ? (long) (jack_nframes_t) (now - startFrame.load()) : -1;
    for (size_t c = 0; c < playerPorts.size(); ++c)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (playerPorts[c], numFrames));
        for (jack_nframes_t i = 0; i < numFrames; ++i)
        {
            // -1 means not started and gives silence. Positions past the input's end are silent
            // too, which feeds the target during the tail.
            const long at = offset < 0 ? -1 : offset + (long) i;
            out[i] = at >= 0 && at < source->getNumSamples() ? source->getSample ((int) c, (int) at) : 0.0f;
        }
    }
}

void JackLoopback::record (jack_nframes_t numFrames) noexcept
{
    if (! started.load (std::memory_order_acquire) || finished.load (std::memory_order_relaxed))
        return;
    const long offset = (long) (jack_nframes_t) (jack_last_frame_time (recorder) - startFrame.load());
    // With 256-frame periods the offsets run 0, 256, 512. A jump from 256 to 768 misses the
    // expected 512 and counts as one gap; a first cycle that is not at 0 counts as well.
    if (offset != nextOffset)
        ++gaps;
    // Continues from the actual position, so one jump is not counted again in the following cycle.
    nextOffset = offset + (long) numFrames;

    const long capacity = (long) takes.front().size();
    for (size_t c = 0; c < recorderPorts.size(); ++c)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (recorderPorts[c], numFrames));
        // The last cycle is cut at the capacity: with 1000 samples and offset 768, only 232 of 256
        // frames are stored.
        for (jack_nframes_t i = 0; i < numFrames && offset + (long) i < capacity; ++i)
            if (offset + (long) i >= 0)
                takes[c][(size_t) (offset + (long) i)] = in[i];
    }
    // The release makes the stored samples visible to run() once it reads the flag with acquire.
    if (nextOffset >= capacity)
        finished.store (true, std::memory_order_release);
}

bool JackLoopback::openClients (const Options& options, std::string& error)
{
    // The server may still be starting; a client never starts one of its own.
    const auto deadline = after (options.timeoutSeconds);
    // Iterates over the addresses of the members, so each opened client is stored at once and
    // close() finds it even if a later step fails. Both clients share one deadline, but each gets
    // at least one attempt.
    for (auto* client : { &player, &recorder })
    {
        const char* name = client == &player ? "rq5-loopback-play" : "rq5-loopback-record";
        jack_status_t status {};
        while ((*client = jack_client_open (name, JackNoStartServer, &status)) == nullptr && Clock::now() < deadline)
            waitBriefly();
        if (*client == nullptr)
        {
            error = "cannot reach the JACK server (status " + std::to_string ((int) status) + ")";
            return false;
        }
    }

    // Port positions follow the order of the options and double as channel numbers in the
    // callbacks.
    for (size_t c = 0; c < options.inputs.size(); ++c)
        playerPorts.push_back (
            jack_port_register (player, ("out_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    for (size_t c = 0; c < options.outputs.size(); ++c)
        recorderPorts.push_back (
            jack_port_register (recorder, ("in_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    if (std::count (playerPorts.begin(), playerPorts.end(), nullptr)
            + std::count (recorderPorts.begin(), recorderPorts.end(), nullptr)
        > 0)
    {
        error = "cannot register the loopback's ports";
        return false;
    }
    // JACK takes callbacks only while a client is inactive, so they are set before run() activates
    // it. Xruns are watched on one client, so that each is not counted twice.
    jack_set_process_callback (player, playerCallback, this);
    jack_set_process_callback (recorder, recorderCallback, this);
    jack_set_xrun_callback (recorder, xrunCallback, this);
    return true;
}

bool JackLoopback::run (const juce::AudioBuffer<float>& input, const Options& options, juce::AudioBuffer<float>& recorded,
                        std::string& error)
{
    if (input.getNumChannels() != (int) options.inputs.size() || options.outputs.empty())
    {
        error = "the input has " + std::to_string (input.getNumChannels()) + " channels for "
                + std::to_string (options.inputs.size()) + " target inputs";
        return false;
    }
    // The player reads through this pointer until close(), so input has to outlive the clients,
    // even after a failed return.
    source = &input;
    // Sized up front because the recorder's callback must not allocate: 48000 input samples and a
    // tail of 4800 give 52800 per channel.
    takes.assign (options.outputs.size(), std::vector<float> ((size_t) (input.getNumSamples() + options.tail), 0.0f));
    if (! openClients (options, error))
        return false;

    // A new deadline, so time spent waiting for the server is not charged to the run.
    const auto deadline = after (options.timeoutSeconds);
    const auto targetPort = [&] (const std::string& name) { return options.target + ":" + name; };
    for (const auto& name : options.outputs)
        while (jack_port_by_name (player, targetPort (name).c_str()) == nullptr)
        {
            if (Clock::now() >= deadline)
            {
                error = "the target has no port " + targetPort (name);
                return false;
            }
            waitBriefly();
        }
    // JACK connects ports only of active clients, so activation precedes the connections.
    if (jack_activate (player) != 0 || jack_activate (recorder) != 0)
    {
        error = "cannot activate the loopback clients";
        return false;
    }
    for (size_t c = 0; c < options.inputs.size(); ++c)
        if (jack_connect (player, jack_port_name (playerPorts[c]), targetPort (options.inputs[c]).c_str()) != 0)
        {
            error = "cannot connect to " + targetPort (options.inputs[c]);
            return false;
        }
    for (size_t c = 0; c < options.outputs.size(); ++c)
        if (jack_connect (recorder, targetPort (options.outputs[c]).c_str(), jack_port_name (recorderPorts[c])) != 0)
        {
            error = "cannot connect from " + targetPort (options.outputs[c]);
            return false;
        }

    // The target announces its latency on its output ports; it settles once the settings it was
    // started with have reached the plug-in (a change of Quality re-prepares it).
    auto* firstOutput = jack_port_by_name (player, targetPort (options.outputs.front()).c_str());
    // Nothing of ours reaches a terminal port, so the latency the target adds is the only term.
    // Hosts differ on which direction they announce it in (jalv 1.6 sets its output ports'
    // playback latency); the larger of the two is the target's.
    const auto readLatency = [&]
    {
        jack_latency_range_t capture {}, playback {};
        jack_port_get_latency_range (firstOutput, JackCaptureLatency, &capture);
        jack_port_get_latency_range (firstOutput, JackPlaybackLatency, &playback);
        return (int) std::max (capture.max, playback.max);
    };
    // The assignment runs before the comparisons, so the latency is stored even when a negative
    // expectation ends the loop after one reading.
    while ((reportedLatency = readLatency()) != options.expectedLatency && options.expectedLatency >= 0)
    {
        if (Clock::now() >= deadline)
        {
            error = "the target reports a latency of " + std::to_string (reportedLatency) + " samples, not "
                    + std::to_string (options.expectedLatency);
            return false;
        }
        waitBriefly();
    }
    // The player is not armed yet, so the target receives silence here.
    std::this_thread::sleep_for (std::chrono::duration<double> (options.settleSeconds));

    // Taken before arming, so xruns caused by activating and connecting do not fail the run.
    const int xrunsBefore = xruns.load();
    armed.store (true);
    while (! finished.load (std::memory_order_acquire))
    {
        if (Clock::now() >= deadline)
        {
            error = "the recording did not finish in time";
            return false;
        }
        waitBriefly();
    }
    // Read again while the player is still open, since the query needs a live client.
    reportedLatency = readLatency();
    // Stops the callbacks before the counters and takes are read. recorded is written only after
    // the loss check below has passed.
    close();

    if (xruns.load() != xrunsBefore || gaps.load() != 0)
    {
        cyclesWereLost = true;
        error = "JACK lost cycles while recording (" + std::to_string (xruns.load() - xrunsBefore) + " xruns, "
                + std::to_string (gaps.load()) + " gaps)";
        return false;
    }
    recorded.setSize ((int) takes.size(), (int) takes.front().size());
    for (size_t c = 0; c < takes.size(); ++c)
        recorded.copyFrom ((int) c, 0, takes[c].data(), (int) takes[c].size());
    return true;
}

void JackLoopback::close()
{
    // Nulling the members makes a second call harmless, as when the destructor follows a finished
    // run.
    for (auto** client : { &player, &recorder })
        if (*client != nullptr)
        {
            jack_deactivate (*client);
            jack_client_close (*client);
            *client = nullptr;
        }
}
