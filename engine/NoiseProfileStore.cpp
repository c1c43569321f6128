/*
 * Keeps one engine's noise profile together with its mains-hum lines, fits both to the FFT grid
 * the engine runs on, and hands copies to readers and to saved state. The profile is kept on the
 * grid it was learned or loaded on, and the per-bin arrays are derived from it for the current
 * grid. A commit, a restore and a clear each end by publishing: the state is copied into a free
 * snapshot slot, which then becomes the current one. Saving to XML works from such a snapshot
 * rather than from the live arrays. prepare has to run before a commit, because it sizes the
 * arrays the commit copies.
 */
#include "engine/NoiseProfileStore.h"

#include "engine/ProfileResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
constexpr int maxRestoredBins = 4097; // the largest main-engine profile (N 8192)
// With the 1 ms sleep before each retry, a blocking publication gives up after about 100 s at the
// earliest.
constexpr int publishRetries = 100000;
// The writer and the reader both use the offsets 0, 4 and 8 within a record, so a change here has
// to be made in encodeLines and restoreFromXml together. 40 lines take 480 bytes.
constexpr size_t lineRecordBytes = 12; // int32 harmonic, float in-phase, float quadrature

void writeLittleEndian (char* destination, juce::uint32 value) noexcept
{
    // Swaps only on big-endian machines, so a saved profile has the same bytes on every platform.
    const juce::uint32 bits = juce::ByteOrder::swapIfBigEndian (value);
    std::memcpy (destination, &bits, sizeof (bits));
}

void writeFloat (char* destination, float value) noexcept
{
    juce::uint32 bits = 0;
    // Copying the bits avoids reading a float through an integer pointer, which the aliasing rules
    // forbid.
    std::memcpy (&bits, &value, sizeof (bits));
    writeLittleEndian (destination, bits);
}

float readFloat (const char* source) noexcept
{
    const juce::uint32 bits = juce::ByteOrder::littleEndianInt (source);
    float value = 0.0f;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// Magnitudes that cannot be a noise level (NaN, infinite, negative) count as silence.
float sanitised (float value) noexcept
{
    // NaN fails the first comparison and infinity the second test, so both become 0, as does -0.5.
    return (value >= 0.0f && std::isfinite (value)) ? value : 0.0f;
}

juce::String encodeFloats (const float* values, size_t count)
{
    juce::MemoryBlock block (count * sizeof (float));
    auto* bytes = static_cast<char*> (block.getData());
    for (size_t i = 0; i < count; ++i)
        writeFloat (bytes + 4 * i, values[i]);
    // The text starts with the byte count and a dot, which decodeExact relies on to check the size
    // before decoding.
    return block.toBase64Encoding();
}

juce::String encodeLines (const HumLineSet& lines, int count)
{
    juce::MemoryBlock block ((size_t) count * lineRecordBytes);
    auto* bytes = static_cast<char*> (block.getData());
    for (int i = 0; i < count; ++i)
    {
        char* record = bytes + (size_t) i * lineRecordBytes;
        writeLittleEndian (record, (juce::uint32) lines.harmonic[(size_t) i]);
        writeFloat (record + 4, lines.inPhase[(size_t) i]);
        writeFloat (record + 8, lines.quadrature[(size_t) i]);
    }
    return block.toBase64Encoding();
}

void decodeFloats (const juce::MemoryBlock& block, std::vector<float>& destination)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    // The size of the block decides the number of values; restoreFromXml passes only blocks whose
    // length decodeExact has already matched to the bin count.
    const size_t count = block.getSize() / sizeof (float);
    destination.resize (count);
    for (size_t i = 0; i < count; ++i)
        destination[i] = sanitised (readFloat (bytes + 4 * i));
}

// The two failures are kept apart so that a refused profile can name its cause; for hum data
// either one just drops the lines.
enum class Decoded
{
    ok,
    badEncoding,
    wrongSize
};

// Decodes a base64 attribute that must hold exactly expectedBytes; a missing attribute
// decodes as empty. The framework's format starts with the decoded byte count, and its
// decoder allocates whatever that count says before looking at the data: a negative count
// would become an enormous allocation, so it is refused as bad encoding, and any count other
// than the expected one is reported as a size mismatch without decoding.
Decoded decodeExact (const juce::XmlElement& element, const juce::Identifier& name, juce::int64 expectedBytes,
                     juce::MemoryBlock& result, juce::int64& decodedBytes)
{
    result.reset();
    decodedBytes = 0;

    if (! element.hasAttribute (name.toString()))
        return expectedBytes == 0 ? Decoded::ok : Decoded::wrongSize;

    const juce::String text = element.getStringAttribute (name);
    const int dot = text.indexOfChar ('.');
    if (dot < 0)
        return Decoded::badEncoding;

    // For 513 bins the text has to begin with "2052."; a text beginning with "2048." is reported
    // as a wrong size with 2048 as the decoded count.
    const juce::int64 declaredBytes = text.substring (0, dot).getLargeIntValue();
    if (declaredBytes < 0)
        return Decoded::badEncoding;

    if (declaredBytes != expectedBytes)
    {
        decodedBytes = declaredBytes;
        return Decoded::wrongSize;
    }

    if (! result.fromBase64Encoding (text))
        return Decoded::badEncoding;

    // Measured again on the decoded block, since the callers go on to read records from it without
    // bounds checks of their own.
    decodedBytes = (juce::int64) result.getSize();
    return decodedBytes == expectedBytes ? Decoded::ok : Decoded::wrongSize;
}

namespace attr
{
// These names are the saved format, shared by toXml and restoreFromXml. Renaming one makes
// existing saved profiles lose that attribute.
const juce::Identifier ready ("ready"), numBins ("numBins"), fftSize ("fftSize"), sampleRate ("sampleRate"), profile ("profile"),
    f0 ("f0"), numLines ("numLines"), phased ("phased"), lines ("lines"), cleanFftSize ("cleanFftSize"),
    cleanSampleRate ("cleanSampleRate"), cleanProfile ("cleanProfile");
}

const char* const humTag = "Hum";
} // namespace

//==============================================================================================
NoiseProfileStore::NoiseProfileStore (bool isChildEngine) : child (isChildEngine)
{
    // Reserved once so that commits, hum results and publications only ever copy into
    // existing capacity.
    profileSource.reserve ((size_t) maxProfileBins);
    // fillSlot and commitLearnedProfile are noexcept, so an allocation that failed inside one of
    // their assign calls would end the process; the reserved capacity keeps these copies from
    // allocating.
    cleanProfile.reserve ((size_t) maxProfileBins);

    for (auto& slot : slots)
    {
        slot.profile.reserve ((size_t) maxProfileBins);
        slot.cleanProfile.reserve ((size_t) maxProfileBins);
    }

    for (auto& count : readerCounts)
        count.store (0);
}

void NoiseProfileStore::prepare (int newFftSize, int newActiveBins, double newSampleRate)
{
    // Checked before any member changes, so a refused size leaves the previous grid in force.
    if (newActiveBins < 1 || newActiveBins > maxProfileBins)
        throw std::length_error ("NoiseProfileStore: unsupported number of bins");

    fftSize = newFftSize;
    activeBins = newActiveBins;
    sampleRate = newSampleRate;

    const auto bins = (size_t) activeBins;
    storedProfile.assign (bins, 0.0f);
    effectiveProfile.assign (bins, 0.0f);
    lineAttenuation.assign (bins, 0.0f);
    // 1 is the neutral power ratio, meaning that the profile holds no line in that bin, just as 0
    // is the neutral logarithmic attenuation.
    lineCleanPowerRatio.assign (bins, 1.0f);
    scratch.assign (bins, 0.0f);

    // profileSource is not touched by a change of grid. Going from 2048 to 4096 and back therefore
    // resamples the original each time, and no loss builds up.
    rebuildForGrid();
}

void NoiseProfileStore::rebuildForGrid() noexcept
{
    // The stored profile has to be ready first, because rebuildLineAttenuation compares the clean
    // profile with it.
    resampleProfile (profileSource.data(), (int) profileSource.size(), sourceFftSize, rateOr (sourceSampleRate),
                     storedProfile.data(), activeBins, fftSize, sampleRate);
    std::copy (storedProfile.begin(), storedProfile.end(), effectiveProfile.begin());
    // The effective profile has just been reset to the stored one, so no line lowering is in
    // effect.
    lineLoweringActive = false;
    rebuildLineAttenuation();
}

void NoiseProfileStore::rebuildLineAttenuation() noexcept
{
    std::fill (lineAttenuation.begin(), lineAttenuation.end(), 0.0f);
    std::fill (lineCleanPowerRatio.begin(), lineCleanPowerRatio.end(), 1.0f);

    // The neutral values set above stay in place when there are no lines, so hum data from an
    // earlier profile cannot leave a trace.
    if (! linesLoaded || cleanProfile.empty())
        return;

    // scratch is shared with commitLearnedProfile; its contents hold only until the next user
    // overwrites them.
    resampleProfile (cleanProfile.data(), (int) cleanProfile.size(), cleanFftSize, rateOr (cleanSampleRate), scratch.data(),
                     activeBins, fftSize, sampleRate);

    for (size_t k = 0; k < lineAttenuation.size(); ++k)
    {
        const double stored = storedProfile[k];
        const double clean = scratch[k];
        // Bins that are practically silent, or where the clean profile is not lower, keep 0 and 1.
        // The result is therefore never a boost.
        if (stored > 1.0e-20 && stored > clean)
        {
            // A natural logarithm of the amplitude ratio. With stored 0.02 and clean 0.01 it is ln
            // 0.5 = -0.693, and the power ratio below is exp (-1.386) = 0.25. The floor keeps a
            // clean value of 0 from giving minus infinity.
            lineAttenuation[k] = (float) (std::log (std::max (1.0e-20, clean)) - std::log (stored));
            lineCleanPowerRatio[k] = (float) std::exp (2.0 * lineAttenuation[k]);
        }
    }
}

//==============================================================================================
bool NoiseProfileStore::commitLearnedProfile (const NoiseProfileStore* parent, float lowCeil) noexcept
{
    // The child learns the low band at twice the resolution; its profile may not rise far
    // above what the main engine learned for the same frequencies.
    if (child && parent != nullptr && parent->profileReady.load() && lowCeil > 0.0f && parent->fftSize > 0)
    {
        // Starts from the parent's source profile, not from its stored one, so the values are
        // resampled once, straight to the child's grid.
        resampleProfile (parent->profileSource.data(), (int) parent->profileSource.size(), parent->sourceFftSize,
                         parent->rateOr (parent->sourceSampleRate), scratch.data(), activeBins, fftSize, sampleRate);

        // The leading 0.25 makes this a floating-point division; the two integer sizes alone would
        // be truncated. With an FFT twice the parent's length and lowCeil 2, the factor is 2 *
        // sqrt (0.5) = 1.414.
        const double factor = lowCeil * std::sqrt (0.25 * fftSize / parent->fftSize);
        for (size_t k = 0; k < effectiveProfile.size(); ++k)
            effectiveProfile[k] = std::min (effectiveProfile[k], (float) (factor * scratch[k]));
    }

    // The effective profile is the input of a commit: the learned values must already be in it.
    // The engine's own grid becomes the source grid, so the stored profile is a plain copy and
    // needs no resampling.
    profileSource.assign (effectiveProfile.begin(), effectiveProfile.end());
    sourceFftSize = fftSize;
    sourceSampleRate = sampleRate;
    std::copy (effectiveProfile.begin(), effectiveProfile.end(), storedProfile.begin());
    // fillSlot copies this flag into the snapshot, so it has to be set before publishing.
    profileReady.store (true);

    return publishSnapshot (false);
}

bool NoiseProfileStore::loadHumData (const HumLineSet& lines, const float* clean, int numValues, int newCleanFftSize,
                                     double newCleanSampleRate) noexcept
{
    // The upper limit keeps the copy below within the reserved capacity. A null pointer is
    // accepted only with a count of 0. Nothing has changed yet when the data is refused.
    if (numValues < 0 || numValues > maxProfileBins || (clean == nullptr && numValues > 0))
        return false;

    // Only the hum data is replaced here; the line attenuation and the published snapshot stay as
    // they were until they are rebuilt and published separately.
    humLines = lines;
    cleanProfile.assign (clean, clean + numValues);
    cleanFftSize = newCleanFftSize;
    cleanSampleRate = newCleanSampleRate;
    linesLoaded = true;
    return true;
}

//==============================================================================================
void NoiseProfileStore::fillSlot (ProfileSnapshot& slot) const noexcept
{
    slot.ready = profileReady.load();
    slot.fftSize = sourceFftSize;
    slot.sampleRate = sourceSampleRate;
    slot.profile.assign (profileSource.begin(), profileSource.end());

    // Lines without a clean profile are of no use to a reader, so a snapshot carries both or
    // neither.
    slot.hasLines = linesLoaded && humLines.numLines >= 1 && ! cleanProfile.empty();
    if (slot.hasLines)
    {
        slot.lines = humLines;
        slot.cleanFftSize = cleanFftSize;
        slot.cleanSampleRate = cleanSampleRate;
        slot.cleanProfile.assign (cleanProfile.begin(), cleanProfile.end());
    }
    else
    {
        // Slots are reused, so the hum data of an earlier publication has to be wiped.
        slot.lines = HumLineSet {};
        slot.cleanFftSize = 0;
        slot.cleanSampleRate = 0.0;
        slot.cleanProfile.clear();
    }
}

bool NoiseProfileStore::tryPublish() noexcept
{
    // A lock that is tried but never waited for: if another publication is running, this one fails
    // at once and publishSnapshot decides what to do.
    if (writerBusy.exchange (1, std::memory_order_acquire) != 0)
        return false;

    // Never the current slot, never one a reader is copying. The reader counts and the
    // current index use sequentially consistent operations: a reader that counted itself in
    // and still sees its slot current is seen by every later publication.
    const int current = currentSlot.load();
    int chosen = -1;
    for (int s = 0; s < numSnapshotSlots; ++s)
    {
        if (s != current && readerCounts[(size_t) s].load() == 0)
        {
            chosen = s;
            break;
        }
    }

    if (chosen >= 0)
    {
        // The slot is filled before its index is stored, so a reader that sees the new index finds
        // a complete snapshot. If every other slot is being read, the old snapshot stays current.
        fillSlot (slots[(size_t) chosen]);
        currentSlot.store (chosen);
    }

    // Reached whether or not a slot was found; leaving the flag set would make every later
    // publication fail.
    writerBusy.store (0, std::memory_order_release);
    return chosen >= 0;
}

bool NoiseProfileStore::publishSnapshot (bool blocking) noexcept
{
    if (tryPublish())
        return true;

    if (! blocking)
    {
        // Leaves a note for retryPendingPublication, so the caller need not wait.
        publishPending.store (true);
        return false;
    }

    for (int attempt = 0; attempt < publishRetries; ++attempt)
    {
        juce::Thread::sleep (1);
        if (tryPublish())
            return true;
    }

    return false;
}

bool NoiseProfileStore::retryPendingPublication() noexcept
{
    // The flag is cleared before the attempt, not after it. If the attempt fails, publishSnapshot
    // sets it again, and a request that arrives meanwhile is not wiped out.
    if (! publishPending.exchange (false))
        return false;

    return publishSnapshot (false);
}

ProfileSnapshot NoiseProfileStore::readSnapshot() const
{
    ProfileSnapshot copy;
    if (visitSnapshot ([&copy] (const ProfileSnapshot& snapshot) { copy = snapshot; }))
        return copy;

    // With no snapshot to visit, the answer is a silent profile on the current grid.
    copy.fftSize = fftSize;
    copy.sampleRate = sampleRate;
    copy.profile.assign ((size_t) activeBins, 0.0f);
    return copy;
}

//==============================================================================================
std::unique_ptr<juce::XmlElement> NoiseProfileStore::toXml (const juce::String& tagName, int targetFftSize) const
{
    const ProfileSnapshot snapshot = readSnapshot();

    std::vector<float> values = snapshot.profile;
    int valuesFftSize = snapshot.fftSize;

    // A target of 0 keeps the snapshot's own grid. A target of 2048 gives 1025 values, and the
    // rate is the same on both sides, so only the bin spacing changes.
    if (targetFftSize > 0 && targetFftSize != snapshot.fftSize)
    {
        const double rate = rateOr (snapshot.sampleRate);
        values.assign ((size_t) (targetFftSize / 2 + 1), 0.0f);
        resampleProfile (snapshot.profile, snapshot.fftSize, rate, values, targetFftSize, rate);
        valuesFftSize = targetFftSize;
    }

    auto element = std::make_unique<juce::XmlElement> (tagName);
    // clear lowers the live flag before it publishes, so testing both avoids marking a
    // just-cleared profile as ready from an older snapshot.
    element->setAttribute (attr::ready, snapshot.ready && profileReady.load() ? "1" : "0");
    element->setAttribute (attr::numBins, (int) values.size());
    element->setAttribute (attr::fftSize, valuesFftSize);
    element->setAttribute (attr::sampleRate, snapshot.sampleRate);
    element->setAttribute (attr::profile, encodeFloats (values.data(), values.size()));

    // The clean profile is kept on its own grid, and a restore demands that its FFT size equal the
    // profile's, so an export for a chosen size leaves the hum data out.
    if (targetFftSize == 0 && snapshot.hasLines)
    {
        const auto& lines = snapshot.lines;
        const int count = juce::jlimit (0, HumLineSet::maxLines, (int) lines.numLines);

        auto* hum = element->createNewChildElement (humTag);
        hum->setAttribute (attr::f0, lines.fundamentalHz);
        hum->setAttribute (attr::numLines, count);
        if (lines.phased)
            hum->setAttribute (attr::phased, "1");
        hum->setAttribute (attr::lines, encodeLines (lines, count));
        hum->setAttribute (attr::cleanFftSize, snapshot.cleanFftSize);
        hum->setAttribute (attr::cleanSampleRate, snapshot.cleanSampleRate);
        hum->setAttribute (attr::cleanProfile, encodeFloats (snapshot.cleanProfile.data(), snapshot.cleanProfile.size()));
    }

    return element;
}

ProfileRestoreResult NoiseProfileStore::restoreFromXml (const juce::XmlElement& element, const RestoreContext& context)
{
    const auto refuse = [] (const juce::String& reason)
    {
        juce::Logger::writeToLog (reason);
        return ProfileRestoreResult::refused (reason);
    };

    const int numBins = element.getIntAttribute (attr::numBins, 0);
    const bool ready = element.getIntAttribute (attr::ready, 0) != 0;
    const bool hasFftSize = element.hasAttribute (attr::fftSize.toString());
    // Without an FFT size it follows from the bins: 1025 give 2 * 1025 - 2 = 2048. The 64-bit
    // arithmetic keeps an absurd bin count from overflowing before the header check rejects it.
    const juce::int64 blobFftSize =
        hasFftSize ? (juce::int64) element.getIntAttribute (attr::fftSize) : 2 * (juce::int64) numBins - 2;
    double rate = element.getDoubleAttribute (attr::sampleRate, 0.0);

    // A blob without an FFT size (the first-generation engine's) was made at the rate the
    // engine runs at; so was one that does not name its rate.
    if (! hasFftSize)
        rate = context.enginePrepared ? sampleRate : 0.0;
    else if (rate == 0.0 && context.enginePrepared)
        rate = sampleRate;

    // A rate of NaN fails the comparison, while 0 passes and stands for an unknown rate.
    bool headerValid = numBins >= 3 && numBins <= maxRestoredBins && rate >= 0.0;
    // The main engine's profile must cover the whole spectrum, for example 4097 bins for 8192; a
    // child's may stop early, since it holds only the low band.
    if (headerValid)
        headerValid = child ? (blobFftSize >= 4 && numBins <= blobFftSize / 2 + 1) : (numBins == blobFftSize / 2 + 1);

    if (! headerValid)
    {
        return refuse ("[RQ-5] NoiseProfile restore skipped: invalid header (numBins=" + juce::String (numBins)
                       + " fftSize=" + juce::String (blobFftSize) + ")");
    }

    const juce::int64 expectedBytes = (juce::int64) numBins * 4;
    juce::MemoryBlock decoded;
    juce::int64 decodedBytes = 0;

    switch (decodeExact (element, attr::profile, expectedBytes, decoded, decodedBytes))
    {
        case Decoded::badEncoding: return refuse ("[RQ-5] NoiseProfile restore failed: base64 decode error");

        case Decoded::wrongSize:
            return refuse ("[RQ-5] NoiseProfile restore failed: byte size mismatch (" + juce::String (decodedBytes) + " vs "
                           + juce::String (expectedBytes) + ")");

        case Decoded::ok: break;
    }

    // Every refusal lies above this point, so a rejected blob leaves the current profile and the
    // running jobs alone.
    if (context.cancelBackgroundJobs)
        context.cancelBackgroundJobs();

    // Lines belong to the profile they came with. They count again only if the hum data below
    // passes every check.
    linesLoaded = false;
    decodeFloats (decoded, profileSource);
    sourceFftSize = (int) blobFftSize;
    sourceSampleRate = rate;

    const auto* hum = element.getChildByName (humTag);
    if (hum != nullptr && ready && (child || context.usesHumProcessing) && context.humEnabled)
    {
        const int numLines = hum->getIntAttribute (attr::numLines, 0);
        const double f0 = hum->getDoubleAttribute (attr::f0, 0.0);
        const int humCleanFftSize = hum->getIntAttribute (attr::cleanFftSize, 0);
        const double humCleanRate = hum->getDoubleAttribute (attr::cleanSampleRate, 0.0);

        juce::MemoryBlock lineBytes, cleanBytes;
        juce::int64 ignored = 0;

        // Hum data that fails a check does not refuse the restore; the profile is then used
        // without lines. The sizes and rates are compared exactly, so a profile of unknown rate
        // (0) never gets lines.
        bool accepted =
            numLines >= 1 && numLines <= HumLineSet::maxLines && f0 >= 20.0 && f0 <= 200.0 && humCleanFftSize > 3
            && humCleanFftSize == blobFftSize && humCleanRate > 0.0 && humCleanRate == rate
            && decodeExact (*hum, attr::lines, (juce::int64) numLines * (juce::int64) lineRecordBytes, lineBytes, ignored)
                   == Decoded::ok
            && decodeExact (*hum, attr::cleanProfile, expectedBytes, cleanBytes, ignored) == Decoded::ok;

        // Records are gathered in a local set, so a bad one halfway through cannot leave humLines
        // partly overwritten.
        HumLineSet lines;
        if (accepted)
        {
            lines.valid = true;
            lines.phased = hum->getIntAttribute (attr::phased, 0) == 1;
            lines.fundamentalHz = f0;
            lines.numLines = numLines;

            const auto* bytes = static_cast<const char*> (lineBytes.getData());
            int previousHarmonic = 0;
            for (int i = 0; i < numLines && accepted; ++i)
            {
                const char* record = bytes + (size_t) i * lineRecordBytes;
                const auto harmonic = (std::int32_t) juce::ByteOrder::littleEndianInt (record);
                const float inPhase = readFloat (record + 4);
                const float quadrature = readFloat (record + 8);

                // Harmonics must rise strictly, which also rules out duplicates: 1, 3, 5 passes,
                // while 1, 3, 3 rejects the whole set.
                accepted = harmonic >= 1 && harmonic <= 1000 && harmonic > previousHarmonic && std::isfinite (inPhase)
                           && std::isfinite (quadrature);

                lines.harmonic[(size_t) i] = harmonic;
                lines.inPhase[(size_t) i] = inPhase;
                lines.quadrature[(size_t) i] = quadrature;
                previousHarmonic = harmonic;
            }
        }

        if (accepted)
        {
            humLines = lines;
            decodeFloats (cleanBytes, cleanProfile);
            cleanFftSize = humCleanFftSize;
            cleanSampleRate = humCleanRate;
            linesLoaded = true;
        }
    }

    rebuildForGrid();
    profileReady.store (ready);

    // Called after rebuildForGrid, so the line set and its attenuation are in place for this grid.
    if (linesLoaded && context.loadHumCanceller)
        context.loadHumCanceller();

    // May sleep while it waits for a free slot, so neither a restore nor clear belongs on the
    // audio thread.
    publishSnapshot (true);
    return ProfileRestoreResult::accepted();
}

void NoiseProfileStore::clear() noexcept
{
    // The source is zeroed along with the derived arrays; otherwise the next prepare would bring
    // the old profile back.
    profileSource.assign ((size_t) activeBins, 0.0f);
    sourceFftSize = fftSize;
    sourceSampleRate = sampleRate;

    std::fill (storedProfile.begin(), storedProfile.end(), 0.0f);
    std::fill (effectiveProfile.begin(), effectiveProfile.end(), 0.0f);
    std::fill (lineAttenuation.begin(), lineAttenuation.end(), 0.0f);
    std::fill (lineCleanPowerRatio.begin(), lineCleanPowerRatio.end(), 1.0f);
    lineLoweringActive = false;

    profileReady.store (false);
    linesLoaded = false;
    publishSnapshot (true);
}
