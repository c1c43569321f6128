/*
 * Checks a block of named float settings twice, first alone and then inside an engine that derives
 * its working values from it. One table of expected names, defaults and ranges drives both the
 * layout test and the range test, and a second table adds hand-picked values for rounding,
 * cross-checks and bad names. The layout and comparison helpers read the block as raw floats, so
 * the tests depend on its memory order as well as on its accessors. The engine tests then follow
 * an accepted value into the low-band child and the derived constants, most of which change at
 * once, while the crossover weights wait for the next prepare().
 */
#include "engine/EngineTunables.h"
#include "engine/NoiseReducerV2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <utility>

namespace
{
using Kind = EngineTunables::Kind;

// One expected row for each tunable. The row's position matters as much as its contents: row i is
// compared with descriptor i and with a fixed float in the block, so a tunable inserted into the
// block needs its row at the same place here.
struct Documented
{
    const char* name;
    float defaultValue;
    float minimum;
    float maximum;
    // Decides what set() does with a value inside the range: a range stores it as given, a toggle
    // takes exactly 0 or 1, and a rounded one stores the nearest whole number.
    Kind kind;
};

// The documented tunables in block order.
const Documented documented[] = {
    { "gmin_db", -25.0f, -80.0f, 0.0f, Kind::range },
    { "gmin_ad", 0.0f, 0.0f, 1.0f, Kind::toggle },
    { "gmin_ad_c_db", -10.0f, -60.0f, 20.0f, Kind::range },
    { "gmin_ad_max_db", -6.0f, -80.0f, 0.0f, Kind::range },
    { "gmin_ad_tau_sec", 2.0f, 0.05f, 60.0f, Kind::range },
    { "dd_alpha", 0.92f, 0.0f, 0.9999f, Kind::range },
    { "q_max", 0.95f, 0.0f, 0.9999f, Kind::range },
    { "xi_min_db", -25.0f, -80.0f, 0.0f, Kind::range },
    { "zeta_alpha", 0.7f, 0.0f, 0.9999f, Kind::range },
    { "zeta_min_db", -10.0f, -60.0f, 20.0f, Kind::range },
    { "zeta_max_db", -5.0f, -60.0f, 20.0f, Kind::range },
    { "zeta_peak_min_db", 0.0f, -60.0f, 60.0f, Kind::range },
    { "zeta_peak_max_db", 10.0f, -60.0f, 60.0f, Kind::range },
    { "hum_enable", 1.0f, 0.0f, 1.0f, Kind::toggle },
    { "hum_tau_sec", 4.0f, 0.05f, 120.0f, Kind::range },
    { "hum_pll_hz", 1.0f, 0.05f, 20.0f, Kind::range },
    { "hum_amp_max_db", 6.0f, 0.0f, 24.0f, Kind::range },
    { "hum_pgate_db", 6.0f, 0.0f, 20.0f, Kind::range },
    { "hum_pgate_ms", 5.0f, 0.5f, 100.0f, Kind::range },
    { "hum_prior_drift_hz", 0.03f, 0.0f, 1.0f, Kind::range },
    { "d1_seg_sec", 0.375f, 0.1f, 2.0f, Kind::range },
    { "d1_margin_db", 2.5f, 0.0f, 40.0f, Kind::range },
    { "d1_extrap_db_oct", 6.0f, 0.0f, 60.0f, Kind::range },
    { "d1_gain_db", 1.6f, -12.0f, 12.0f, Kind::range },
    { "d1_stat_full", 0.6f, 0.1f, 20.0f, Kind::range },
    { "d1_stat_zero", 1.2f, 0.2f, 40.0f, Kind::range },
    { "d1_q", 0.3f, 0.01f, 0.5f, Kind::range },
    { "d2_win_frac", 0.02f, 0.001f, 0.2f, Kind::range },
    { "d2_sub_sec", 0.5f, 0.1f, 2.0f, Kind::range },
    { "d2_fa_exp", 5.0f, 1.0f, 30.0f, Kind::range },
    { "d2_cancel_hz", 7000.0f, 100.0f, 16000.0f, Kind::range },
    { "learn_sec", 0.0f, 0.0f, 60.0f, Kind::range },
    { "nz_count", 0.0f, 0.0f, 1.0f, Kind::toggle },
    { "nz_db", 4.0f, 0.5f, 30.0f, Kind::range },
    { "nz_unit_sec", 0.128f, 0.03f, 1.0f, Kind::range },
    { "learn_auto", 1.0f, 0.0f, 1.0f, Kind::toggle },
    { "learn_need_sec", 8.0f, 1.0f, 30.0f, Kind::range },
    { "learn_ok_sec", 2.0f, 0.0f, 30.0f, Kind::range },
    { "learn_warn_sec", 1.5f, 0.0f, 30.0f, Kind::range },
    { "learn_max_sec", 8.0f, 4.0f, 32.0f, Kind::range },
    { "learn_fail_build", 0.0f, 0.0f, 1.0f, Kind::toggle },
    { "learn_mask", 1.0f, 0.0f, 1.0f, Kind::toggle },
    { "nz_weak_db", 50.0f, 0.0f, 200.0f, Kind::range },
    { "nz_weak_t", 20.0f, 1.0f, 80.0f, Kind::range },
    { "nz_pr_c", 8.0f, 0.0f, 40.0f, Kind::range },
    { "nz_fq", 0.0f, 0.0f, 0.5f, Kind::range },
    { "nz_le_db", 8.0f, 0.0f, 60.0f, Kind::range },
    { "nz_line_db", 6.0f, 0.0f, 40.0f, Kind::range },
    { "nz_mean_db", 3.0f, 0.1f, 30.0f, Kind::range },
    { "nz_hi_db", 15.0f, 0.0f, 80.0f, Kind::range },
    { "d2_win", 0.5f, 0.0f, 0.95f, Kind::range },
    { "d2_fa_exp_hi", 7.0f, 1.0f, 30.0f, Kind::range },
    { "d2_line_db", 12.0f, 3.0f, 40.0f, Kind::range },
    { "d2_peaks", 6.0f, 1.0f, 12.0f, Kind::range },
    { "rs_width_oct", 0.333f, 0.02f, 3.0f, Kind::range },
    { "rs_iter", 2.0f, 0.0f, 8.0f, Kind::rounded },
    { "rs_thr_db", 3.0f, 0.0f, 40.0f, Kind::range },
    { "rs_knee_db", 6.0f, 0.0f, 30.0f, Kind::range },
    { "rs_slope", 0.7f, 0.0f, 1.0f, Kind::range },
    { "rs_cut_oct", 0.0f, 0.0f, 2.0f, Kind::range },
    { "rs_peak_oct", 0.333f, 0.0f, 1.0f, Kind::range },
    { "rs_psm_ms", 60.0f, 0.0f, 500.0f, Kind::range },
    { "rs_lt_sec", 3.0f, 0.1f, 60.0f, Kind::range },
    { "rs_lt_peak_oct", 0.083f, 0.0f, 1.0f, Kind::range },
    { "rs_lt_width_oct", 2.0f, 0.05f, 4.0f, Kind::range },
    { "rs_lt_iter", 0.0f, 0.0f, 8.0f, Kind::rounded },
    { "rs_lt_thr_db", 5.0f, 0.0f, 40.0f, Kind::range },
    { "rs_lt_slope", 1.0f, 0.0f, 1.0f, Kind::range },
    { "e_pexp", 4.0f, 1.0f, 8.0f, Kind::range },
    { "x_thr", 0.2f, 0.01f, 1.0f, Kind::range },
    { "x_hz", 300.0f, 10.0f, 3000.0f, Kind::range },
    { "h_lpf_ms", 25.0f, 1.0f, 500.0f, Kind::range },
    { "h_avg_ms", 300.0f, 10.0f, 5000.0f, Kind::range },
    { "h_min_sec", 8.0f, 0.0f, 60.0f, Kind::range },
    { "hq", 0.0f, 0.0f, 1.0f, Kind::toggle },
    { "xover_hz", 200.0f, 100.0f, 1600.0f, Kind::range },
    { "low_tap_mul", 1.0f, 1.0f, 8.0f, Kind::range },
    { "low_alpha_mul", 0.25f, 0.05f, 2.0f, Kind::range },
    { "low_ceil", 2.0f, 0.0f, 100.0f, Kind::range },
    { "low_seg_mul", 4.0f, 1.0f, 8.0f, Kind::range },
    { "low_cand_short", 1.0f, 0.0f, 1.0f, Kind::toggle },
    { "low_erode_k", 1.0f, 0.0f, 3.0f, Kind::range },
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name for a failing
// parameter instead of the raw bytes of the struct.
void PrintTo (const Documented& d, std::ostream* os)
{
    *os << d.name;
}

// Compares every byte, so the override flag counts as well as the named values. It is stricter
// than comparing floats: 0 and -0 differ here, while two NaNs with the same bits are equal.
bool sameBlock (const EngineTunables& a, const EngineTunables& b)
{
    return std::memcmp (&a, &b, sizeof (EngineTunables)) == 0;
}

// Reads a float by its position rather than its name, which is the only way here to check the
// layout itself. The index must lie in 0 to blockSize - 1; nothing checks it.
float valueAt (const EngineTunables& block, int index)
{
    float values[EngineTunables::blockSize];
    // Copying the bytes avoids reading the struct through a float pointer, which the aliasing and
    // array rules do not allow across separate members.
    std::memcpy (values, &block, sizeof (values));
    return values[index];
}

TEST (EngineTunables, NamesDefaultsAndRangesFollowTheDocumentedBlockOrder)
{
    const auto& descriptors = EngineTunables::descriptors();
    // Must stop the test on a mismatch, because the loop below uses one index for both tables and
    // would run past the end of the shorter one.
    ASSERT_EQ (std::size (documented), descriptors.size());

    const EngineTunables defaults;
    EXPECT_EQ (valueAt (defaults, 1), 0.0f) << "the override flag is the second float and starts at 0";

    for (std::size_t i = 0; i < descriptors.size(); ++i)
    {
        const auto& d = descriptors[i];
        const auto& expected = documented[i];
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (d.name, expected.name);
        EXPECT_EQ (d.defaultValue, expected.defaultValue);
        EXPECT_EQ (d.minimum, expected.minimum);
        EXPECT_EQ (d.maximum, expected.maximum);
        EXPECT_EQ (d.kind, expected.kind);

        // Position in the block: the override flag sits between the first and second name.
        const int index = i == 0 ? 0 : static_cast<int> (i) + 1;
        // The default must come out the same by position and by name. For gmin_ad, i is 1 and the
        // index is 2, because float 1 is the override flag; a lookup that forgot the flag would
        // read every later tunable one place too early.
        EXPECT_EQ (valueAt (defaults, index), expected.defaultValue);
        EXPECT_EQ (defaults.get (expected.name), expected.defaultValue);
    }
}

// Edges whose acceptance the zeta cross-checks forbid with the other values at their defaults.
const std::set<std::pair<std::string, bool>> edgesBreakingACrossCheck {
    { "zeta_min_db", true },       // 20 is not below zeta_max_db -5
    { "zeta_max_db", false },      // -60 is not above zeta_min_db -10
    { "zeta_peak_min_db", true },  // 60 exceeds zeta_peak_max_db 10
    { "zeta_peak_max_db", false }, // -60 is below zeta_peak_min_db 0
};

// Runs once for each row of the documented table, so a new row is covered without further code.
class TunableRangeEdges : public ::testing::TestWithParam<Documented>
{};

TEST_P (TunableRangeEdges, AcceptsTheEdgesAndRefusesJustOutside)
{
    const auto& t = GetParam();
    const EngineTunables defaults;

    // Each refusal starts from a fresh block, so a value wrongly stored by one attempt cannot hide
    // or cause a failure in the next.
    const auto expectRefused = [&] (float value)
    {
        EngineTunables block;
        EXPECT_FALSE (block.set (t.name, value)) << value;
        EXPECT_TRUE (sameBlock (block, defaults)) << "a refused " << value << " changed the block";
    };

    // The nearest float below the minimum, so a comparison with any tolerance fails here. For a
    // minimum of 0 this is the smallest negative subnormal.
    expectRefused (std::nextafter (t.minimum, -std::numeric_limits<float>::infinity()));
    // For the rounded kind this also fixes the order of the steps: the float just above 8 would
    // round to 8, so it is refused only if the range is checked before rounding.
    expectRefused (std::nextafter (t.maximum, std::numeric_limits<float>::infinity()));
    // Both values lie inside the 0 to 1 range, so only the toggle rule can refuse them; the second
    // would become 1 if set() rounded first.
    if (t.kind == Kind::toggle)
    {
        expectRefused (0.5f);
        expectRefused (std::nextafter (1.0f, 0.0f));
    }

    for (const bool upper : { false, true })
    {
        // A new block for each edge keeps the other tunables at their defaults, which the list of
        // cross-check exceptions assumes. With zeta_min_db left at its accepted lower edge of -60,
        // for example, the outcome for a related edge could differ.
        EngineTunables block;
        const float edge = upper ? t.maximum : t.minimum;
        const bool accepted = block.set (t.name, edge);
        EXPECT_EQ (accepted, edgesBreakingACrossCheck.count ({ t.name, upper }) == 0) << edge;
        // A refused edge must leave the default readable: zeta_min_db at 20 is refused and still
        // reads -10, while its lower edge of -60 is stored.
        EXPECT_EQ (block.get (t.name), accepted ? edge : t.defaultValue);
    }
}

// GoogleTest allows only letters, digits and underscores in these names and requires them to be
// unique, so each tunable name must meet that too.
INSTANTIATE_TEST_SUITE_P (EveryTunable, TunableRangeEdges, ::testing::ValuesIn (documented),
                          [] (const auto& info) { return std::string (info.param.name); });

struct SetCase
{
    // Kept apart from the tunable's name because some cases use an empty name or one with a space,
    // and several cases share a name; neither would do as a test name.
    const char* label;
    const char* name;
    float value;
    bool accepted;
    float stored; // when accepted
};

// The halves tell the rounding rule apart: 2.5 gives 3 and 0.5 gives 1, where rounding to even
// would give 2 and 0. The zeta pairs differ at equality: zeta_min_db must stay strictly below
// zeta_max_db, but the two peak limits may meet. Each case sees the other tunables at their
// defaults.
const SetCase setCases[] = {
    { "hqHalfRefused", "hq", 0.5f, false, 0.0f },
    { "hqOneAccepted", "hq", 1.0f, true, 1.0f },
    { "rsIterRoundsUp", "rs_iter", 2.6f, true, 3.0f },
    { "rsIterHalfAwayFromZero", "rs_iter", 2.5f, true, 3.0f },
    { "rsIterRoundsDown", "rs_iter", 6.4f, true, 6.0f },
    { "rsIterAboveRangeRefused", "rs_iter", 8.2f, false, 0.0f },
    { "rsIterRoundsToTheTop", "rs_iter", 7.5f, true, 8.0f },
    { "rsLtIterHalf", "rs_lt_iter", 0.5f, true, 1.0f },
    { "zetaMinAboveZetaMaxRefused", "zeta_min_db", -4.0f, false, 0.0f },
    { "zetaMinEqualToZetaMaxRefused", "zeta_min_db", -5.0f, false, 0.0f },
    { "zetaMaxJustAboveZetaMin", "zeta_max_db", -9.5f, true, -9.5f },
    { "zetaPeakMaxEqualToMin", "zeta_peak_max_db", 0.0f, true, 0.0f },
    { "zetaPeakMinEqualToMax", "zeta_peak_min_db", 10.0f, true, 10.0f },
    { "zetaPeakMinAboveMaxRefused", "zeta_peak_min_db", 10.5f, false, 0.0f },
    { "gainFloor", "gmin_db", -40.0f, true, -40.0f },
    { "notANumber", "gmin_db", std::numeric_limits<float>::quiet_NaN(), false, 0.0f },
    { "infinity", "xover_hz", std::numeric_limits<float>::infinity(), false, 0.0f },
    { "minusInfinity", "gmin_db", -std::numeric_limits<float>::infinity(), false, 0.0f },
    { "namesAreCaseSensitive", "GMIN_DB", -30.0f, false, 0.0f },
    { "unknownName", "gmin_dB", -30.0f, false, 0.0f },
    { "trailingSpace", "hq ", 1.0f, false, 0.0f },
    { "emptyName", "", 0.0f, false, 0.0f },
};

void PrintTo (const SetCase& c, std::ostream* os)
{
    *os << c.label;
}

class TunableSetCases : public ::testing::TestWithParam<SetCase>
{};

TEST_P (TunableSetCases, StoresOrRefusesAsDocumented)
{
    const auto& c = GetParam();
    EngineTunables block;
    const EngineTunables before = block;

    EXPECT_EQ (block.set (c.name, c.value), c.accepted);

    // The stored value is read only for accepted cases, so the 0 in a refused row is a filler and
    // not an expectation.
    if (c.accepted)
        EXPECT_EQ (block.get (c.name), c.stored);
    else
        EXPECT_TRUE (sameBlock (block, before)) << "a refused value changed the block";
}

INSTANTIATE_TEST_SUITE_P (Documented, TunableSetCases, ::testing::ValuesIn (setCases),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST (EngineTunables, OnlyTheGainFloorTunablesSetTheOverrideFlag)
{
    // The values are all legal and differ from the defaults. A fresh block for each name ensures
    // that the flag comes from that name alone.
    for (const auto& [name, value] : { std::pair { "gmin_db", -40.0f }, { "gmin_ad", 1.0f }, { "gmin_ad_c_db", 0.0f } })
    {
        EngineTunables block;
        ASSERT_TRUE (block.set (name, value));
        EXPECT_TRUE (block.gainFloorOverridden()) << name;
        EXPECT_EQ (valueAt (block, 1), 1.0f) << name;
    }

    // These neighbours also concern floors or adaptation but must leave the flag clear, so the
    // flag cannot be set simply by a name's prefix or position.
    for (const auto& [name, value] :
         { std::pair { "gmin_ad_max_db", -10.0f }, { "gmin_ad_tau_sec", 5.0f }, { "xi_min_db", -30.0f } })
    {
        EngineTunables block;
        ASSERT_TRUE (block.set (name, value));
        EXPECT_FALSE (block.gainFloorOverridden()) << name;
    }

    EngineTunables block;
    // -90 is below the minimum of -80. The flag must therefore be written only after the value has
    // passed its checks.
    EXPECT_FALSE (block.set ("gmin_db", -90.0f));
    EXPECT_FALSE (block.gainFloorOverridden()) << "a refused gain floor set the override";
}

// --- The engine's side: child copy and derived values ---------------------------------------

TEST (EngineTunables, EngineCopiesTheBlockToItsChildWithHqOff)
{
    NoiseReducerV2 engine;
    // The child exists before prepare(), so tunables set this early already have somewhere to go.
    ASSERT_NE (engine.getLowEngine(), nullptr);

    EXPECT_TRUE (engine.setTunable ("hq", 1.0f));
    EXPECT_TRUE (engine.setTunable ("xover_hz", 400.0f));
    EXPECT_TRUE (engine.setTunable ("gmin_db", -40.0f));
    EXPECT_EQ (engine.getTunables().hq, 1.0f);

    // A copy of the parent's block with one field changed. The byte comparison thus also requires
    // the child to carry the override flag that gmin_db has just set.
    EngineTunables expectedChild = engine.getTunables();
    expectedChild.hq = 0.0f;
    EXPECT_TRUE (sameBlock (engine.getLowEngine()->getTunables(), expectedChild));

    engine.prepare (48000.0);
    // prepare() must not bring the parent's hq of 1 into the child.
    EXPECT_EQ (engine.getLowEngine()->getTunables().hq, 0.0f);
    EXPECT_TRUE (sameBlock (engine.getLowEngine()->getTunables(), expectedChild)) << "prepare copies the same block";
    EXPECT_FALSE (engine.getLowEngine()->isHighQualityActive());
    EXPECT_EQ (engine.getLowEngine()->getLowEngine(), nullptr) << "a child has no child";
}

TEST (EngineTunables, RefusedValuesLeaveEngineChildAndDerivedValuesUntouched)
{
    NoiseReducerV2 engine;
    engine.prepare (48000.0);
    const EngineTunables before = engine.getTunables();
    const EngineTunables childBefore = engine.getLowEngine()->getTunables();
    // Taken by value on purpose: the getters return references to live data, and a reference would
    // compare the data with itself below.
    const auto derivedBefore = engine.getDerivedValues();
    const auto constantsBefore = engine.getGainEstimator().constants();

    // Four different reasons for refusal: a cross-check against zeta_max_db at -5, a NaN, an
    // unknown name, and a value that is out of range although it would round into it.
    EXPECT_FALSE (engine.setTunable ("zeta_min_db", -4.0f));
    EXPECT_FALSE (engine.setTunable ("dd_alpha", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE (engine.setTunable ("no_such_tunable", 1.0f));
    EXPECT_FALSE (engine.setTunable ("rs_iter", 8.2f));

    EXPECT_TRUE (sameBlock (engine.getTunables(), before));
    EXPECT_TRUE (sameBlock (engine.getLowEngine()->getTunables(), childBefore));
    EXPECT_EQ (std::memcmp (&engine.getDerivedValues(), &derivedBefore, sizeof (derivedBefore)), 0);
    EXPECT_EQ (std::memcmp (&engine.getGainEstimator().constants(), &constantsBefore, sizeof (constantsBefore)), 0);
}

TEST (EngineTunables, SmoothingFactorsAreTheTunablesAtTheReferenceHop)
{
    NoiseReducerV2 engine;
    engine.prepare (48000.0);
    ASSERT_EQ (engine.getFftSize(), 2048);
    // Compared exactly, because at 48 kHz the 512-sample hop is the reference and the exponent is
    // 1.
    EXPECT_EQ (engine.getGainEstimator().constants().alpha, 0.92f);
    EXPECT_EQ (engine.getGainEstimator().constants().beta, 0.7f);

    // The child hops twice as far; low_alpha_mul 0.25 * 4 / 2 halves the exponent back.
    const auto& child = *engine.getLowEngine();
    EXPECT_FLOAT_EQ (child.getGainEstimator().constants().alpha, 0.92f);
    EXPECT_FLOAT_EQ (child.getGainEstimator().constants().beta, 0.7f);
    // The exponent becomes 0.5 * 4 / 2 * 2 = 2, so alpha is 0.92 squared, or 0.8464. The child
    // reference sees this without another prepare().
    ASSERT_TRUE (engine.setTunable ("low_alpha_mul", 0.5f));
    EXPECT_FLOAT_EQ (child.getGainEstimator().constants().alpha, 0.92f * 0.92f);
    EXPECT_FLOAT_EQ (child.getGainEstimator().constants().beta, 0.7f * 0.7f);
    EXPECT_EQ (engine.getGainEstimator().constants().alpha, 0.92f) << "low_alpha_mul is the child's only";

    // At 44.1 kHz the hop of 512 samples lasts 48000/44100 times the reference.
    engine.prepare (44100.0);
    // The exponent is about 1.088, which lowers alpha from 0.92 to about 0.913, so the smoothing
    // per second stays the same although hops come less often.
    EXPECT_FLOAT_EQ (engine.getGainEstimator().constants().alpha, static_cast<float> (std::pow (0.92, 48000.0 / 44100.0)));
    EXPECT_FLOAT_EQ (engine.getGainEstimator().constants().beta, static_cast<float> (std::pow (0.7, 48000.0 / 44100.0)));
}

TEST (EngineTunables, DerivedConstantsAt48kHz)
{
    NoiseReducerV2 engine;
    engine.prepare (48000.0);
    const auto& d = engine.getDerivedValues();
    const auto& estimator = engine.getGainEstimator();
    const auto& g = estimator.constants();

    // One-pole steps per sample: 480 samples are 10 ms at this rate, and the 48000 of the next
    // line are one second.
    EXPECT_FLOAT_EQ (d.envelopeUp, static_cast<float> (1.0 - std::exp (-1.0 / 480.0)));
    EXPECT_FLOAT_EQ (d.envelopeDown, static_cast<float> (1.0 - std::exp (-1.0 / 48000.0)));
    EXPECT_FLOAT_EQ (estimator.fixedFloorGain(), 0.056234133f); // -25 dB
    EXPECT_FLOAT_EQ (g.floorSmoothing, static_cast<float> (std::exp (-(512.0 / 48000.0) / 2.0)));
    EXPECT_FLOAT_EQ (g.lnAdaptiveCeiling, static_cast<float> (std::log (std::pow (10.0, -6.0 / 20.0))));
    // The same -25 dB as the fixed floor gain gives another number because this is a power ratio,
    // 10^(-25/10), while the gain is an amplitude, 10^(-25/20).
    EXPECT_FLOAT_EQ (g.xiMin, 0.0031622777f); // -25 dB power
    EXPECT_FLOAT_EQ (g.qMax, 0.95f);
    EXPECT_FLOAT_EQ (g.zetaMin, 0.1f);
    EXPECT_FLOAT_EQ (g.zetaMax, 0.31622777f);
    EXPECT_FLOAT_EQ (g.zetaPeakMin, 1.0f);
    EXPECT_FLOAT_EQ (g.zetaPeakMax, 10.0f);
    // The limits -10 and -5 dB differ by 5 dB, so the log10 of their ratio is 0.5 and its inverse
    // 2. Equal limits would make that log 0, which the strict cross-check on the pair rules out.
    EXPECT_FLOAT_EQ (g.inverseLogZetaSpan, 2.0f); // 1 / log10 of a 5 dB power ratio

    // 0.375 s segments and 0.128 s units of 512-sample hops.
    EXPECT_EQ (d.segmentLength, 35);
    EXPECT_EQ (d.unitFrames, 12);
    // Thirteen edges bound twelve bands. The last edge is one past the final bin, since a
    // 2048-point FFT has bins 0 to 1024.
    EXPECT_EQ (engine.getLearnBandEdges(), (std::vector<int> { 0, 16, 32, 48, 68, 97, 138, 196, 278, 394, 558, 790, 1025 }));

    // The child: 1024-sample hops, segments stretched by low_seg_mul * 2 * 0.25, no units.
    const auto& child = engine.getLowEngine()->getDerivedValues();
    // The stretch factor is 4 * 2 * 0.25 = 2, so a segment lasts 0.75 s, again 35.16 hops. The 18
    // below matches the unstretched 0.375 s, which is 17.58 hops rounded to nearest.
    EXPECT_EQ (child.segmentLength, 35);
    EXPECT_EQ (child.lowSegmentLength, 18);
    EXPECT_EQ (child.unitFrames, 0);
    EXPECT_TRUE (engine.getLowEngine()->getLearnBandEdges().empty());

    // The gain floor follows gmin_db.
    ASSERT_TRUE (engine.setTunable ("gmin_db", -40.0f));
    // The estimator reference was taken before the change, so this also shows that the floor is
    // updated in place without a new prepare().
    EXPECT_FLOAT_EQ (estimator.fixedFloorGain(), 0.01f);

    // Without unit statistics there are no learning units; the band edges belong to the grid
    // and stay as prepare() built them.
    const auto edges = engine.getLearnBandEdges();
    ASSERT_TRUE (engine.setTunable ("learn_auto", 0.0f));
    EXPECT_EQ (engine.getDerivedValues().unitFrames, 0);
    EXPECT_EQ (engine.getLearnBandEdges(), edges);
    // Either switch is enough for units: learn_auto gave 12 by default with nz_count off, and
    // nz_count now gives 12 with learn_auto off.
    ASSERT_TRUE (engine.setTunable ("nz_count", 1.0f));
    EXPECT_EQ (engine.getDerivedValues().unitFrames, 12);
    EXPECT_EQ (engine.getLearnBandEdges(), edges);
}

TEST (EngineTunables, CrossoverFrequencyActsAtTheNextPrepare)
{
    NoiseReducerV2 engine;
    ASSERT_TRUE (engine.setTunable ("hq", 1.0f));
    engine.prepare (48000.0);
    // A copy, since the later comparisons need the weights of the default 200 Hz crossover after
    // the engine has rebuilt its own.
    const auto before = engine.getCrossoverWeights();

    ASSERT_TRUE (engine.setTunable ("xover_hz", 800.0f));
    EXPECT_EQ (engine.getCrossoverWeights(), before);

    engine.prepare (48000.0);
    EXPECT_NE (engine.getCrossoverWeights(), before);
    // 800 Hz crossover: the main engine's weight is 0 up to 600 Hz and 1 from 1000 Hz.
    const double binHz = 48000.0 / 2048.0;
    // Both bins are rounded away from the transition: 600 / 23.4375 is 25.6, cut to bin 25 at
    // about 586 Hz, and 1000 Hz goes up to bin 43 at about 1008 Hz. Rounding the other way would
    // land inside the fade, where the weight need not be exactly 0 or 1.
    EXPECT_EQ (engine.getCrossoverWeights()[static_cast<std::size_t> (600.0 / binHz)], 0.0f);
    EXPECT_EQ (engine.getCrossoverWeights()[static_cast<std::size_t> (std::ceil (1000.0 / binHz))], 1.0f);
}
} // namespace
