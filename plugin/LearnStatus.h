#pragma once

// A learn as the processor reports it, whichever engine generation runs: what the LEARN button
// shows and the renderer reports. Copied from the engines' published flags, so any thread may
// ask; the values of one copy may come from neighbouring blocks.
struct LearnStatus
{
    // Values of result: the second-generation engines' learn outcomes.
    enum Result
    {
        idle = 0,       // nothing learned yet, or a manual learn
        running = 1,    // automatic learn in progress
        done = 2,       // learned from enough noise-only audio
        shortNoise = 3, // learned, but only a short noise-only part was found
        failed = 4      // failed or cancelled; the previous profile stays in use
    };

    bool capturing = false;  // the active generation's left engine measures noise
    bool armed = false;      // a second-generation learn waits for audio to start
    bool building = false;   // a second-generation profile is still being built after the capture
    bool hasProfile = false; // the left engine has a learned profile in use
    float progress = 0.0f;   // the left engine's progress as published (0..1 while capturing)
    int result = idle;       // the second generation's outcome (left engine); idle with the legacy engine

    bool isLearning() const noexcept { return capturing || armed; }
};
