// Squarified layout after Bruls, Huizing and van Wijk: each row is grown while its worst aspect ratio
// does not get worse, then laid along the shorter side of what remains. Greedy: a row is never revisited.
#include "SorvelDiskUsage/Treemap/Treemap.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace sorvel::diskusage::Treemap {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

bool usable(double weight)
{
    return std::isfinite(weight) && weight > 0;
}

bool hasArea(const Rect& r)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
           r.width > 0 && r.height > 0;
}

double worstRatio(double sum, double lo, double hi, double side)
{
    if (!(sum > 0) || !(lo > 0) || !(side > 0)) {
        return infinity;
    }
    const double side2 = side * side;
    const double sum2 = sum * sum;
    return std::max(side2 * hi / sum2, sum2 / (side2 * lo));
}

// Sums that would overflow to infinity are taken over weights scaled by the largest one; the layout
// depends only on the ratios.
std::vector<double> scaledForSum(std::span<const double> weights, const std::vector<std::size_t>& indices,
                                 double& total)
{
    std::vector<double> values;
    values.reserve(indices.size());
    for (auto i : indices) {
        values.push_back(weights[i]);
    }
    total = std::accumulate(values.begin(), values.end(), 0.0);
    if (!std::isfinite(total) && !values.empty()) {
        const double largest = *std::max_element(values.begin(), values.end());
        for (double& v : values) {
            v /= largest;
        }
        total = std::accumulate(values.begin(), values.end(), 0.0);
    }
    return values;
}

// Indices of the weights that get an area, in input order.
std::vector<std::size_t> usableIndices(std::span<const double> weights)
{
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (usable(weights[i])) {
            indices.push_back(i);
        }
    }
    return indices;
}

// length × part / whole, where a whole of zero (areas that underflowed beside a huge one) gives no
// length instead of NaN, so such tiles keep an empty place inside their parent.
double share(double length, double part, double whole)
{
    return whole > 0 ? length * part / whole : 0;
}

std::vector<Rect> emptyRects(std::size_t count, const Rect& in)
{
    const double x = std::isfinite(in.x) ? in.x : 0;
    const double y = std::isfinite(in.y) ? in.y : 0;
    return std::vector<Rect>(count, Rect{x, y, 0, 0});
}

} // namespace

Rect Rect::insetBy(double dx, double dy) const
{
    dx = std::min(dx, width / 2);
    dy = std::min(dy, height / 2);
    return Rect{x + dx, y + dy, std::max(0.0, width - 2 * dx), std::max(0.0, height - 2 * dy)};
}

double aspectRatio(const Rect& rect)
{
    if (!(rect.width > 0) || !(rect.height > 0)) {
        return infinity;
    }
    return std::max(rect.width / rect.height, rect.height / rect.width);
}

std::vector<Rect> squarify(std::span<const double> weights, const Rect& in)
{
    std::vector<Rect> result = emptyRects(weights.size(), in);
    std::vector<std::size_t> order = usableIndices(weights);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
    double total = 0;
    std::vector<double> areas = scaledForSum(weights, order, total);
    if (!(total > 0) || !hasArea(in)) {
        return result;
    }
    // Weights so small that the area per unit of weight overflows are taken relative to the largest,
    // which keeps the total at 1 or more; as for huge sums, only the ratios matter.
    if (!std::isfinite(in.width * in.height / total)) {
        const double largest = *std::max_element(areas.begin(), areas.end());
        for (double& area : areas) {
            area /= largest;
        }
        total = std::accumulate(areas.begin(), areas.end(), 0.0);
    }
    const double k = in.width * in.height / total;
    for (double& area : areas) {
        area *= k;
    }

    Rect remaining = in;
    std::size_t p = 0;
    while (p < areas.size()) {
        const double side = std::min(remaining.width, remaining.height);
        double sum = areas[p];
        double lo = areas[p];
        double hi = areas[p];
        double worst = worstRatio(sum, lo, hi, side);
        std::size_t end = p + 1;
        while (end < areas.size()) {
            const double nextSum = sum + areas[end];
            const double nextLo = std::min(lo, areas[end]);
            const double nextHi = std::max(hi, areas[end]);
            const double nextWorst = worstRatio(nextSum, nextLo, nextHi, side);
            const bool accept = std::isinf(worst) ? true : (!std::isinf(nextWorst) && nextWorst <= worst);
            if (!accept) {
                break;
            }
            sum = nextSum;
            lo = nextLo;
            hi = nextHi;
            worst = nextWorst;
            ++end;
        }
        const bool last = end == areas.size();
        if (remaining.height <= remaining.width) {
            // A column at the left edge; its final tile runs to the bottom edge exactly.
            const double thickness = last ? remaining.width : share(1, sum, remaining.height);
            double y = remaining.minY();
            for (std::size_t j = p; j < end; ++j) {
                const double length = j + 1 == end ? remaining.maxY() - y : share(remaining.height, areas[j], sum);
                result[order[j]] = Rect{remaining.minX(), y, thickness, std::max(0.0, length)};
                y += length;
            }
            remaining = Rect{remaining.minX() + thickness, remaining.minY(),
                             std::max(0.0, remaining.width - thickness), remaining.height};
        } else {
            const double thickness = last ? remaining.height : share(1, sum, remaining.width);
            double x = remaining.minX();
            for (std::size_t j = p; j < end; ++j) {
                const double length = j + 1 == end ? remaining.maxX() - x : share(remaining.width, areas[j], sum);
                result[order[j]] = Rect{x, remaining.minY(), std::max(0.0, length), thickness};
                x += length;
            }
            remaining = Rect{remaining.minX(), remaining.minY() + thickness, remaining.width,
                             std::max(0.0, remaining.height - thickness)};
        }
        p = end;
    }
    return result;
}

std::vector<Rect> sliceAndDice(std::span<const double> weights, const Rect& in)
{
    std::vector<Rect> result = emptyRects(weights.size(), in);
    std::vector<std::size_t> indices = usableIndices(weights);
    double total = 0;
    const std::vector<double> values = scaledForSum(weights, indices, total);
    if (!(total > 0) || !hasArea(in)) {
        return result;
    }
    double offset = 0;
    for (std::size_t n = 0; n < indices.size(); ++n) {
        if (in.width >= in.height) {
            const double width = in.width * values[n] / total;
            result[indices[n]] = Rect{in.minX() + offset, in.minY(), width, in.height};
            offset += width;
        } else {
            const double height = in.height * values[n] / total;
            result[indices[n]] = Rect{in.minX(), in.minY() + offset, in.width, height};
            offset += height;
        }
    }
    return result;
}

std::optional<detail::Frame> detail::frameFor(const Rect& slot, bool hasChildren, double padding,
                                              double header, double gap, Size minChildArea)
{
    if (!(slot.width > 0) || !(slot.height > 0)) {
        return std::nullopt;
    }
    Frame frame;
    frame.outer = slot.insetBy(std::min(slot.width * 0.25, gap), std::min(slot.height * 0.25, gap));
    const bool showsChildren = hasChildren && frame.outer.width >= minChildArea.width &&
                               frame.outer.height >= minChildArea.height + header;
    if (!showsChildren) {
        return frame;
    }
    frame.header = Rect{frame.outer.minX(), frame.outer.minY(), frame.outer.width, header};
    const Rect inner{frame.outer.minX() + padding, frame.outer.minY() + header,
                     frame.outer.width - 2 * padding, frame.outer.height - header - padding};
    if (inner.width > 2 && inner.height > 2) {
        frame.inner = inner;
    }
    return frame;
}

Rect detail::childRect(const Rect& slot, double gap)
{
    return slot.insetBy(std::min(slot.width * 0.25, gap / 2), std::min(slot.height * 0.25, gap / 2));
}

} // namespace sorvel::diskusage::Treemap
