/*
 * Names each parameter string once as a constant, then lists the constants in one array and
 * numbers them in a matching enum. A number picks the string out of the array, and the same number
 * can address a cached value for that parameter. The lists are kept in step by hand: a new
 * parameter needs a constant, an entry at the same place in both lists and a higher count.
 */
#pragma once

// Identifiers of the 47 host parameters. Projects, automation and the A/B store address
// parameters by these strings, so they are part of the saved format: never rename one.
namespace ParameterIds
{
// The constant's name and its string are spelled alike, but only the string reaches saved data;
// the constant is seen by the code alone.
inline constexpr const char* calmoAmount  = "calmoAmount";
inline constexpr const char* outputGain   = "outputGain";
inline constexpr const char* isLearning   = "isLearning";
inline constexpr const char* nrEnabled    = "nrEnabled";
inline constexpr const char* eq1En        = "eq1En";
// Only bands 1 and 4 have a type parameter, so bands 2 and 3 take four slots each instead of five.
// An index for one band can't be turned into another band's by adding a fixed stride.
inline constexpr const char* eq1Type      = "eq1Type";
inline constexpr const char* eq1Freq      = "eq1Freq";
inline constexpr const char* eq1Gain      = "eq1Gain";
inline constexpr const char* eq1Q         = "eq1Q";
inline constexpr const char* eq2En        = "eq2En";
inline constexpr const char* eq2Freq      = "eq2Freq";
inline constexpr const char* eq2Gain      = "eq2Gain";
inline constexpr const char* eq2Q         = "eq2Q";
inline constexpr const char* eq3En        = "eq3En";
inline constexpr const char* eq3Freq      = "eq3Freq";
inline constexpr const char* eq3Gain      = "eq3Gain";
inline constexpr const char* eq3Q         = "eq3Q";
inline constexpr const char* eq4En        = "eq4En";
inline constexpr const char* eq4Type      = "eq4Type";
inline constexpr const char* eq4Freq      = "eq4Freq";
inline constexpr const char* eq4Gain      = "eq4Gain";
inline constexpr const char* eq4Q         = "eq4Q";
inline constexpr const char* resoEnabled  = "resoEnabled";
inline constexpr const char* resoAmount   = "resoAmount";
inline constexpr const char* resoLowFreq  = "resoLowFreq";
inline constexpr const char* resoHighFreq = "resoHighFreq";
inline constexpr const char* hostBypass   = "hostBypass";
inline constexpr const char* rsOn         = "rsOn";
inline constexpr const char* rsDepth      = "rsDepth";
inline constexpr const char* rsFocus      = "rsFocus";
inline constexpr const char* rsSharp      = "rsSharp";
inline constexpr const char* rsThresh     = "rsThresh";
inline constexpr const char* rsAttack     = "rsAttack";
inline constexpr const char* rsRelease    = "rsRelease";
inline constexpr const char* rsLow        = "rsLow";
inline constexpr const char* rsHigh       = "rsHigh";
inline constexpr const char* rsBand1      = "rsBand1";
inline constexpr const char* rsBand2      = "rsBand2";
inline constexpr const char* rsBand3      = "rsBand3";
inline constexpr const char* rsBand4      = "rsBand4";
inline constexpr const char* rsBand5      = "rsBand5";
inline constexpr const char* rsStereo     = "rsStereo";
inline constexpr const char* source       = "source";
inline constexpr const char* nrFloor      = "nrFloor";
inline constexpr const char* nrAdaptOn    = "nrAdaptOn";
inline constexpr const char* nrAdapt      = "nrAdapt";
inline constexpr const char* quality      = "quality";

// Sets the size of the array below. Too many entries there fail to compile, but too few would
// leave null pointers at its end.
inline constexpr int count = 47;

// Every identifier in layout order (the order hosts list them in).
inline constexpr const char* all[count] = {
    calmoAmount, outputGain, isLearning, nrEnabled,
    eq1En, eq1Type, eq1Freq, eq1Gain, eq1Q,
    eq2En, eq2Freq, eq2Gain, eq2Q,
    eq3En, eq3Freq, eq3Gain, eq3Q,
    eq4En, eq4Type, eq4Freq, eq4Gain, eq4Q,
    resoEnabled, resoAmount, resoLowFreq, resoHighFreq,
    hostBypass,
    rsOn, rsDepth, rsFocus, rsSharp, rsThresh, rsAttack, rsRelease, rsLow, rsHigh,
    rsBand1, rsBand2, rsBand3, rsBand4, rsBand5, rsStereo,
    source, nrFloor, nrAdaptOn, nrAdapt, quality
};

// Position of each identifier in `all`, for the audio thread's cached value pointers.
enum Index
{
    // Numbering starts at 0 and follows the array: iEq1En is 4, iHostBypass is 26, iRsOn is 27 and
    // iQuality is 46, which makes indexCount 47.
    iCalmoAmount, iOutputGain, iIsLearning, iNrEnabled,
    iEq1En, iEq1Type, iEq1Freq, iEq1Gain, iEq1Q,
    iEq2En, iEq2Freq, iEq2Gain, iEq2Q,
    iEq3En, iEq3Freq, iEq3Gain, iEq3Q,
    iEq4En, iEq4Type, iEq4Freq, iEq4Gain, iEq4Q,
    iResoEnabled, iResoAmount, iResoLowFreq, iResoHighFreq,
    iHostBypass,
    iRsOn, iRsDepth, iRsFocus, iRsSharp, iRsThresh, iRsAttack, iRsRelease, iRsLow, iRsHigh,
    iRsBand1, iRsBand2, iRsBand3, iRsBand4, iRsBand5, iRsStereo,
    iSource, iNrFloor, iNrAdaptOn, iNrAdapt, iQuality,
    indexCount
};
// Catches an enum entry added or dropped without changing the count. It compares totals only, so
// two swapped enum entries would still compile and then read each other's values.
static_assert (indexCount == count);
} // namespace ParameterIds
