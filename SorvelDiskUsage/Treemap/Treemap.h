// The geometry of the disk-usage treemap: weights in, rectangles out. Squarified rows, slice and dice,
// and the two-level layout with header strips, padding and gaps. Pure functions, safe on any thread.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace sorvel::diskusage {

namespace Treemap {

// y grows downwards: minY is the top edge.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double area() const { return width * height; }
    // Inset on each side; a side is never inset past the middle.
    Rect insetBy(double dx, double dy) const;

    bool operator==(const Rect&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
};

template <typename ID> struct Item {
    ID id;
    // Only finite weights above 0 get an area.
    double weight = 0;
    std::vector<Item> children;
};

template <typename ID> struct Tile {
    ID id;
    Rect rect;
    // 1 for a top-level item, 2 for a child.
    int depth = 1;
    std::optional<Rect> header = std::nullopt;
    std::optional<ID> parent = std::nullopt;
};

// One rectangle per weight, in input order. Weights that are not finite and above 0 get a zero-size
// rectangle at the input's origin, as do all weights when the rectangle has no area.
std::vector<Rect> squarify(std::span<const double> weights, const Rect& in);
std::vector<Rect> sliceAndDice(std::span<const double> weights, const Rect& in);
// At least 1; +infinity for a rectangle without area.
double aspectRatio(const Rect& rect);

namespace detail {
// The parent's tile rectangle and, when it shows its children, its header and inner area.
struct Frame {
    Rect outer;
    std::optional<Rect> header;
    std::optional<Rect> inner;
};
std::optional<Frame> frameFor(const Rect& slot, bool hasChildren, double padding, double header, double gap,
                              Size minChildArea);
Rect childRect(const Rect& slot, double gap);
} // namespace detail

template <typename ID>
std::vector<Tile<ID>> twoLevel(const std::vector<Item<ID>>& items, const Rect& in, double padding,
                               double header, double gap, Size minChildArea)
{
    std::vector<double> weights;
    weights.reserve(items.size());
    for (const auto& item : items) {
        weights.push_back(item.weight);
    }
    const std::vector<Rect> areas = squarify(weights, in);

    std::vector<Tile<ID>> tiles;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const auto frame =
            detail::frameFor(areas[i], !item.children.empty(), padding, header, gap, minChildArea);
        if (!frame) {
            continue;
        }
        tiles.push_back(Tile<ID>{item.id, frame->outer, 1, frame->header, std::nullopt});
        if (!frame->inner) {
            continue;
        }
        std::vector<double> childWeights;
        childWeights.reserve(item.children.size());
        for (const auto& child : item.children) {
            childWeights.push_back(child.weight);
        }
        const std::vector<Rect> childSlots = squarify(childWeights, *frame->inner);
        for (std::size_t c = 0; c < item.children.size(); ++c) {
            if (childSlots[c].width > 0 && childSlots[c].height > 0) {
                tiles.push_back(Tile<ID>{item.children[c].id, detail::childRect(childSlots[c], gap), 2,
                                         std::nullopt, item.id});
            }
        }
    }
    return tiles;
}

} // namespace Treemap

} // namespace sorvel::diskusage
