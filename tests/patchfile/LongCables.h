#pragma once

#include "RecordBuilder.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// A patch file of `count` blocks of one kind (`name`, `hash`, `values`: a block of at least one
// input and one output) at random places on a square canvas that grows with the count, each
// output feeding the first input of another block picked at random: cables as long as the
// canvas is wide, crossing each other everywhere. The same count gives the same file.
inline QByteArray longRandomCables(const QByteArray& name, const QByteArray& hash,
                                   const QByteArray& values, int count)
{
    std::mt19937 random(20240601u + unsigned(count));
    const int side = std::min(65000, int(150 * std::sqrt(double(count))));
    std::uniform_int_distribution<int> place(0, side);
    std::vector<quint32> targets(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        targets[size_t(i)] = quint32(i + 1);
    std::shuffle(targets.begin(), targets.end(), random);
    // A block does not feed itself: it swaps targets with its neighbour.
    for (int i = 0; i < count; ++i) {
        if (targets[size_t(i)] == quint32(i + 1))
            std::swap(targets[size_t(i)], targets[size_t((i + 1) % count)]);
    }
    RecordBuilder patch;
    for (int i = 0; i < count; ++i) {
        patch.block(name, hash, quint32(i + 1), quint32(place(random)), quint32(place(random)),
                    values, {{0, targets[size_t(i)], 0}});
    }
    return patch.file();
}
