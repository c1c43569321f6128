/*
 * Holds the host parameters as one macro table and expands it several times: into an array of
 * rows, into identifier constants, into an index enum and into a list of identifiers. Since these
 * all come from the same lines, their order and number cannot drift apart. The row expansion
 * evaluates the traits and the owner, using small constexpr helpers that serve as the table's
 * vocabulary. The expansions in ParameterIds use just the identifier and drop the rest. The layout
 * builder then reads the rows to create the JUCE parameters.
 */
#pragma once

// The host parameters, one row each: identifier, display name, type with range, default and
// text rule, and the stage that reads it. Everything else about a parameter (its identifier
// constant, its index, its place in the layout, which settings record carries it) is derived
// from its row, so adding a parameter is one edit here plus the field its stage reads.
//
// Hosts list the parameters in row order; projects, automation and the A/B slots address
// them by identifier, and choice lists by index. Rows are never renamed or reordered.
//
// X (identifier, display name, type with range, default and text rule, owning stage)
// clang-format off
#define RQ5_PARAMETER_TABLE(X)                                                                                      \
    X (calmoAmount,  "Noise Amount",           floating (0.0f, 1.0f, 0.01f, 1.0f, 1.0f),                noise)      \
    X (outputGain,   "Output Gain",            floating (-24.0f, 24.0f, 0.1f, 1.0f, 0.0f, decibels),    output)     \
    X (isLearning,   "Learn",                  toggle (notAutomatable),                                 learn)      \
    X (nrEnabled,    "Noise Enabled",          toggle(),                                                noise)      \
    X (eq1En,        "EQ Band1 Enable",        toggle(),                                                equaliser)  \
    X (eq1Type,      "EQ Band1 Type",          toggle(),                                                equaliser)  \
    X (eq1Freq,      "EQ Band1 Freq",          floating (20.0f, 20000.0f, 0.1f, 0.3f, 100.0f),          equaliser)  \
    X (eq1Gain,      "EQ Band1 Gain",          floating (-18.0f, 18.0f, 0.1f, 1.0f, 0.0f),              equaliser)  \
    X (eq1Q,         "EQ Band1 Q",             floating (0.1f, 10.0f, 0.01f, 0.35f, 0.707f),            equaliser)  \
    X (eq2En,        "EQ Band2 Enable",        toggle(),                                                equaliser)  \
    X (eq2Freq,      "EQ Band2 Freq",          floating (20.0f, 20000.0f, 0.1f, 0.3f, 1000.0f),         equaliser)  \
    X (eq2Gain,      "EQ Band2 Gain",          floating (-18.0f, 18.0f, 0.1f, 1.0f, 0.0f),              equaliser)  \
    X (eq2Q,         "EQ Band2 Q",             floating (0.1f, 10.0f, 0.01f, 0.35f, 1.0f),              equaliser)  \
    X (eq3En,        "EQ Band3 Enable",        toggle(),                                                equaliser)  \
    X (eq3Freq,      "EQ Band3 Freq",          floating (20.0f, 20000.0f, 0.1f, 0.3f, 2000.0f),         equaliser)  \
    X (eq3Gain,      "EQ Band3 Gain",          floating (-18.0f, 18.0f, 0.1f, 1.0f, 0.0f),              equaliser)  \
    X (eq3Q,         "EQ Band3 Q",             floating (0.1f, 10.0f, 0.01f, 0.35f, 1.0f),              equaliser)  \
    X (eq4En,        "EQ Band4 Enable",        toggle(),                                                equaliser)  \
    X (eq4Type,      "EQ Band4 Type",          toggle(),                                                equaliser)  \
    X (eq4Freq,      "EQ Band4 Freq",          floating (20.0f, 20000.0f, 0.1f, 0.3f, 8000.0f),         equaliser)  \
    X (eq4Gain,      "EQ Band4 Gain",          floating (-18.0f, 18.0f, 0.1f, 1.0f, 0.0f),              equaliser)  \
    X (eq4Q,         "EQ Band4 Q",             floating (0.1f, 10.0f, 0.01f, 0.35f, 0.707f),            equaliser)  \
    X (resoEnabled,  "Resonance Enabled",      toggle(),                                                legacyResonance) \
    X (resoAmount,   "Resonance Amount",       floating (0.0f, 1.0f, 0.01f, 1.0f, 0.5f),                legacyResonance) \
    X (resoLowFreq,  "Resonance Low Freq",     floating (20.0f, 20000.0f, 1.0f, 0.3f, 200.0f, frequency),  legacyResonance) \
    X (resoHighFreq, "Resonance High Freq",    floating (20.0f, 20000.0f, 1.0f, 0.3f, 8000.0f, frequency), legacyResonance) \
    X (hostBypass,   "Bypass",                 toggle(),                                                bypass)     \
    X (rsOn,         "Resonance",              toggle(),                                                resonance)  \
    X (rsDepth,      "Resonance Depth",        floating (0.0f, 24.0f, 0.1f, 1.0f, 12.0f, decibels),     resonance)  \
    X (rsFocus,      "Resonance Focus",        floating (0.0f, 100.0f, 1.0f, 1.0f, 50.0f, percent),     resonance)  \
    X (rsSharp,      "Resonance Sharpness",    floating (-100.0f, 100.0f, 1.0f, 1.0f, 0.0f, percent),   resonance)  \
    X (rsThresh,     "Resonance Threshold",    floating (0.0f, 15.0f, 0.1f, 1.0f, 5.0f, decibels),      resonance)  \
    X (rsAttack,     "Resonance Attack",       floating (0.5f, 200.0f, 0.1f, 0.4f, 5.0f, milliseconds), resonance)  \
    X (rsRelease,    "Resonance Release",      floating (10.0f, 2000.0f, 1.0f, 0.4f, 80.0f, milliseconds), resonance) \
    X (rsLow,        "Resonance Low",          floating (20.0f, 20000.0f, 1.0f, 0.3f, 200.0f, frequency),  resonance) \
    X (rsHigh,       "Resonance High",         floating (20.0f, 20000.0f, 1.0f, 0.3f, 8000.0f, frequency), resonance) \
    X (rsBand1,      "Resonance Band 100 Hz",  floating (-100.0f, 100.0f, 1.0f, 1.0f, 0.0f, percent),   resonance)  \
    X (rsBand2,      "Resonance Band 300 Hz",  floating (-100.0f, 100.0f, 1.0f, 1.0f, 0.0f, percent),   resonance)  \
    X (rsBand3,      "Resonance Band 1 kHz",   floating (-100.0f, 100.0f, 1.0f, 1.0f, 0.0f, percent),   resonance)  \
    X (rsBand4,      "Resonance Band 3 kHz",   floating (-100.0f, 100.0f, 1.0f, 1.0f, 0.0f, percent),   resonance)  \
    X (rsBand5,      "Resonance Band 10 kHz",  floating (-100.0f, 100.0f, 1.0f, 1.0f, 0.0f, percent),   resonance)  \
    X (rsStereo,     "Resonance Stereo",       choice (stereoModes, 1),                                 resonance)  \
    X (source,       "Source",                 choice (sources, 0, notAutomatable),                     source)     \
    X (nrFloor,      "Noise Floor",            floating (-40.0f, -12.0f, 0.5f, 1.0f, -25.0f, decibels), noise)      \
    X (nrAdaptOn,    "Adaptive Floor",         toggle(),                                                noise)      \
    X (nrAdapt,      "Adaptive Floor Offset",  floating (-20.0f, 10.0f, 0.5f, 1.0f, -10.0f, decibels),  noise)      \
    X (quality,      "Quality",                choice (qualities, 1, notAutomatable),                   quality)
// clang-format on

namespace ParameterTable
{
// Selects the builder in ParameterLayout::create(). A new kind needs a case there, or its rows
// would add no parameter and later ones would sit at positions below their Index value.
enum class Kind
{
    floating,
    toggle,
    choice
};
// Selects how a float's value is written. A new rule needs a case in makeFloat(), which otherwise
// leaves the format empty and falls back to JUCE's text.
enum class Text
{
    // Used by rows that name no rule, such as the equaliser's, and by toggles and choices.
    framework,
    decibels,
    percent,
    milliseconds,
    frequency
};
// Names a list instead of holding it, so the table can stay constexpr while the strings are built
// at run time by choiceNames().
enum class Choices
{
    // For rows that are not choices; choiceNames() answers it with an empty list.
    none,
    stereoModes,
    sources,
    qualities
};

// Who reads a parameter: the stage whose settings record carries it, or the processor part
// that acts on it.
enum class Stage
{
    // Its rows are not adjacent: calmoAmount and nrEnabled stand near the top, nrFloor, nrAdaptOn
    // and nrAdapt near the end. Membership therefore has to be read from the stage, not from a
    // range of positions.
    noise,
    resonance,
    // Covers the four reso rows; the rows starting with rs belong to resonance, although display
    // names in both groups start with "Resonance".
    legacyResonance,
    equaliser,
    output,
    bypass,
    learn,
    source,
    quality
};

// Must stay an aggregate with its fields in this order, because floating(), toggle() and choice()
// fill it by position.
struct Traits
{
    Kind kind = Kind::floating;
    // In real units, not 0 to 1. The default is a float for every kind: toggles store 0 or 1 and
    // choices store their index.
    float min = 0.0f, max = 1.0f, step = 0.0f, skew = 1.0f, defaultValue = 0.0f;
    Text text = Text::framework;
    Choices choices = Choices::none;
    // Passed on for toggles and choices; floats are created without looking at it.
    bool automatable = true;
};

// The fields follow the order of the table's columns, as the row macro fills them by position.
// Both strings are literals, so the pointers stay valid for the whole run.
struct Row
{
    const char* id;
    const char* name;
    Traits traits;
    // Not read when the layout is built, so moving a row to another stage changes nothing a host
    // sees.
    Stage stage;
};

namespace Vocabulary
{
// The words the table is written in.
inline constexpr Text decibels = Text::decibels, percent = Text::percent, milliseconds = Text::milliseconds,
                      frequency = Text::frequency;
// These words get their own namespace because source is also a parameter identifier, and common
// names like it should not spill into ParameterTable.
inline constexpr Choices stereoModes = Choices::stereoModes, sources = Choices::sources, qualities = Choices::qualities;
inline constexpr Stage noise = Stage::noise, resonance = Stage::resonance, legacyResonance = Stage::legacyResonance,
                       equaliser = Stage::equaliser, output = Stage::output, bypass = Stage::bypass, learn = Stage::learn,
                       source = Stage::source, quality = Stage::quality;
// Lets a row say notAutomatable where a bare false would tell the reader nothing.
inline constexpr bool notAutomatable = false;

// The skew comes before the default, so in floating (20.0f, 20000.0f, 0.1f, 0.3f, 100.0f) the step
// is 0.1, the skew 0.3 and the default 100. Swapping the last two would still compile.
constexpr Traits floating (float min, float max, float step, float skew, float defaultValue, Text text = Text::framework)
{
    return { Kind::floating, min, max, step, skew, defaultValue, text, Choices::none, true };
}

// The default is fixed to 0, so every toggle in the table starts switched off.
constexpr Traits toggle (bool automatable = true)
{
    return { Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, Text::framework, Choices::none, automatable };
}

// The default must be a valid index of the named list; nothing here can check that, since the
// names are not known at compile time.
constexpr Traits choice (Choices list, int defaultIndex, bool automatable = true)
{
    // Minimum and maximum stay 0 because the range follows from the length of the list. The index
    // survives the trip through float exactly, being a small whole number.
    return { Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, (float) defaultIndex, Text::framework, list, automatable };
}
} // namespace Vocabulary

namespace Detail
{
using namespace Vocabulary;
// The identifier becomes the id string, so hostBypass gives "hostBypass". Commas inside floating
// (...) don't split the argument, because they stand within parentheses. The comma at the end
// separates the rows and is allowed after the last.
#define RQ5_PARAMETER_ROW(identifier, displayName, traits, owner) Row { #identifier, displayName, traits, owner },
// Expanded inside Detail, where the vocabulary is visible; the using line below then exports the
// rows alone.
inline constexpr Row rows[] = { RQ5_PARAMETER_TABLE (RQ5_PARAMETER_ROW) };
#undef RQ5_PARAMETER_ROW
} // namespace Detail

using Detail::rows;
// Follows from the array, so a new row raises it without an edit; the table now gives 47.
inline constexpr int count = (int) (sizeof (rows) / sizeof (rows[0]));
} // namespace ParameterTable

// Identifier constants (ParameterIds::rsDepth is "rsDepth") and positions in row order
// (ParameterIds::Index::rsDepth), for the audio thread's cached value pointers.
namespace ParameterIds
{
// The last two arguments are unused, so their words need not be visible in this namespace.
#define RQ5_PARAMETER_ID(identifier, displayName, traits, owner) inline constexpr const char* identifier = #identifier;
RQ5_PARAMETER_TABLE (RQ5_PARAMETER_ID)
#undef RQ5_PARAMETER_ID

enum class Index : int
{
// The enum is scoped because its entries are spelled like the constants above: rsDepth is the
// string, Index::rsDepth is the number 28. Unscoped entries would clash with those constants.
// Using one as an array position takes an explicit cast.
#define RQ5_PARAMETER_INDEX(identifier, displayName, traits, owner) identifier,
    RQ5_PARAMETER_TABLE (RQ5_PARAMETER_INDEX)
#undef RQ5_PARAMETER_INDEX
};

// Taken from the rows, so the array below always has exactly one element per row and no null ones.
inline constexpr int count = ParameterTable::count;

// Every identifier in row order (the order hosts list them in).
inline constexpr const char* all[count] = {
#define RQ5_PARAMETER_ALL(identifier, displayName, traits, owner) #identifier,
    RQ5_PARAMETER_TABLE (RQ5_PARAMETER_ALL)
#undef RQ5_PARAMETER_ALL
};
} // namespace ParameterIds
