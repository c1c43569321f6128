#pragma once

#include <array>
#include <optional>
#include <string_view>

// The engine's block of named constants: 83 32-bit floats in a fixed order (82 named values
// with the unnamed gain floor override flag as the second float), copied whole into the child
// engine and into background jobs. Switches hold exactly 0 or 1 and count as on above 0.5.
// Member names are the public tunable names.
struct EngineTunables
{
    float gmin_db = -25.0f;
    float gainFloorOverride = 0.0f; // unnamed: set when a gain floor tunable was set by name
    float gmin_ad = 0.0f;
    float gmin_ad_c_db = -10.0f;
    float gmin_ad_max_db = -6.0f;
    float gmin_ad_tau_sec = 2.0f;
    float dd_alpha = 0.92f;
    float q_max = 0.95f;
    float xi_min_db = -25.0f;
    float zeta_alpha = 0.7f;
    float zeta_min_db = -10.0f;
    float zeta_max_db = -5.0f;
    float zeta_peak_min_db = 0.0f;
    float zeta_peak_max_db = 10.0f;
    float hum_enable = 1.0f;
    float hum_tau_sec = 4.0f;
    float hum_pll_hz = 1.0f;
    float hum_amp_max_db = 6.0f;
    float hum_pgate_db = 6.0f;
    float hum_pgate_ms = 5.0f;
    float hum_prior_drift_hz = 0.03f; // mains on generators, tape and drifting recorder clocks move this fast
    float d1_seg_sec = 0.375f;
    float d1_margin_db = 2.5f;
    float d1_extrap_db_oct = 6.0f;
    float d1_gain_db = 1.6f;
    float d1_stat_full = 0.6f;
    float d1_stat_zero = 1.2f;
    float d1_q = 0.3f;
    float d2_win_frac = 0.02f;
    float d2_sub_sec = 0.5f;
    float d2_fa_exp = 5.0f;
    float d2_cancel_hz = 7000.0f;
    float learn_sec = 0.0f;
    float nz_count = 0.0f;
    float nz_db = 4.0f;
    float nz_unit_sec = 0.128f;
    float learn_auto = 1.0f;
    float learn_need_sec = 8.0f;
    float learn_ok_sec = 2.0f;
    float learn_warn_sec = 1.5f;
    float learn_max_sec = 8.0f;
    float learn_fail_build = 0.0f;
    float learn_mask = 1.0f;
    float nz_weak_db = 50.0f;
    float nz_weak_t = 20.0f;
    float nz_pr_c = 8.0f;
    float nz_fq = 0.0f;
    float nz_le_db = 8.0f;
    float nz_line_db = 6.0f;
    float nz_mean_db = 3.0f;
    float nz_hi_db = 15.0f;
    float d2_win = 0.5f;
    float d2_fa_exp_hi = 7.0f;
    float d2_line_db = 12.0f;
    float d2_peaks = 6.0f;
    float rs_width_oct = 0.333f;
    float rs_iter = 2.0f;
    float rs_thr_db = 3.0f;
    float rs_knee_db = 6.0f;
    float rs_slope = 0.7f;
    float rs_cut_oct = 0.0f;
    float rs_peak_oct = 0.333f;
    float rs_psm_ms = 60.0f;
    float rs_lt_sec = 3.0f;
    float rs_lt_peak_oct = 0.083f;
    float rs_lt_width_oct = 2.0f;
    float rs_lt_iter = 0.0f;
    float rs_lt_thr_db = 5.0f;
    float rs_lt_slope = 1.0f;
    float e_pexp = 4.0f;
    float x_thr = 0.2f;
    float x_hz = 300.0f;
    float h_lpf_ms = 25.0f;
    float h_avg_ms = 300.0f;
    float h_min_sec = 8.0f;
    float hq = 0.0f;
    float xover_hz = 200.0f;
    float low_tap_mul = 1.0f;
    float low_alpha_mul = 0.25f;
    float low_ceil = 2.0f;
    float low_seg_mul = 4.0f;
    float low_cand_short = 1.0f;
    float low_erode_k = 1.0f;

    static constexpr int numNamed = 82;
    static constexpr int blockSize = numNamed + 1;

    enum class Kind
    {
        range,   // any value in [minimum, maximum]
        rounded, // a range, stored rounded to the nearest integer (halves away from zero)
        toggle   // exactly 0 or exactly 1
    };

    struct Descriptor
    {
        std::string_view name;
        float EngineTunables::*member;
        float defaultValue;
        float minimum;
        float maximum;
        Kind kind;
    };

    // The named values in block order.
    static const std::array<Descriptor, numNamed>& descriptors() noexcept;
    static const Descriptor* find (std::string_view name) noexcept;

    // Validates in this order: the value is finite, the name is known, the value is in range
    // (a switch is exactly 0 or 1), and the resulting block keeps zeta_max_db > zeta_min_db
    // and zeta_peak_max_db >= zeta_peak_min_db. On success stores the value and, for the gain
    // floor tunables, sets the override flag. Returns false and changes nothing otherwise.
    bool set (std::string_view name, float value) noexcept;

    std::optional<float> get (std::string_view name) const noexcept;

    bool isOn (float EngineTunables::*member) const noexcept { return this->*member > 0.5f; }
    bool gainFloorOverridden() const noexcept { return gainFloorOverride > 0.5f; }
};

static_assert (sizeof (EngineTunables) == EngineTunables::blockSize * sizeof (float),
               "EngineTunables must stay a plain block of floats");
