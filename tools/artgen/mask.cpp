// Owns one-bit shapes: string art, Scale2x smoothing and neighbourhood tests.
#include "mask.h"

#include <algorithm>

// The widest row sets the width, and a shorter row leaves its remaining pixels empty because a new
// Mask starts all zero; an empty span gives a 0 by 0 mask.
Mask MaskFromArt(std::span<const std::string_view> rows) {
    int width = 0;
    for (std::string_view row : rows) width = std::max(width, static_cast<int>(row.size()));
    Mask m(width, static_cast<int>(rows.size()));
    for (int y = 0; y < m.height; ++y) {
        const std::string_view row = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < static_cast<int>(row.size()); ++x)
            m.Set(x, y, row[static_cast<std::size_t>(x)] == '#');
    }
    return m;
}

Mask Scale2x(const Mask& in) {
    Mask out(in.width * 2, in.height * 2);
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            const bool p = in.On(x, y);
            const bool a = in.On(x, y - 1);  // above
            const bool b = in.On(x + 1, y);  // right
            const bool c = in.On(x - 1, y);  // left
            const bool d = in.On(x, y + 1);  // below
            bool e0 = p, e1 = p, e2 = p, e3 = p;
            // A pixel's four quarters change only when its left and right neighbours differ and so
            // do the ones above and below, i.e. at a corner. Example: an empty pixel with ink
            // above and to the left but not right or below gives e0 = 1 and e1 = e2 = e3 = 0, so
            // the notch fills into a diagonal.
            if (b != c && a != d) {
                e0 = (c == a) ? c : p;
                e1 = (a == b) ? b : p;
                e2 = (c == d) ? c : p;
                e3 = (d == b) ? b : p;
            }
            out.Set(2 * x, 2 * y, e0);
            out.Set(2 * x + 1, 2 * y, e1);
            out.Set(2 * x, 2 * y + 1, e2);
            out.Set(2 * x + 1, 2 * y + 1, e3);
        }
    }
    return out;
}

bool TouchesInk(const Mask& m, int x, int y) {
    // The centre is already known empty here, so the 3 by 3 scan only finds neighbours.
    if (m.On(x, y)) return false;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (m.On(x + dx, y + dy)) return true;
        }
    }
    return false;
}

int LitEdgeDepth(const Mask& m, int x, int y, int reach) {
    for (int d = 1; d <= reach; ++d) {
        // Example: a pixel in the shape's left column returns 1, since (x - 1, y) is outside and
        // reads as empty; its solid neighbour one to the right returns 2; pixels deeper in return
        // 0.
        if (!m.On(x - d, y) || !m.On(x, y - d) || !m.On(x - d, y - d)) return d;
    }
    return 0;
}

int ShadedEdgeDepth(const Mask& m, int x, int y, int reach) {
    for (int d = 1; d <= reach; ++d) {
        if (!m.On(x + d, y) || !m.On(x, y + d) || !m.On(x + d, y + d)) return d;
    }
    return 0;
}

void Stamp(Mask& into, const Mask& shape, int x, int y) {
    for (int sy = 0; sy < shape.height; ++sy) {
        for (int sx = 0; sx < shape.width; ++sx) {
            // Stamp only sets bits, so overlapping shapes merge, and anything falling outside
            // `into` is dropped by Set.
            if (shape.On(sx, sy)) into.Set(x + sx, y + sy, true);
        }
    }
}

Mask Outlined(const Mask& m) {
    Mask outlined(m.width + 2, m.height + 2);
    // The loop runs one pixel past each side of `m` so the ring around the shape lands in the
    // grown mask.
    for (int y = -1; y <= m.height; ++y) {
        for (int x = -1; x <= m.width; ++x) {
            if (m.On(x, y) || TouchesInk(m, x, y)) outlined.Set(x + 1, y + 1, true);
        }
    }
    return outlined;
}
