// rq5_hum_quality: the hum canceller measured on generated recordings with drifting mains hum.
// Every item is rendered in-process by the engine twice, as the plug-in renders offline: with
// its defaults, and as the reference with hum removal off (the lines then stay in the noise
// profile and nothing is cancelled). The offline cleaner of `rq5 hum --out` is measured on the
// same items. It measures and reports; only --strict turns a missed bar into a failing exit.

#include "bench/quality/HumCorpus.h"
#include "bench/quality/HumLineMetrics.h"
#include "bench/quality/QualityMetrics.h"
#include "engine/EngineTunables.h"
#include "engine/NoiseReducerV2.h"
#include "engine/hum/HumAnalysis.h"
#include "engine/hum/HumConfig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rq5::quality
{
namespace
{
// Taken from the corpus layout, so every length in samples below follows the rate the items are
// generated at.
constexpr double fs = HumLayout::sampleRate;
constexpr int blockSize = 512;
// 24000 samples, which hold 25 cycles of a 50 Hz hum or 30 of a 60 Hz one. linePowers drops
// partial windows, so a span shorter than this would add nothing to a score.
constexpr int windowLength = (int) (0.5 * fs);
// Offline the engine collects the hum lines one second of audio after the learn ends; the
// canceller then holds and fades in and cancels fully some 1.75 s after the lead. The first gap
// is measured from 2 s on, so it shows the canceller settled and before any programme.
constexpr int loadSkip = (int) (2.0 * fs);

// The bars.
constexpr double maxSiSdrLossDb = 0.5;
// The two attenuation bars are held against a case's worst item, so one bad seed is enough to miss
// them.
constexpr double minGapAttenuationDb = 30.0;
constexpr double minProgrammeAttenuationDb = 15.0;
constexpr double minGainOverReferenceDb = 5.0; // mean, for the cases with 40 harmonics
// Compared for equality with a case's harmonic count, so the grid must hold cases with exactly
// this many or the gain bar is never applied.
constexpr int gainBarHarmonics = 40;

// The command line as parsed by main; a seeds value below zero means the option was not given and
// is settled after parsing.
struct Options
{
    bool quick = false, strict = false, perSeed = false, offline = true;
    int seeds = -1; // default: 12, or 4 with --quick
    // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps at least
    // one worker.
    int jobs = (int) std::max (1u, std::thread::hardware_concurrency());
    std::string filter;
};

// The figures of one render. It also serves as the info argument of the render functions, which
// fill in just the two fields at the end.
struct RenderScore
{
    double siSdrImprovementDb = 0.0;
    // Positive when the lines fall: a line whose summed power goes from 1 to 0.001 reads 30 dB,
    // and a negative figure means it grew.
    double gapAttenuationDb = 0.0, programmeAttenuationDb = 0.0;
    std::vector<double> eachGapAttenuationDb; // gap by gap, for a look at what the programme did to it
    // Known to the render and not to the scoring, so measureItem copies these two over after
    // score; for the reference they are left at 0.
    int linesLoaded = 0;
    double fundamentalHz = 0.0;
};

// Everything kept of one case and seed. The audio itself is dropped when measureItem returns, so a
// long run holds recordings just for the items in progress.
struct ItemResult
{
    RenderScore on, reference;
    RenderScore offline; // the offline cleaner; no SI-SDR
    bool offlineFound = false;
    double gapFloorDb = 0.0; // how far the lines stand above the broadband noise under them in the gaps
    bool noisePink = true;
    // Wall time of each stage on its thread, s (an engine render includes its wait for the hum analysis).
    double synthesisSeconds = 0.0, onSeconds = 0.0, referenceSeconds = 0.0, offlineSeconds = 0.0, scoringSeconds = 0.0;
};

// What is measured of one item, computed once for its renders.
struct ItemMeasure
{
    // Prepares the parts that do not depend on the render: the line powers before processing and
    // the programme's input SI-SDR. The item must be the same one later passed to score, as the
    // powers are tied to its phase track.
    ItemMeasure (const HumItem& item) : gaps (gapSpans (loadSkip)), programme (programmeSpans())
    {
        const int n = (int) item.input.size();
        std::vector<float> disturbance ((std::size_t) n);
        // Input less clean is hum plus noise, the counterpart of the residual that score forms for
        // the engine's outputs.
        for (int i = 0; i < n; ++i)
            disturbance[(std::size_t) i] = item.input[(std::size_t) i] - item.clean[(std::size_t) i];
        const int lines = (int) item.amplitude.size();
        gapIn = linePowers (disturbance.data(), item.theta.data(), lines, gaps, windowLength);
        programmeIn = linePowers (disturbance.data(), item.theta.data(), lines, programme, windowLength);
        // The hum by itself is the starting point for the humOnly scores, where the residual has
        // its noise removed too; both sides of a ratio must leave out the same parts.
        gapHum = linePowers (item.hum.data(), item.theta.data(), lines, gaps, windowLength);
        programmeHum = linePowers (item.hum.data(), item.theta.data(), lines, programme, windowLength);
        // Noise demodulated along the hum's phase gives the broadband power that falls into the
        // lines' own windows; measureItem sets gapIn against it for the floor.
        gapNoise = linePowers (item.noise.data(), item.theta.data(), lines, gaps, windowLength);

        // Both segments are joined into one signal of 12 s, so the SI-SDR is a single figure over
        // the programme and the gaps have no part in it.
        for (const auto& span : programme)
        {
            cleanProgramme.insert (cleanProgramme.end(), item.clean.begin() + span.begin, item.clean.begin() + span.end);
            inputProgramme.insert (inputProgramme.end(), item.input.begin() + span.begin, item.input.begin() + span.end);
        }
        // The baseline that score subtracts to turn an output's SI-SDR into an improvement.
        inputSiSdrDb = siSdrDb (inputProgramme.data(), cleanProgramme.data(), (int) cleanProgramme.size());
    }

    // Scores an output aligned with the input by what is left at the lines beyond the clean
    // signal. The offline cleaner only subtracts its hum estimate and passes everything else
    // through, so with humOnly the noise is taken out as well: what is left is exactly the hum
    // it missed, with no noise under the lines to limit the figure. The engine's noise
    // reduction changes the noise, so its residual keeps it.
    RenderScore score (const HumItem& item, const std::vector<float>& output, bool withSiSdr, bool humOnly) const
    {
        // The output must hold at least as many samples as the input and be free of delay: a
        // shifted output would leave the clean signal in the residual and count it as hum.
        RenderScore s;
        const int n = (int) item.input.size();
        std::vector<float> residual ((std::size_t) n);
        // Taking the clean signal out first keeps partials of the voice or piano that lie near a
        // harmonic from being read as leftover hum.
        for (int i = 0; i < n; ++i)
            residual[(std::size_t) i] =
                output[(std::size_t) i] - item.clean[(std::size_t) i] - (humOnly ? item.noise[(std::size_t) i] : 0.0f);
        const int lines = (int) item.amplitude.size();
        // Chosen to match the residual: hum alone when the noise is subtracted, hum plus noise
        // when it stays. An output equal to the input then scores about 0 dB either way.
        const auto& before = humOnly ? gapHum : gapIn;
        // Kept in a variable because the loop over the gaps below slices the same powers again.
        const auto after = linePowers (residual.data(), item.theta.data(), lines, gaps, windowLength);
        s.gapAttenuationDb = medianLineAttenuationDb (before, after);
        s.programmeAttenuationDb =
            medianLineAttenuationDb (humOnly ? programmeHum : programmeIn,
                                     linePowers (residual.data(), item.theta.data(), lines, programme, windowLength));

        // Gap by gap: the windows of each gap follow one another in the powers.
        std::size_t first = 0;
        // With the layout's gaps of 1 s (after the skip), 3 s and 2 s, the half-second windows
        // split as 2, 6 and 4, so first runs through 0, 2 and 8.
        for (const auto& gap : gaps)
        {
            // The integer division matches linePowers, which drops a partial window at a span's
            // end; with another rounding the slices would drift into the neighbouring gap.
            const std::size_t count = (std::size_t) (gap.length() / windowLength);
            // Cuts the current gap's windows out of every line, keeping the [line][window] shape
            // that medianLineAttenuationDb expects.
            const auto slice = [first, count] (const std::vector<std::vector<double>>& powers)
            {
                std::vector<std::vector<double>> part;
                for (const auto& line : powers)
                    part.emplace_back (line.begin() + (std::ptrdiff_t) first, line.begin() + (std::ptrdiff_t) (first + count));
                return part;
            };
            s.eachGapAttenuationDb.push_back (medianLineAttenuationDb (slice (before), slice (after)));
            first += count;
        }

        // Left out for the offline cleaner, whose improvement then keeps its initial 0 and is not
        // printed.
        if (withSiSdr)
        {
            std::vector<float> outputProgramme;
            for (const auto& span : programme)
                outputProgramme.insert (outputProgramme.end(), output.begin() + span.begin, output.begin() + span.end);
            // The same clean reference and the same joined segments as for the input, so the
            // difference shows what the render changed.
            s.siSdrImprovementDb =
                siSdrDb (outputProgramme.data(), cleanProgramme.data(), (int) cleanProgramme.size()) - inputSiSdrDb;
        }
        return s;
    }

    std::vector<Span> gaps, programme;
    // Indexed [h-1][window]. The gap arrays hold the windows of one gap after another in the order
    // of gaps, which the slicing in score relies on.
    std::vector<std::vector<double>> gapIn, programmeIn, gapHum, programmeHum, gapNoise;
    std::vector<float> cleanProgramme, inputProgramme;
    double inputSiSdrDb = 0.0;
};

// The engine learns from the lead and processes the whole item at amount 1, offline; the
// output is shifted back by the engine's latency.
std::vector<float> renderEngine (const HumItem& item, bool humEnabled, RenderScore& info)
{
    // A fresh engine per render, so no learned profile or canceller state passes between the two
    // renders of an item or between worker threads.
    NoiseReducerV2 engine;
    // Set for both renders, so hum_enable is the one setting in which the pair differs and their
    // score difference can be put down to it.
    engine.setTunable ("learn_auto", 0.0f);
    if (! humEnabled)
        engine.setTunable ("hum_enable", 0.0f);
    engine.prepare (fs);
    // Set before the first block is fed, together with the wait limit below, so the whole render
    // runs under the offline rules.
    engine.nonRealtime = true;
    // An offline render waits for the hum analysis; it must never be cut short here.
    engine.backgroundWaitLimitMilliseconds = 10 * 60 * 1000;
    // The learn is as long as the lead and starts with the first sample fed, so it covers hum and
    // noise without any programme.
    engine.startLearn (HumLayout::leadSeconds);

    // Read after prepare and the tunables, so it belongs to the configuration that is rendered.
    const int latency = engine.getLatencySamples();
    const int n = (int) item.input.size();
    // Fed on past the end with silence so the aligned output covers the whole item.
    std::vector<float> buffer ((std::size_t) (n + latency + blockSize), 0.0f);
    std::copy (item.input.begin(), item.input.end(), buffer.begin());
    // Processing is in place, so analyseBlock has to come first: after processBlock the buffer
    // holds output and the analysis would see the cleaned signal.
    for (int start = 0; start < (int) buffer.size(); start += blockSize)
    {
        // The 32 s item is exactly 3000 blocks, but the latency added to the buffer need not be a
        // multiple of 512, so the last block may be shorter.
        const int length = std::min (blockSize, (int) buffer.size() - start);
        engine.analyseBlock (buffer.data() + start, length, 1.0f);
        engine.processBlock (buffer.data() + start, length, 1.0f);
    }

    auto& store = engine.getProfileStore();
    // Read after the last block, when any lines have been collected; without loaded lines both
    // figures are 0 and the store's line set is not consulted.
    info.linesLoaded = store.areLinesLoaded() ? engine.getHumCanceller().getNumLines() : 0;
    info.fundamentalHz = store.areLinesLoaded() ? store.getHumLines().fundamentalHz : 0.0;
    // Input sample i comes out at i + latency, so dropping the first latency samples lines the
    // result up with the item at its original length.
    return std::vector<float> (buffer.begin() + latency, buffer.begin() + latency + n);
}

// The offline cleaner as `rq5 hum --out` runs it: analysis of the first 12 s with the
// plug-in's defaults, then cancellation over the whole buffer.
std::vector<float> renderOffline (const HumItem& item, bool& found, RenderScore& info)
{
    // Built from default tunables and not from the engine, so changes to the engine's settings in
    // renderEngine do not reach the offline cleaner.
    const auto config = HumConfig::fromTunables (EngineTunables {});
    HumLineSet lines;
    std::vector<HumLineInfo> lineInfo;
    HumAnalysisStats stats;
    // 576000 samples, exactly the lead, so the analysis sees no programme; the minimum guards an
    // input that is shorter.
    const int analysed = std::min ((int) item.input.size(), (int) (12.0 * fs));
    found = analyseHum (item.input.data(), analysed, fs, config, lines, lineInfo, stats);
    // Works on a copy, since the item is still needed for scoring. If no hum is found the input
    // comes back unchanged and scores about 0 dB, which misses the gap bar.
    std::vector<float> output (item.input);
    if (found)
        cancelHumOffline (output.data(), (int) output.size(), fs, config, lines);
    info.linesLoaded = found ? lines.numLines : 0;
    info.fundamentalHz = found ? lines.fundamentalHz : 0.0;
    return output;
}

using Clock = std::chrono::steady_clock;

// Wall time and not CPU time: with more jobs than cores it also counts the time a thread waits for
// its turn.
double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Runs one item from synthesis to scores on the calling thread. It touches no shared state of its
// own, which lets main call it from several workers at once.
ItemResult measureItem (const HumCase& humCase, int seedIndex, bool withOffline)
{
    ItemResult r;
    auto start = Clock::now();
    const auto item = synthesiseHumItem (humCase, seedIndex);
    r.synthesisSeconds = secondsSince (start);
    start = Clock::now();
    // Built once and used for all renders of the item, so they are compared with identical input
    // powers.
    const ItemMeasure measure (item);
    r.noisePink = item.pinkNoise;
    // Hum plus noise against the noise alone at the same lines. If the hum lifts a line's power to
    // 1000 times the noise under it, the floor reads 30 dB.
    r.gapFloorDb = medianLineAttenuationDb (measure.gapIn, measure.gapNoise);
    r.scoringSeconds = secondsSince (start);

    // Shared by the renders, each of which overwrites it, so its values must be copied out before
    // the next render starts.
    RenderScore info;
    start = Clock::now();
    auto output = renderEngine (item, true, info);
    r.onSeconds = secondsSince (start);
    start = Clock::now();
    r.on = measure.score (item, output, true, false);
    // Has to follow score, which returns a new RenderScore and would wipe line counts stored
    // earlier.
    r.on.linesLoaded = info.linesLoaded;
    r.on.fundamentalHz = info.fundamentalHz;
    r.scoringSeconds += secondsSince (start);

    start = Clock::now();
    output = renderEngine (item, false, info);
    r.referenceSeconds = secondsSince (start);
    start = Clock::now();
    // The line count and fundamental are not copied here, as the reference runs without hum
    // removal and the report does not print them.
    r.reference = measure.score (item, output, true, false);
    r.scoringSeconds += secondsSince (start);

    if (withOffline)
    {
        start = Clock::now();
        output = renderOffline (item, r.offlineFound, info);
        r.offlineSeconds = secondsSince (start);
        start = Clock::now();
        // Without SI-SDR and with humOnly, so the figure is the hum the cleaner missed and is not
        // limited by the noise it passes through.
        r.offline = measure.score (item, output, false, true);
        r.offline.linesLoaded = info.linesLoaded;
        r.offline.fundamentalHz = info.fundamentalHz;
        r.scoringSeconds += secondsSince (start);
    }
    return r;
}

// The width is a minimum, so 0 means no padding: 3.14159 with width 6 and two decimals gives two
// spaces and 3.14.
std::string fixed (double value, int width, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%*.*f", width, decimals, value);
    return text;
}

// Text longer than the width is returned whole, so a long case name pushes its row to the right
// and is not cut.
std::string padded (const std::string& text, int width)
{
    return text.size() >= (std::size_t) width ? text : text + std::string ((std::size_t) width - text.size(), ' ');
}

// One row of the table. Each worst value is the minimum over the items, since a larger figure is
// better in all of them.
struct CaseSummary
{
    double onMean = 0, onWorst = 0, referenceMean = 0, differenceWorst = 0, differenceMean = 0;
    double gapWorst = 0, programmeWorst = 0, referenceGapMean = 0, floorMean = 0, offlineGapWorst = 0;
    int linesMin = 0, offlineMissed = 0;
    std::string flags;
};

// Needs at least one result: with none the minima would stay at infinity. main guarantees it by
// raising the seed count to 1 or more.
CaseSummary summarise (const HumCase& humCase, const std::vector<ItemResult>& results, bool withOffline)
{
    CaseSummary s;
    const double n = (double) results.size();
    s.onWorst = s.differenceWorst = s.gapWorst = s.programmeWorst = s.offlineGapWorst = std::numeric_limits<double>::infinity();
    s.linesMin = std::numeric_limits<int>::max();
    for (const auto& r : results)
    {
        // Taken item by item before averaging or finding the worst, so both renders in a
        // difference share the same hum, noise and programme.
        const double difference = r.on.siSdrImprovementDb - r.reference.siSdrImprovementDb;
        s.onMean += r.on.siSdrImprovementDb / n;
        s.referenceMean += r.reference.siSdrImprovementDb / n;
        s.differenceMean += difference / n;
        s.referenceGapMean += r.reference.gapAttenuationDb / n;
        s.floorMean += r.gapFloorDb / n;
        s.onWorst = std::min (s.onWorst, r.on.siSdrImprovementDb);
        s.differenceWorst = std::min (s.differenceWorst, difference);
        s.gapWorst = std::min (s.gapWorst, r.on.gapAttenuationDb);
        s.programmeWorst = std::min (s.programmeWorst, r.on.programmeAttenuationDb);
        s.offlineGapWorst = std::min (s.offlineGapWorst, r.offline.gapAttenuationDb);
        s.linesMin = std::min (s.linesMin, r.on.linesLoaded);
        s.offlineMissed += r.offlineFound ? 0 : 1;
    }
    // A loss is a negative difference, hence the sign: -0.4 dB passes and -0.6 dB is flagged. The
    // comparisons use unrounded values, so a gap of 29.96 dB prints as 30.0 and still misses its
    // bar.
    if (s.differenceWorst < -maxSiSdrLossDb)
        s.flags += 'S';
    if (s.gapWorst < minGapAttenuationDb)
        s.flags += 'G';
    if (s.programmeWorst < minProgrammeAttenuationDb)
        s.flags += 'P';
    // The one bar on a mean. With fewer harmonics there is less hum energy to gain from, so other
    // cases are not held to it.
    if (humCase.harmonics == gainBarHarmonics && s.differenceMean < minGainOverReferenceDb)
        s.flags += 'K';
    // Without the offline cleaner its scores are the initial zeros, which would miss the bar in
    // every case.
    if (withOffline && s.offlineGapWorst < minGapAttenuationDb)
        s.flags += 'O';
    return s;
}

// Returns the exit status for main to pass on; 2 keeps a wrong command line apart from the 1 that
// --strict gives. The case counts in the text are written out and must follow describeHumCases.
int usage()
{
    std::cerr
        << "usage: rq5_hum_quality [--quick] [--seeds N] [--jobs N] [--filter TEXT] [--per-seed] [--no-offline] [--strict]\n"
           "  --quick        17 cases (mains 50/60, 10 and 40 harmonics, voice and piano, 5 and 20 dB, the step)\n"
           "                 and 4 seeds, instead of 37 cases and 12 seeds\n"
           "  --seeds N      items per case (default 12, or 4 with --quick)\n"
           "  --jobs N       items measured at once (default: the number of cores)\n"
           "  --filter TEXT  only the cases whose name contains TEXT (e.g. 60Hz_K40, piano, step)\n"
           "  --per-seed     also print every item's figures: the gaps one by one (engine on, reference,\n"
           "                 offline cleaner), lines loaded by the engine / found offline, the fundamentals\n"
           "  --no-offline   leave out the offline cleaner (about a third of the run time)\n"
           "  --strict       exit status 1 when a case misses a bar (otherwise always 0)\n";
    return 2;
}

// The bars are printed from their constants, but the 2 s skip is part of the text and has to be
// changed along with loadSkip.
void printLegend()
{
    std::cout << "\nSI-SDRi: SI-SDR improvement over the programme segments, dB (on: hum canceller on; ref: hum_enable 0).\n"
                 "on-ref: the difference per item. gap/prog: median over the lines of the line attenuation in the\n"
                 "noise-only gaps after the lead (the first 2 s after it skipped) and during the programme, worst item.\n"
                 "ref gap: the same in the gaps for the reference (mean). floor: how far the lines stand above the\n"
                 "broadband noise under them in the input's gaps (mean), roughly the most a gap figure can show when\n"
                 "the noise is left as it is. offl gap: the offline cleaner (rq5 hum --out), worst item; it leaves the\n"
                 "noise as it is, so its residual is taken without the noise and has no floor.\n"
                 "lines: fewest lines the engine loaded over the items.\n"
                 "Bars: S on-ref worst >= -"
              << maxSiSdrLossDb << " dB; G gap >= " << minGapAttenuationDb << " dB; P prog >= " << minProgrammeAttenuationDb
              << " dB; K mean on-ref >= " << minGainOverReferenceDb << " dB with " << gainBarHarmonics
              << " harmonics; O offline gap >= " << minGapAttenuationDb << " dB.\n";
}
} // namespace
} // namespace rq5::quality

int main (int argc, char** argv)
{
    using namespace rq5::quality;
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // An option that needs a value but stands last fails its test, falls through to the final
        // branch and prints the usage.
        const bool hasValue = i + 1 < argc;
        if (arg == "--quick")
            options.quick = true;
        else if (arg == "--strict")
            options.strict = true;
        else if (arg == "--no-offline")
            options.offline = false;
        else if (arg == "--per-seed")
            options.perSeed = true;
        else if (arg == "--seeds" && hasValue)
            options.seeds = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--jobs" && hasValue)
            options.jobs = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--filter" && hasValue)
            options.filter = argv[++i];
        else
            return usage();
    }
    // Settled after the loop, so --quick lowers the default wherever it stands and an explicit
    // --seeds wins over it.
    if (options.seeds < 0)
        options.seeds = options.quick ? 4 : 12;

    std::vector<HumCase> cases;
    // Without --filter the text is empty and is found in every name, so the whole grid is kept.
    for (const auto& c : describeHumCases (options.quick))
        if (c.name.find (options.filter) != std::string::npos)
            cases.push_back (c);
    if (cases.empty())
    {
        std::cerr << "rq5_hum_quality: no case matches '" << options.filter << "'\n";
        return 2;
    }

    // Items are numbered case by case, with all seeds of a case in a row; the workers turn the
    // number back into case and seed.
    const int total = (int) cases.size() * options.seeds;
    // Sized in full before the threads start. Each worker writes to its own element and nothing
    // reallocates, so the results need no lock.
    std::vector<std::vector<ItemResult>> results (cases.size(), std::vector<ItemResult> ((std::size_t) options.seeds));
    std::atomic<int> next { 0 }, done { 0 };
    std::mutex progressLock;
    const auto start = std::chrono::steady_clock::now();
    auto work = [&]
    {
        // The atomic increment hands each number to exactly one worker, and a free worker takes
        // the next item at once, so slow items do not hold up the others.
        for (int unit = next++; unit < total; unit = next++)
        {
            // With 12 seeds, unit 30 is case 2, seed 6.
            const auto c = (std::size_t) (unit / options.seeds);
            const int seed = unit % options.seeds;
            results[c][(std::size_t) seed] = measureItem (cases[c], seed, options.offline);
            // Held for the progress line alone, after the measuring. Counting inside the lock
            // keeps the printed numbers rising.
            const std::lock_guard<std::mutex> lock (progressLock);
            std::cerr << "\r" << ++done << "/" << total << " items" << std::flush;
        }
    };
    std::vector<std::thread> threads;
    // No more threads than items, as the extra ones would find nothing to do.
    for (int t = 0; t < std::min (options.jobs, total); ++t)
        threads.emplace_back (work);
    // The results may be read only after all workers have joined.
    for (auto& t : threads)
        t.join();
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::cerr << "\n";

    // The report goes to standard output and the progress to standard error, so a redirected
    // report stays free of the counter.
    std::cout << "hum quality: " << cases.size() << " cases x " << options.seeds << " seeds, "
              << fixed (HumLayout::totalSeconds, 0, 0) << " s items, " << fixed (wall, 0, 0) << " s wall time\n\n";
    const int nameWidth = 26;
    std::cout << padded ("case", nameWidth)
              << "  SI-SDRi on  worst    ref  on-ref worst   mean   gap   prog  ref gap  floor  offl gap  lines  bars\n";
    int violating = 0;
    for (std::size_t c = 0; c < cases.size(); ++c)
    {
        const auto s = summarise (cases[c], results[c], options.offline);
        // Counts cases and not flags: a case that misses three bars adds one.
        violating += s.flags.empty() ? 0 : 1;
        std::cout << padded (cases[c].name, nameWidth) << fixed (s.onMean, 12, 2) << fixed (s.onWorst, 7, 2)
                  << fixed (s.referenceMean, 7, 2) << fixed (s.differenceWorst, 13, 2) << fixed (s.differenceMean, 7, 2)
                  << fixed (s.gapWorst, 6, 1) << fixed (s.programmeWorst, 7, 1) << fixed (s.referenceGapMean, 9, 1)
                  << fixed (s.floorMean, 7, 1)
                  << (options.offline ? fixed (s.offlineGapWorst, 10, 1) : std::string (9, ' ') + "-") << std::setw (7)
                  << s.linesMin << "  " << (s.flags.empty() ? "ok" : s.flags)
                  << (s.offlineMissed > 0 ? " (offline found no hum in " + std::to_string (s.offlineMissed) + ")" : "") << "\n";

        if (options.perSeed)
            for (int seed = 0; seed < options.seeds; ++seed)
            {
                const auto& r = results[c][(std::size_t) seed];
                // Joins the gaps in time order, such as 38.2/35.0/36.1; a score that was never
                // filled in gives an empty text.
                const auto gaps = [] (const RenderScore& score)
                {
                    std::string text;
                    for (const double db : score.eachGapAttenuationDb)
                        text += (text.empty() ? "" : "/") + fixed (db, 0, 1);
                    return text;
                };
                std::cout << "    seed " << std::setw (2) << seed << (r.noisePink ? " pink " : " white") << "  SI-SDRi on "
                          << fixed (r.on.siSdrImprovementDb, 6, 2) << " ref " << fixed (r.reference.siSdrImprovementDb, 6, 2)
                          << "  gaps on " << gaps (r.on) << " ref " << gaps (r.reference) << " offl " << gaps (r.offline)
                          << "  prog on " << fixed (r.on.programmeAttenuationDb, 0, 1) << " ref "
                          << fixed (r.reference.programmeAttenuationDb, 0, 1) << " offl "
                          << fixed (r.offline.programmeAttenuationDb, 0, 1) << "  floor " << fixed (r.gapFloorDb, 0, 1)
                          << "  lines " << r.on.linesLoaded << "/" << r.offline.linesLoaded << "  f0 "
                          << fixed (r.on.fundamentalHz, 0, 3) << "/" << fixed (r.offline.fundamentalHz, 0, 3) << "\n";
            }
    }
    printLegend();

    // Where the time goes, per item on its thread.
    double stage[5] = {};
    for (const auto& perCase : results)
        for (const auto& r : perCase)
        {
            // Adding each share of the total builds the mean per item. The stages run on parallel
            // threads, so with several jobs their sum times the item count can exceed the wall
            // time.
            stage[0] += r.synthesisSeconds / total;
            stage[1] += r.onSeconds / total;
            stage[2] += r.referenceSeconds / total;
            stage[3] += r.offlineSeconds / total;
            stage[4] += r.scoringSeconds / total;
        }
    std::cout << "\nseconds per item: synthesis " << fixed (stage[0], 0, 2) << ", engine on " << fixed (stage[1], 0, 2)
              << " (with its wait for the hum analysis), reference " << fixed (stage[2], 0, 2) << ", offline cleaner "
              << fixed (stage[3], 0, 2) << ", scoring " << fixed (stage[4], 0, 2) << "\n";
    std::cout << "\n" << violating << " of " << cases.size() << " cases miss a bar\n";
    return options.strict && violating > 0 ? 1 : 0;
}
