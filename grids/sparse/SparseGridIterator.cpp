/*
 * Walks the two nested maps of a data set as one flat sequence of points, with m_count as the
 * index in it. The constructors set the range of levels, start() measures it and reset() places
 * the iterator; every later move goes through advance(). jumpToAndInc() narrows the valid indices
 * but not the range of levels, so being valid and standing on a point are separate conditions.
 */
#include "grids/sparse/SparseGridIterator.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace Murvex {

namespace {
// The sum is clamped because walk indices are int.
int pointsOfWalk(LevelPointMap::const_iterator first, LevelPointMap::const_iterator end) {
    size_t nbPoints = 0;
    for (auto level = first; level != end; ++level) {
        nbPoints += level->second.size();
    }
    return static_cast<int>(std::min<size_t>(nbPoints, std::numeric_limits<int>::max()));
}
} // namespace

SparseGridIterator::SparseGridIterator(const std::shared_ptr<LevelPointMap>& dataSet) : m_dataSet(dataSet) {
    if (m_dataSet) {
        m_firstLevel = m_dataSet->begin();
        m_endLevel = m_dataSet->end();
    }
    start();
}

SparseGridIterator::SparseGridIterator(const std::shared_ptr<LevelPointMap>& dataSet, const int& jump)
    : m_dataSet(dataSet), m_jump(jump) {
    if (m_dataSet) {
        m_firstLevel = m_dataSet->begin();
        m_endLevel = m_dataSet->end();
    }
    start();
}

// One level is the range from its entry to the next one, so `level` must be a real entry and not
// the end of the map.
SparseGridIterator::SparseGridIterator(const std::shared_ptr<LevelPointMap>& dataSet,
                                       const LevelPointMap::const_iterator& level)
    : m_dataSet(dataSet), m_firstLevel(level), m_endLevel(std::next(level)) {
    start();
}

SparseGridIterator::SparseGridIterator(const std::shared_ptr<LevelPointMap>& dataSet,
                                       const LevelPointMap::const_iterator& level, const int& jump)
    : m_dataSet(dataSet), m_firstLevel(level), m_endLevel(std::next(level)), m_jump(jump) {
    start();
}

void SparseGridIterator::start() {
    m_count = 0;
    if (!m_dataSet) {
        m_valid = false;
        return;
    }
    // Must precede reset(), whose closing advance() compares the count with m_endShare; left at 0
    // it would make the walk invalid at once.
    m_endShare = pointsOfWalk(m_firstLevel, m_endLevel);
    reset();
}

void SparseGridIterator::reset() {
    m_count = 0;
    if (!m_dataSet) {
        m_valid = false;
        return;
    }
    // Levels without points (none in a built grid) are stepped over so that
    // the iterator never stands on the end of a position map.
    m_currentLevel = m_firstLevel;
    while (m_currentLevel != m_endLevel && m_currentLevel->second.empty()) {
        ++m_currentLevel;
    }
    if (m_currentLevel != m_endLevel) {
        m_currentPosition = m_currentLevel->second.begin();
    }
    m_valid = m_currentLevel != m_endLevel;
    // Called even for a jump of 0, because advance() also tests the count against the end of the
    // share.
    advance(m_jump);
}

void SparseGridIterator::advance(int nb) {
    if (!m_dataSet) {
        m_valid = false;
        return;
    }
    for (int i = 0; i < nb && m_currentLevel != m_endLevel; ++i) {
        ++m_count;
        ++m_currentPosition;
        // A loop and not a single test, so that levels without points are passed over: with levels
        // of 2, 0 and 3 points, a step from walk index 1 lands on the first point of the third.
        // The break avoids reading the end entry.
        while (m_currentPosition == m_currentLevel->second.end()) {
            ++m_currentLevel;
            if (m_currentLevel == m_endLevel) {
                break;
            }
            m_currentPosition = m_currentLevel->second.begin();
        }
    }
    // Only clears the flag; reset() is what makes an iterator valid again.
    if (m_count >= m_endShare || m_currentLevel == m_endLevel) {
        m_valid = false;
    }
}

void SparseGridIterator::jumpToAndInc(const int& rank, const int& nbProcesses, const int& jump) {
    if (nbProcesses < 1 || rank < 0 || rank >= nbProcesses) {
        throw std::invalid_argument("In SparseGridIterator::jumpToAndInc: rank " + std::to_string(rank) + " of " +
                                    std::to_string(nbProcesses) + " processes, expected 0 <= rank < processes");
    }
    const int nbPoints = m_endShare;
    const int quotient = nbPoints / nbProcesses;
    const int remainder = nbPoints % nbProcesses;
    // The first `remainder` ranks take one extra point: 10 points over 3 processes give [0, 4),
    // [4, 7) and [7, 10). With more processes than points the last ranks get an empty share.
    m_firstShare = std::min(rank, remainder) + quotient * rank;
    m_endShare = m_firstShare + quotient + (rank < remainder ? 1 : 0);
    advance(m_firstShare + jump);
}

// Tests the end of the walk and not m_valid, so a point beyond the share can still be read.
void SparseGridIterator::checkOnPoint(const char* caller) const {
    if (!m_dataSet || m_currentLevel == m_endLevel) {
        throw std::out_of_range(std::string("In ") + caller + ": the iterator stands on no point");
    }
}

int SparseGridIterator::getCount() const {
    checkOnPoint("SparseGridIterator::getCount");
    return static_cast<int>(m_currentPosition->second);
}

// Refers to the key inside the map, so the result lives only as long as that entry.
const LevelIndex& SparseGridIterator::currentLevel(const char* caller) const {
    checkOnPoint(caller);
    return m_currentLevel->first;
}

const PositionIndex& SparseGridIterator::currentPosition(const char* caller) const {
    checkOnPoint(caller);
    return m_currentPosition->first;
}

} // namespace Murvex
