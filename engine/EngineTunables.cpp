/*
 * Gives checked access by name to the block of tunables. One constant table ties each public name
 * to its member, default, limits and kind, and get() and set() both look names up there through
 * find(). set() tries a value on a copy of the block and assigns the copy back only after every
 * check has passed, so a refused value leaves no trace.
 */
#include "engine/EngineTunables.h"

#include <cmath>

namespace
{
using K = EngineTunables::Kind;
using T = EngineTunables;

// Entries follow the member order of the struct, leaving out gainFloorOverride, which therefore
// cannot be read or set by name. Each default repeats the member's initialiser in the header, so
// change both together. A new tunable also needs numNamed raised: a surplus entry does not
// compile, but a shortfall would leave an entry with an empty name and a null member pointer.
constexpr std::array<EngineTunables::Descriptor, EngineTunables::numNamed> table { {
    { "gmin_db", &T::gmin_db, -25.0f, -80.0f, 0.0f, K::range },
    { "gmin_ad", &T::gmin_ad, 0.0f, 0.0f, 1.0f, K::toggle },
    { "gmin_ad_c_db", &T::gmin_ad_c_db, -10.0f, -60.0f, 20.0f, K::range },
    { "gmin_ad_max_db", &T::gmin_ad_max_db, -6.0f, -80.0f, 0.0f, K::range },
    { "gmin_ad_tau_sec", &T::gmin_ad_tau_sec, 2.0f, 0.05f, 60.0f, K::range },
    { "dd_alpha", &T::dd_alpha, 0.92f, 0.0f, 0.9999f, K::range },
    { "q_max", &T::q_max, 0.95f, 0.0f, 0.9999f, K::range },
    { "xi_min_db", &T::xi_min_db, -25.0f, -80.0f, 0.0f, K::range },
    { "zeta_alpha", &T::zeta_alpha, 0.7f, 0.0f, 0.9999f, K::range },
    { "zeta_min_db", &T::zeta_min_db, -10.0f, -60.0f, 20.0f, K::range },
    { "zeta_max_db", &T::zeta_max_db, -5.0f, -60.0f, 20.0f, K::range },
    { "zeta_peak_min_db", &T::zeta_peak_min_db, 0.0f, -60.0f, 60.0f, K::range },
    { "zeta_peak_max_db", &T::zeta_peak_max_db, 10.0f, -60.0f, 60.0f, K::range },
    { "hum_enable", &T::hum_enable, 1.0f, 0.0f, 1.0f, K::toggle },
    { "hum_tau_sec", &T::hum_tau_sec, 4.0f, 0.05f, 120.0f, K::range },
    { "hum_pll_hz", &T::hum_pll_hz, 1.0f, 0.05f, 20.0f, K::range },
    { "hum_amp_max_db", &T::hum_amp_max_db, 6.0f, 0.0f, 24.0f, K::range },
    { "hum_pgate_db", &T::hum_pgate_db, 6.0f, 0.0f, 20.0f, K::range },
    { "hum_pgate_ms", &T::hum_pgate_ms, 5.0f, 0.5f, 100.0f, K::range },
    { "hum_prior_drift_hz", &T::hum_prior_drift_hz, 0.03f, 0.0f, 1.0f, K::range },
    { "d1_seg_sec", &T::d1_seg_sec, 0.375f, 0.1f, 2.0f, K::range },
    { "d1_margin_db", &T::d1_margin_db, 2.5f, 0.0f, 40.0f, K::range },
    { "d1_extrap_db_oct", &T::d1_extrap_db_oct, 6.0f, 0.0f, 60.0f, K::range },
    { "d1_gain_db", &T::d1_gain_db, 1.6f, -12.0f, 12.0f, K::range },
    { "d1_stat_full", &T::d1_stat_full, 0.6f, 0.1f, 20.0f, K::range },
    { "d1_stat_zero", &T::d1_stat_zero, 1.2f, 0.2f, 40.0f, K::range },
    { "d1_q", &T::d1_q, 0.3f, 0.01f, 0.5f, K::range },
    { "d2_win_frac", &T::d2_win_frac, 0.02f, 0.001f, 0.2f, K::range },
    { "d2_sub_sec", &T::d2_sub_sec, 0.5f, 0.1f, 2.0f, K::range },
    { "d2_fa_exp", &T::d2_fa_exp, 5.0f, 1.0f, 30.0f, K::range },
    { "d2_cancel_hz", &T::d2_cancel_hz, 7000.0f, 100.0f, 16000.0f, K::range },
    { "learn_sec", &T::learn_sec, 0.0f, 0.0f, 60.0f, K::range },
    { "nz_count", &T::nz_count, 0.0f, 0.0f, 1.0f, K::toggle },
    { "nz_db", &T::nz_db, 4.0f, 0.5f, 30.0f, K::range },
    { "nz_unit_sec", &T::nz_unit_sec, 0.128f, 0.03f, 1.0f, K::range },
    { "learn_auto", &T::learn_auto, 1.0f, 0.0f, 1.0f, K::toggle },
    { "learn_need_sec", &T::learn_need_sec, 8.0f, 1.0f, 30.0f, K::range },
    { "learn_ok_sec", &T::learn_ok_sec, 2.0f, 0.0f, 30.0f, K::range },
    { "learn_warn_sec", &T::learn_warn_sec, 1.5f, 0.0f, 30.0f, K::range },
    { "learn_max_sec", &T::learn_max_sec, 8.0f, 4.0f, 32.0f, K::range },
    { "learn_fail_build", &T::learn_fail_build, 0.0f, 0.0f, 1.0f, K::toggle },
    { "learn_mask", &T::learn_mask, 1.0f, 0.0f, 1.0f, K::toggle },
    { "nz_weak_db", &T::nz_weak_db, 50.0f, 0.0f, 200.0f, K::range },
    { "nz_weak_t", &T::nz_weak_t, 20.0f, 1.0f, 80.0f, K::range },
    { "nz_pr_c", &T::nz_pr_c, 8.0f, 0.0f, 40.0f, K::range },
    { "nz_fq", &T::nz_fq, 0.0f, 0.0f, 0.5f, K::range },
    { "nz_le_db", &T::nz_le_db, 8.0f, 0.0f, 60.0f, K::range },
    { "nz_line_db", &T::nz_line_db, 6.0f, 0.0f, 40.0f, K::range },
    { "nz_mean_db", &T::nz_mean_db, 3.0f, 0.1f, 30.0f, K::range },
    { "nz_hi_db", &T::nz_hi_db, 15.0f, 0.0f, 80.0f, K::range },
    { "d2_win", &T::d2_win, 0.5f, 0.0f, 0.95f, K::range },
    { "d2_fa_exp_hi", &T::d2_fa_exp_hi, 7.0f, 1.0f, 30.0f, K::range },
    { "d2_line_db", &T::d2_line_db, 12.0f, 3.0f, 40.0f, K::range },
    { "d2_peaks", &T::d2_peaks, 6.0f, 1.0f, 12.0f, K::range },
    { "rs_width_oct", &T::rs_width_oct, 0.333f, 0.02f, 3.0f, K::range },
    { "rs_iter", &T::rs_iter, 2.0f, 0.0f, 8.0f, K::rounded },
    { "rs_thr_db", &T::rs_thr_db, 3.0f, 0.0f, 40.0f, K::range },
    { "rs_knee_db", &T::rs_knee_db, 6.0f, 0.0f, 30.0f, K::range },
    { "rs_slope", &T::rs_slope, 0.7f, 0.0f, 1.0f, K::range },
    { "rs_cut_oct", &T::rs_cut_oct, 0.0f, 0.0f, 2.0f, K::range },
    { "rs_peak_oct", &T::rs_peak_oct, 0.333f, 0.0f, 1.0f, K::range },
    { "rs_psm_ms", &T::rs_psm_ms, 60.0f, 0.0f, 500.0f, K::range },
    { "rs_lt_sec", &T::rs_lt_sec, 3.0f, 0.1f, 60.0f, K::range },
    { "rs_lt_peak_oct", &T::rs_lt_peak_oct, 0.083f, 0.0f, 1.0f, K::range },
    { "rs_lt_width_oct", &T::rs_lt_width_oct, 2.0f, 0.05f, 4.0f, K::range },
    { "rs_lt_iter", &T::rs_lt_iter, 0.0f, 0.0f, 8.0f, K::rounded },
    { "rs_lt_thr_db", &T::rs_lt_thr_db, 5.0f, 0.0f, 40.0f, K::range },
    { "rs_lt_slope", &T::rs_lt_slope, 1.0f, 0.0f, 1.0f, K::range },
    { "e_pexp", &T::e_pexp, 4.0f, 1.0f, 8.0f, K::range },
    { "x_thr", &T::x_thr, 0.2f, 0.01f, 1.0f, K::range },
    { "x_hz", &T::x_hz, 300.0f, 10.0f, 3000.0f, K::range },
    { "h_lpf_ms", &T::h_lpf_ms, 25.0f, 1.0f, 500.0f, K::range },
    { "h_avg_ms", &T::h_avg_ms, 300.0f, 10.0f, 5000.0f, K::range },
    { "h_min_sec", &T::h_min_sec, 8.0f, 0.0f, 60.0f, K::range },
    { "hq", &T::hq, 0.0f, 0.0f, 1.0f, K::toggle },
    { "xover_hz", &T::xover_hz, 200.0f, 100.0f, 1600.0f, K::range },
    { "low_tap_mul", &T::low_tap_mul, 1.0f, 1.0f, 8.0f, K::range },
    { "low_alpha_mul", &T::low_alpha_mul, 0.25f, 0.05f, 2.0f, K::range },
    { "low_ceil", &T::low_ceil, 2.0f, 0.0f, 100.0f, K::range },
    { "low_seg_mul", &T::low_seg_mul, 4.0f, 1.0f, 8.0f, K::range },
    { "low_cand_short", &T::low_cand_short, 1.0f, 0.0f, 1.0f, K::toggle },
    { "low_erode_k", &T::low_erode_k, 1.0f, 0.0f, 3.0f, K::range },
} };

// Names whose setting raises the override flag. The other two gmin_ad tunables, gmin_ad_max_db and
// gmin_ad_tau_sec, do not raise it.
bool isGainFloorTunable (std::string_view name) noexcept
{
    return name == "gmin_db" || name == "gmin_ad" || name == "gmin_ad_c_db";
}
} // namespace

// The reference is to the constant table itself, so it stays valid for callers to keep.
const std::array<EngineTunables::Descriptor, EngineTunables::numNamed>& EngineTunables::descriptors() noexcept
{
    return table;
}

// Linear search for an exact, case-sensitive match. The pointer leads into the constant table and
// is null for an unknown name.
const EngineTunables::Descriptor* EngineTunables::find (std::string_view name) noexcept
{
    for (const auto& d : table)
        if (d.name == name)
            return &d;

    return nullptr;
}

bool EngineTunables::set (std::string_view name, float value) noexcept
{
    // This has to come before the range test: NaN compares false with both limits and would pass
    // there as in range.
    if (! std::isfinite (value))
        return false;

    const auto* d = find (name);
    if (d == nullptr)
        return false;

    // Limits are inclusive and apply to the value as given, before any rounding: 8.3 for rs_iter
    // is refused, not rounded down to its maximum of 8. A switch refuses 0.7 even though isOn()
    // would count it as on.
    if (d->kind == Kind::toggle ? (value != 0.0f && value != 1.0f) : (value < d->minimum || value > d->maximum))
        return false;

    // The copy lets the check on the zeta pairs see the new value next to its unchanged partner
    // while this block still holds the old one.
    EngineTunables candidate = *this;
    // Rounding cannot leave the range, since the rounded kinds have whole-number limits. A value
    // of 2.5 for rs_iter is stored as 3, so get() may return something other than what was passed
    // in.
    candidate.*(d->member) = d->kind == Kind::rounded ? std::round (value) : value;

    // Because values arrive one at a time, the order of calls matters when both ends of a pair
    // move. From the defaults of -10 and -5, setting zeta_min_db to 0 is refused, but it succeeds
    // once zeta_max_db has been raised to 5. The peak pair may be equal, the other may not.
    if (! (candidate.zeta_max_db > candidate.zeta_min_db) || ! (candidate.zeta_peak_max_db >= candidate.zeta_peak_min_db))
        return false;

    // The flag records that the name was set, whatever the value, so setting gmin_db to its
    // default of -25 raises it too. Later calls to set() do not lower it again.
    if (isGainFloorTunable (name))
        candidate.gainFloorOverride = 1.0f;

    *this = candidate;
    return true;
}

// Returns the stored value, or an empty optional for an unknown name, which keeps that case apart
// from a tunable that holds 0.
std::optional<float> EngineTunables::get (std::string_view name) const noexcept
{
    if (const auto* d = find (name))
        return this->*(d->member);

    return std::nullopt;
}
