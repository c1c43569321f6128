#pragma once

// Small special functions used by the noise profile statistics.

// Trigamma function psi1(x) = d^2/dx^2 ln Gamma(x) for x > 0: the variance of ln X when X
// follows a gamma distribution of shape x. Recurrence up to x >= 8, then the asymptotic series;
// the absolute error is below 1e-9 from x = 0.1 up.
double trigamma (double x) noexcept;

// Quantile of the standard normal distribution (Acklam's rational approximation, relative
// error below 1.2e-9) for 0 < p < 1; -inf at p <= 0 and +inf at p >= 1.
double normalQuantile (double p) noexcept;
