#pragma once

namespace Murvex {

/// Equally spaced points lower bound + k x step, k = 0 .. number of steps, on
/// a line. Answers which mesh point a value lies at or just above, with a
/// tolerance of 1000 x 2^-52 so that a value a hair below a point counts as
/// that point. A plain value type, safe to share between threads.
class OneDimRegularSpaceGrid {
public:
    /// Throws std::invalid_argument for a lower bound that is not finite, a
    /// step that is not positive and finite, a negative number of steps or a
    /// last point that is not finite (`requireRegularDimension`).
    OneDimRegularSpaceGrid(const double& lowValue, const double& step, const int& nbStep);

    /// Index of the point at or below x, at most the number of steps. A value
    /// less than one step below the first point gives 0, further below a
    /// negative index.
    int getMesh(const double& x) const;

private:
    double m_lowValue;
    double m_step;
    int m_nbStep;
};

} // namespace Murvex
