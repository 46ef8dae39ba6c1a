#pragma once

// Placement of MainWindow's controls for a window of W x H pixels (the whole window, the
// measure of the design size 850 x 700). Controls not named here keep their design place.

#include <vector>

#include "app/controls.h"

namespace nivra {

class Toolkit;

struct LayoutStep {
    Control control;
    Geometry property;
    int value;

    friend bool operator==(const LayoutStep&, const LayoutStep&) = default;
};

// The twenty property writes for a window of width x height, in the order they are applied.
// Halvings truncate toward zero; sizes below zero are given as computed.
std::vector<LayoutStep> layoutFor(int width, int height);

// The size-changed handler: reads the window's size and applies layoutFor to it.
void applyLayout(Toolkit& toolkit);

}  // namespace nivra
