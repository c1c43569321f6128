// rq5_quality: scores RQ-5 and two peer denoisers (SoX noisered, FFmpeg afftdn) on a generated
// corpus with known clean signals. Every tool learns the noise from the item's own noise-only
// lead; each runs as a child process, whose CPU time is taken from the kernel (wait4).

#include "app/AudioFileIO.h"
#include "bench/quality/Corpus.h"
#include "bench/quality/QualityMetrics.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace rq5::quality
{
namespace
{
constexpr std::uint32_t corpusSeed = 20240905u;
const char* const learnRangeOption = "--learn-range";

//==============================================================================================
// Child processes

struct ProcessResult
{
    bool ok = false;
    double cpuSeconds = 0.0;
    std::string log;
};

std::string readText (const std::string& path)
{
    return juce::File (path).loadFileAsString().toStdString();
}

// Runs argv (no shell) with stdin from /dev/null and stdout+stderr into logPath; returns the
// exit status and the child's user+system CPU time.
ProcessResult runProcess (const std::vector<std::string>& args, const std::string& logPath)
{
    ProcessResult result;
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    pid_t pid = 0;
    const int spawnError = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawnError != 0)
    {
        result.log = "cannot start " + args[0];
        return result;
    }

    int status = 0;
    rusage usage {};
    while (wait4 (pid, &status, 0, &usage) < 0 && errno == EINTR)
    {}
    result.cpuSeconds = (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec
                        + usage.ru_stime.tv_usec * 1e-6;
    result.ok = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    result.log = readText (logPath);
    return result;
}

//==============================================================================================
// Tools and settings

enum class Tool
{
    rq5,
    sox,
    ffmpeg
};

struct Setting
{
    Tool tool;
    std::string label;
    double soxAmount = 0.0; // noisered amount
    int ffmpegNr = 12;      // afftdn noise reduction, dB
    int ffmpegNf = -50;     // afftdn noise floor, dB (with nfFromLead: offset from the lead's level)
    bool nfFromLead = false;
};

std::vector<Setting> makeSettings()
{
    std::vector<Setting> settings;
    settings.push_back ({ Tool::rq5, "RQ-5 default" });
    // SoX's default amount is 0.21; the sweep spans gentle to strong.
    for (double amount : { 0.21, 0.05, 0.1, 0.3, 0.5 })
    {
        std::ostringstream label;
        label << "SoX noisered " << amount << (amount == 0.21 ? " (default)" : "");
        settings.push_back ({ Tool::sox, label.str(), amount });
    }
    // afftdn (nr=12 dB, nf=-50 dB by default): even with the noise sampled from the lead, this
    // version only removes noise above its noise floor nf, an absolute level, and the default
    // lies far below the corpus's noise, so the default removes almost nothing. The sweep
    // therefore sets nf from the lead's RMS level in dBFS, as a user reading a meter would,
    // and at 5 dB above it (nf 5 dB below or 10 dB above the lead did worse in every group),
    // at three strengths nr.
    settings.push_back ({ Tool::ffmpeg, "FFmpeg afftdn (default)", 0.0, 12, -50, false });
    for (int nr : { 12, 24, 40 })
        for (int offset : { 0, 5 })
            settings.push_back ({ Tool::ffmpeg, "FFmpeg afftdn nr=" + std::to_string (nr) + " nf=lead+" + std::to_string (offset),
                                  0.0, nr, offset, true });
    return settings;
}

const char* toolName (Tool tool)
{
    switch (tool)
    {
        case Tool::rq5: return "RQ-5";
        case Tool::sox: return "SoX";
        case Tool::ffmpeg: return "FFmpeg";
    }
    return "?";
}

//==============================================================================================
// Scores

struct Score
{
    double siSdrDb = 0.0, siSdrImprovementDb = 0.0, attenuationDb = 0.0, distortionDb = 0.0;
    double cpuSeconds = 0.0;
    int lag = 0;
    bool ok = false;
    std::string error;
};

// A silent or signal-free output scores this, not -inf, so that group means stay finite; it
// lies far below any real result (a 0 dB SNR input scores about 0 dB).
constexpr double siSdrFloorDb = -30.0;

struct Regions
{
    static constexpr int fs = (int) ItemLayout::sampleRate;
    // Noise attenuation: inside the unlearned gap, clear of the learn's end and the onset.
    static constexpr int gapStart = ItemLayout::leadSamples + fs / 2;
    static constexpr int gapEnd = ItemLayout::signalStart - fs / 4;
    // Signal scores: the signal part, less the last 100 ms (tool tails).
    static constexpr int signalStart = ItemLayout::signalStart;
    static constexpr int signalEnd = ItemLayout::totalSamples - fs / 10;
    // Alignment window: around the onset, so the cross-correlation sees noise and signal.
    static constexpr int alignStart = ItemLayout::signalStart - fs / 2;
    static constexpr int alignLength = 1 << 16;
    static constexpr int maxLag = 4096;
};

int findItemLag (const CorpusItem& item, const std::vector<float>& output)
{
    return findLag (item.noisy.data() + Regions::alignStart, output.data() + Regions::alignStart,
                    std::min (Regions::alignLength, (int) output.size() - Regions::alignStart), Regions::maxLag);
}

// Scores an output aligned by the setting's latency; also records the item's own lag.
Score scoreOutput (const CorpusItem& item, const SignalDistortion& distortion, const std::vector<float>& output, int latency)
{
    Score score;
    const int total = ItemLayout::totalSamples;
    score.lag = findItemLag (item, output);
    const auto aligned = shiftBack (output, latency, total);

    const int signalLength = Regions::signalEnd - Regions::signalStart;
    const float* clean = item.cleanSignal.data() + Regions::signalStart;
    score.siSdrDb = std::max (siSdrFloorDb, siSdrDb (aligned.data() + Regions::signalStart, clean, signalLength));
    score.siSdrImprovementDb = score.siSdrDb - siSdrDb (item.noisy.data() + Regions::signalStart, clean, signalLength);
    score.attenuationDb = attenuationDb (item.noisy.data() + Regions::gapStart, aligned.data() + Regions::gapStart,
                                         Regions::gapEnd - Regions::gapStart);
    score.distortionDb = distortion.score (aligned.data() + Regions::signalStart);
    score.ok = true;
    return score;
}

bool writeMono (const juce::File& file, const std::vector<float>& samples, juce::String& error)
{
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    buffer.copyFrom (0, 0, samples.data(), (int) samples.size());
    return writeWavFile (file, buffer, ItemLayout::sampleRate, SampleFormat::float32, error);
}

bool readMono (const juce::File& file, std::vector<float>& samples, juce::String& error)
{
    LoadedAudio audio;
    if (! readAudioFile (file, audio, error))
        return false;
    if (audio.sampleRate != ItemLayout::sampleRate)
    {
        error = "output at " + juce::String (audio.sampleRate) + " Hz: " + file.getFullPathName();
        return false;
    }
    samples.assign (audio.samples.getReadPointer (0), audio.samples.getReadPointer (0) + audio.samples.getNumSamples());
    return true;
}

//==============================================================================================

struct Options
{
    std::string rq5 = "rq5";
    std::string sox = "sox";
    std::string ffmpeg = "ffmpeg";
    int jobs = 2;
    bool quick = false;
    juce::File keep;
};

class Harness
{
public:
    Harness (Options o, juce::File work) : options (std::move (o)), workDir (std::move (work)), settings (makeSettings()) {}

    bool checkTools()
    {
        const auto log = workDir.getChildFile ("rq5-help.txt").getFullPathName().toStdString();
        const auto help = runProcess ({ options.rq5, "help" }, log);
        if (! help.ok)
        {
            std::cerr << "rq5_quality: cannot run " << options.rq5 << ": " << help.log << "\n";
            return false;
        }
        if (help.log.find (learnRangeOption) == std::string::npos)
        {
            std::cerr << "rq5_quality: " << options.rq5 << " has no " << learnRangeOption << " option\n";
            return false;
        }
        for (const auto& tool : { options.sox, options.ffmpeg })
        {
            const auto probe = runProcess ({ tool, tool == options.sox ? "--version" : "-version" },
                                           workDir.getChildFile ("probe.txt").getFullPathName().toStdString());
            if (! probe.ok)
            {
                std::cerr << "rq5_quality: cannot run " << tool << " (scripts/quality.sh installs it)\n";
                return false;
            }
            const auto firstLine = probe.log.substr (0, probe.log.find ('\n'));
            versions.push_back (firstLine.substr (0, firstLine.find (" Copyright")));
        }
        return true;
    }

    // A tool's latency is a property of the tool and setting, not of the material, and the
    // per-item cross-correlation can lock onto the wrong peak when a strong setting leaves
    // little of the noise (the phase evidence) or the signal is one periodic tone. So every
    // setting's latency is measured once, by GCC-PHAT, on a calibration item made for it:
    // broadband speech-like signal over white noise at 10 dB SNR. Every corpus output is then
    // aligned by it; the per-item lags are still found and their agreement is reported.
    bool calibrate()
    {
        CorpusItem item;
        item.noise = NoiseKind::white;
        item.clean = CleanKind::speechLow;
        item.snrDb = 10.0;
        item.seed = corpusSeed ^ 0x5bd1e995u;
        item.name = "calibration";
        std::vector<Score> itemScores (settings.size());
        std::vector<int> none (settings.size(), 0);
        latencies = none;
        processItem (item, itemScores, &latencies);
        for (size_t s = 0; s < settings.size(); ++s)
            if (! itemScores[s].ok)
            {
                std::cerr << "rq5_quality: calibration failed: " << itemScores[s].error << "\n";
                return false;
            }
        return true;
    }

    void run (std::vector<CorpusItem>& corpus)
    {
        items = &corpus;
        scores.assign (corpus.size(), std::vector<Score> (settings.size()));
        std::atomic<size_t> next { 0 };
        std::atomic<int> done { 0 };
        std::mutex printLock;

        auto worker = [&]
        {
            for (size_t i = next++; i < corpus.size(); i = next++)
            {
                processItem (corpus[i], scores[i], nullptr);
                const int finished = ++done;
                std::lock_guard<std::mutex> lock (printLock);
                std::cerr << "\r[rq5_quality] " << finished << "/" << corpus.size() << " items" << std::flush;
            }
        };
        std::vector<std::thread> threads;
        for (int j = 0; j < std::max (1, options.jobs); ++j)
            threads.emplace_back (worker);
        for (auto& t : threads)
            t.join();
        std::cerr << "\n";
    }

    int report (double wallSeconds) const;

private:
    // Runs every setting on the item and scores it. With `measuredLatencies`, stores each
    // output's own lag there and aligns by it (calibration); otherwise aligns by `latencies`.
    void processItem (CorpusItem& item, std::vector<Score>& itemScores, std::vector<int>* measuredLatencies)
    {
        synthesise (item);
        const auto dir = workDir.getChildFile (item.name);
        dir.createDirectory();
        const auto input = dir.getChildFile ("noisy.wav");
        juce::String error;
        if (! writeMono (input, item.noisy, error))
        {
            for (auto& s : itemScores)
                s.error = error.toStdString();
            return;
        }
        const std::string in = input.getFullPathName().toStdString();
        const std::string log = dir.getChildFile ("log.txt").getFullPathName().toStdString();
        const std::string lead = juce::String (ItemLayout::leadSeconds, 3).toStdString();

        double leadEnergy = 0.0;
        for (int i = 0; i < ItemLayout::leadSamples; ++i)
            leadEnergy += (double) item.noisy[(size_t) i] * item.noisy[(size_t) i];
        const double leadLevelDb = 10.0 * std::log10 (leadEnergy / ItemLayout::leadSamples + 1e-30);
        const SignalDistortion distortion (item.cleanSignal.data() + Regions::signalStart,
                                           item.noiseSignal.data() + Regions::signalStart,
                                           Regions::signalEnd - Regions::signalStart);

        // SoX learns its profile once per item; each amount pays for it in its CPU figure.
        const std::string profile = dir.getChildFile ("sox.prof").getFullPathName().toStdString();
        const auto profiling = runProcess ({ options.sox, "-V1", in, "-n", "trim", "0", lead, "noiseprof", profile }, log);

        for (size_t s = 0; s < settings.size(); ++s)
        {
            const auto& setting = settings[s];
            auto& score = itemScores[s];
            const auto outFile = dir.getChildFile ("out" + std::to_string (s) + ".wav");
            const std::string out = outFile.getFullPathName().toStdString();
            ProcessResult result;
            double extraCpu = 0.0;

            switch (setting.tool)
            {
                case Tool::rq5:
                    result = runProcess ({ options.rq5, "render", "--in", in, "--out", out, "--float", learnRangeOption,
                                           "0:" + lead, "--set", "nrEnabled=1" },
                                         log);
                    break;
                case Tool::sox:
                    if (! profiling.ok)
                    {
                        result = profiling;
                        break;
                    }
                    extraCpu = profiling.cpuSeconds;
                    result = runProcess (
                        { options.sox, "-V1", in, out, "noisered", profile, juce::String (setting.soxAmount, 2).toStdString() },
                        log);
                    break;
                case Tool::ffmpeg:
                {
                    // afftdn samples the noise while sample_noise is on: switched on at 0 s and
                    // off at the end of the lead through timed commands.
                    const int nf = setting.nfFromLead ? std::clamp ((int) std::lround (leadLevelDb) + setting.ffmpegNf, -80, -20)
                                                      : setting.ffmpegNf;
                    const std::string filter = "asendcmd=c='0.0 afftdn sample_noise start;" + lead
                                               + " afftdn sample_noise stop',afftdn=nr=" + std::to_string (setting.ffmpegNr)
                                               + ":nf=" + std::to_string (nf);
                    result = runProcess ({ options.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", in,
                                           "-af", filter, "-c:a", "pcm_f32le", out },
                                         log);
                    break;
                }
            }

            score.cpuSeconds = result.cpuSeconds + extraCpu;
            std::vector<float> output;
            if (! result.ok)
                score.error = setting.label + ": " + result.log.substr (0, 300);
            else if (! readMono (outFile, output, error))
                score.error = setting.label + ": " + error.toStdString();
            else if ((int) output.size() < Regions::signalEnd)
                score.error = setting.label + ": output too short (" + std::to_string (output.size()) + " samples)";
            else
            {
                const double cpu = score.cpuSeconds;
                int latency = 0;
                if (measuredLatencies != nullptr)
                    latency = (*measuredLatencies)[s] = findItemLag (item, output);
                else
                    latency = latencies[s];
                score = scoreOutput (item, distortion, output, latency);
                score.cpuSeconds = cpu;
            }
        }

        if (options.keep == juce::File())
            dir.deleteRecursively();
        // The audio is no longer needed once scored.
        item.cleanSignal = {};
        item.noiseSignal = {};
        item.noisy = {};
    }

    Options options;
    juce::File workDir;
    std::vector<int> latencies; // per setting, samples
    std::vector<Setting> settings;
    std::vector<std::string> versions;
    std::vector<CorpusItem>* items = nullptr;
    std::vector<std::vector<Score>> scores; // [item][setting]
};

std::string fixed (double value, int width, int decimals = 1)
{
    std::ostringstream s;
    s << std::fixed << std::setprecision (decimals) << std::setw (width) << value;
    return s.str();
}

int Harness::report (double wallSeconds) const
{
    const auto& corpus = *items;
    const auto& groups = allNoiseKinds();
    const int numGroups = (int) groups.size();

    // Failures first: any failed run makes the result incomplete.
    int failures = 0;
    for (size_t i = 0; i < corpus.size(); ++i)
        for (size_t s = 0; s < settings.size(); ++s)
            if (! scores[i][s].ok)
            {
                if (failures++ < 10)
                    std::cout << "FAILED " << corpus[i].name << " " << scores[i][s].error << "\n";
            }

    // Per setting and group: mean of each metric over the group's items.
    struct Cell
    {
        // Attenuation is averaged as the residual noise power fraction, so that an item the
        // tool silenced completely (infinite dB) weighs as a zero residual, not as infinity.
        double sdri = 0, residual = 0, dist = 0;
        int count = 0;
    };
    std::vector<std::vector<Cell>> cells (settings.size(), std::vector<Cell> ((size_t) numGroups + 1));
    std::vector<double> cpu (settings.size(), 0.0);
    std::vector<double> inputSdr ((size_t) numGroups + 1, 0.0);
    std::vector<int> inputCount ((size_t) numGroups + 1, 0);
    std::vector<std::map<int, int>> lags (settings.size());
    double audioSeconds = 0.0;
    // SI-SDR improvement per setting and input SNR level, over all noise groups.
    const int numSnrs = (int) std::size (snrLevelsDb);
    std::vector<std::vector<Cell>> bySnr (settings.size(), std::vector<Cell> ((size_t) numSnrs));

    for (size_t i = 0; i < corpus.size(); ++i)
    {
        const int g = (int) (std::find (groups.begin(), groups.end(), corpus[i].noise) - groups.begin());
        audioSeconds += ItemLayout::totalSamples / ItemLayout::sampleRate;
        for (size_t s = 0; s < settings.size(); ++s)
        {
            const auto& score = scores[i][s];
            cpu[s] += score.cpuSeconds;
            if (! score.ok)
                continue;
            ++lags[s][score.lag];
            const int level =
                (int) (std::find (std::begin (snrLevelsDb), std::end (snrLevelsDb), corpus[i].snrDb) - std::begin (snrLevelsDb));
            if (level < numSnrs)
            {
                bySnr[s][(size_t) level].sdri += score.siSdrImprovementDb;
                ++bySnr[s][(size_t) level].count;
            }
            for (int target : { g, numGroups })
            {
                auto& cell = cells[s][(size_t) target];
                cell.sdri += score.siSdrImprovementDb;
                cell.residual += std::pow (10.0, -score.attenuationDb / 10.0);
                cell.dist += score.distortionDb;
                ++cell.count;
                if (s == 0)
                {
                    inputSdr[(size_t) target] += score.siSdrDb - score.siSdrImprovementDb;
                    ++inputCount[(size_t) target];
                }
            }
        }
    }
    auto mean = [] (double sum, int count) { return count > 0 ? sum / count : std::nan (""); };

    std::cout << "\nRQ-5 quality harness: " << corpus.size() << " items of " << ItemLayout::totalSamples / ItemLayout::sampleRate
              << " s at 48 kHz mono (lead " << ItemLayout::leadSeconds << " s learned, gap " << ItemLayout::gapSeconds
              << " s, signal " << ItemLayout::signalSeconds << " s), seed " << corpusSeed << "\n";
    for (const auto& v : versions)
        std::cout << "  peer: " << v << "\n";
    std::cout << "  noisy input SI-SDR (dB):";
    for (int g = 0; g <= numGroups; ++g)
        std::cout << " " << (g < numGroups ? noiseName (groups[(size_t) g]) : "all") << " "
                  << fixed (mean (inputSdr[(size_t) g], inputCount[(size_t) g]), 0);
    std::cout << "\n\n";

    // The table: SI-SDR improvement, noise attenuation and signal distortion per noise group.
    const int labelWidth = 30, cellWidth = 6;
    auto groupHeader = [&]
    {
        std::string h;
        for (int g = 0; g < numGroups; ++g)
        {
            std::string name = noiseName (groups[(size_t) g]);
            h += std::string ((size_t) std::max (0, cellWidth - (int) name.size()), ' ') + name;
        }
        return h;
    };
    const std::string sep = " |";
    std::cout << std::left << std::setw (labelWidth) << "" << std::right << sep << std::setw (cellWidth * (numGroups + 1))
              << std::left << " SI-SDR improvement (dB), higher is better" << sep << std::setw (cellWidth * numGroups)
              << " noise attenuation (dB) in the gap" << sep << std::setw (cellWidth * numGroups)
              << " signal distortion (dB), lower is better" << sep << " CPU s per\n"
              << std::setw (labelWidth) << "tool / setting" << std::right << sep << groupHeader() << "  mean" << sep
              << groupHeader() << sep << groupHeader() << sep << " s audio\n"
              << std::string ((size_t) labelWidth + 2 + (size_t) cellWidth * (3 * numGroups + 1) + 6 + 11, '-') << "\n";
    for (size_t s = 0; s < settings.size(); ++s)
    {
        std::cout << std::left << std::setw (labelWidth) << settings[s].label << std::right << sep;
        for (int g = 0; g <= numGroups; ++g)
            std::cout << fixed (mean (cells[s][(size_t) g].sdri, cells[s][(size_t) g].count), cellWidth);
        std::cout << sep;
        for (int g = 0; g < numGroups; ++g)
        {
            const double db = -10.0 * std::log10 (mean (cells[s][(size_t) g].residual, cells[s][(size_t) g].count) + 1e-30);
            std::cout << (db > 99.0 ? std::string ((size_t) cellWidth - 3, ' ') + "inf" : fixed (db, cellWidth));
        }
        std::cout << sep;
        for (int g = 0; g < numGroups; ++g)
            std::cout << fixed (mean (cells[s][(size_t) g].dist, cells[s][(size_t) g].count), cellWidth);
        std::cout << sep << fixed (cpu[s] / audioSeconds, 9, 4) << "\n";
    }

    // Alignment: each setting's latency, and on how many items the item's own lag agreed.
    std::cout << "\nlatency found by GCC-PHAT on the calibration item (samples), and the items whose own lag agreed:\n";
    for (size_t s = 0; s < settings.size(); ++s)
    {
        int agreed = 0, total = 0;
        for (const auto& [lag, count] : lags[s])
        {
            total += count;
            agreed += lag == latencies[s] ? count : 0;
        }
        std::cout << (s % 3 == 0 ? "  " : ";  ") << settings[s].label << ": " << latencies[s] << " (" << agreed << "/" << total
                  << ")" << (s % 3 == 2 || s + 1 == settings.size() ? "\n" : "");
    }

    // Where the margins come from: the same comparison by input SNR over all groups.
    std::cout << "\nSI-SDR improvement (dB) by input SNR over all noise groups, each peer at its best setting per SNR\n"
                 "(each level holds three of the five clean kinds, so the levels differ in material too):\n  "
              << std::setw (labelWidth - 2) << std::left << "input SNR" << std::right;
    for (double level : snrLevelsDb)
        std::cout << fixed (level, 4, 0) << " dB";
    std::cout << "\n";
    for (Tool tool : { Tool::rq5, Tool::sox, Tool::ffmpeg })
    {
        std::cout << "  " << std::left << std::setw (labelWidth - 2) << (tool == Tool::rq5 ? "RQ-5 default" : toolName (tool))
                  << std::right;
        for (int level = 0; level < numSnrs; ++level)
        {
            double best = -1e30;
            for (size_t s = 0; s < settings.size(); ++s)
                if (settings[s].tool == tool && bySnr[s][(size_t) level].count > 0)
                    best = std::max (best, mean (bySnr[s][(size_t) level].sdri, bySnr[s][(size_t) level].count));
            std::cout << (best > -1e29 ? fixed (best, 7) : std::string ("    n/a"));
        }
        std::cout << "\n";
    }

    // The bar: RQ-5's default against each peer's best setting, group by group.
    std::cout << "\nRQ-5 SI-SDR improvement margin over each peer's best setting (dB; positive: RQ-5 ahead)\n";
    bool barMet = failures == 0;
    for (Tool peer : { Tool::sox, Tool::ffmpeg })
    {
        std::cout << "  vs " << std::left << std::setw (7) << toolName (peer) << std::right;
        for (int g = 0; g < numGroups; ++g)
        {
            size_t best = 0;
            double bestValue = -1e30;
            for (size_t s = 0; s < settings.size(); ++s)
            {
                const double value = mean (cells[s][(size_t) g].sdri, cells[s][(size_t) g].count);
                if (settings[s].tool == peer && value > bestValue)
                    bestValue = value, best = s;
            }
            const double margin = mean (cells[0][(size_t) g].sdri, cells[0][(size_t) g].count) - bestValue;
            barMet = barMet && margin > 0.0;
            std::cout << "  " << noiseName (groups[(size_t) g]) << " " << fixed (margin, 0, 2)
                      << " (best: " << settings[best].label.substr (std::string (toolName (peer)).size() + 1) << ")";
        }
        std::cout << "\n";
    }
    std::cout << "bar (RQ-5 ahead of every peer's best on every noise group): " << (barMet ? "MET" : "NOT MET") << "\n";
    std::cout << "\n"
              << failures << " failed runs; " << fixed (audioSeconds, 0, 0) << " s of audio per setting; wall time "
              << fixed (wallSeconds, 0, 0) << " s\n";
    return failures == 0 ? 0 : 1;
}

int usage()
{
    std::cerr << "usage: rq5_quality [--rq5 PATH] [--sox PATH] [--ffmpeg PATH] [--jobs N] [--quick] [--keep DIR]\n"
                 "  --jobs N    items processed at once (default 2)\n"
                 "  --quick     30 items (each clean kind once per noise group) instead of 90\n"
                 "  --keep DIR  keep every item's input and outputs in DIR\n";
    return 2;
}
} // namespace
} // namespace rq5::quality

int main (int argc, char** argv)
{
    using namespace rq5::quality;
    Options options;
    // Default: the rq5 built beside this program in the same build tree.
    options.rq5 = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                      .getParentDirectory()
                      .getParentDirectory()
                      .getParentDirectory()
                      .getChildFile ("app/rq5")
                      .getFullPathName()
                      .toStdString();

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--rq5" && hasValue)
            options.rq5 = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]).getFullPathName().toStdString();
        else if (arg == "--sox" && hasValue)
            options.sox = argv[++i];
        else if (arg == "--ffmpeg" && hasValue)
            options.ffmpeg = argv[++i];
        else if (arg == "--jobs" && hasValue)
            options.jobs = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--keep" && hasValue)
            options.keep = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--quick")
            options.quick = true;
        else
            return usage();
    }

    juce::File work = options.keep;
    if (work == juce::File())
        work = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("rq5-quality", "");
    if (! work.createDirectory())
    {
        std::cerr << "rq5_quality: cannot create " << work.getFullPathName() << "\n";
        return 1;
    }

    auto corpus = describeCorpus (options.quick ? 1 : 3, corpusSeed);

    Harness harness (options, work);
    if (! harness.checkTools() || ! harness.calibrate())
        return 1;

    const auto start = std::chrono::steady_clock::now();
    harness.run (corpus);
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const int code = harness.report (wall);
    if (options.keep == juce::File())
        work.deleteRecursively();
    return code;
}
