#pragma once

#include <Eigen/Dense>

namespace Murvex {

/// Walks the points of a grid, or one share of them.
/// An iterator has mutable state and belongs to one thread; it copies what it
/// needs of its grid and stays usable after the grid is gone.
/// `getCoordinate` and `getCount` are meaningful only while `isValid` is true.
class GridIterator {
public:
    virtual ~GridIterator() {}

    /// Coordinates of the current point (a new array of the grid's dimension).
    virtual Eigen::ArrayXd getCoordinate() const = 0;

    /// True while the iterator stands on a point of its share.
    virtual bool isValid() const = 0;

    /// Moves to the next point of the share; past the last one the iterator
    /// becomes invalid and stays so.
    virtual void next() = 0;

    /// Calls `next` `nb` times, stopping as soon as the iterator is invalid.
    virtual void nextInc(const int& nb) = 0;

    /// Number of the current point in the grid's numbering.
    virtual int getCount() const = 0;

    /// Restricts a fresh iterator to the share of `rank` among `nbProcesses`
    /// (the first N mod P ranks get one point more, shares follow in rank order)
    /// and moves it `jump` points past the first point of that share.
    virtual void jumpToAndInc(const int& rank, const int& nbProcesses, const int& jump) = 0;

    /// Position of the current point counted from the first point of the share.
    virtual int getRelativePosition() const = 0;

    /// Number of points of the share.
    virtual int getNbPointRelative() const = 0;

    /// Makes the iterator valid again, back where it stood after creation.
    virtual void reset() = 0;
};

} // namespace Murvex
