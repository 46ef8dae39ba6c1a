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

// The design's split: the editor and the preview get half the room each.
inline constexpr int kEvenSplit = 500;

// The twenty property writes for a window of width x height, in the order they are applied,
// with the editor taking `editorShare` thousandths of the tab control's width and the preview
// the rest (each less the design's 13 pixels). Divisions truncate toward zero; sizes below
// zero are given as computed.
std::vector<LayoutStep> layoutFor(int width, int height, int editorShare = kEvenSplit);

// The size-changed handler: reads the window's size and applies layoutFor to it.
void applyLayout(Toolkit& toolkit, int editorShare = kEvenSplit);

}  // namespace nivra
