#include "media/picture_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

namespace demo::tools {

namespace {

constexpr int BlockCount = PictureBlocksAcross * PictureBlocksDown;  // 7300
constexpr int K = PictureCodebookEntries;

using Vec = std::array<double, 4>;  // one block: top-left, top-right, bottom-left, bottom-right

// The brightnesses the colour map can show, and for each the lowest pixel
// value that shows it (so the background is value 0).
struct Level {
    double brightness;
    uint8_t value;
};

std::vector<Level> shownLevels() {
    std::vector<Level> levels;
    for (int v = 0; v < 16; ++v) {
        double b = PictureGreyMap[v] & 63;
        bool seen = false;
        for (const Level& l : levels) seen = seen || l.brightness == b;
        if (!seen) levels.push_back({b, static_cast<uint8_t>(v)});
    }
    return levels;
}

int nearestLevel(const std::vector<Level>& levels, double x) {
    int best = 0;
    for (int i = 1; i < int(levels.size()); ++i)
        if (std::fabs(levels[i].brightness - x) < std::fabs(levels[best].brightness - x)) best = i;
    return best;
}

double distance2(const Vec& a, const Vec& b) {
    double d = 0;
    for (int j = 0; j < 4; ++j) d += (a[j] - b[j]) * (a[j] - b[j]);
    return d;
}

// Nearest centre of each block (ties to the lower index); returns the summed error.
double assign(const std::vector<Vec>& blocks, const std::vector<Vec>& centres, std::vector<int>& owner,
              std::vector<double>& error) {
    double total = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        int best = 0;
        double bestD = std::numeric_limits<double>::max();
        for (size_t k = 0; k < centres.size(); ++k) {
            double d = distance2(blocks[i], centres[k]);
            if (d < bestD) bestD = d, best = int(k);
        }
        owner[i] = best;
        error[i] = bestD;
        total += bestD;
    }
    return total;
}

// The block with the largest error not yet taken (ties to the lower index).
int worstBlock(const std::vector<double>& error, std::vector<bool>& taken) {
    int worst = -1;
    for (size_t i = 0; i < error.size(); ++i)
        if (!taken[i] && (worst < 0 || error[i] > error[worst])) worst = int(i);
    if (worst >= 0) taken[worst] = true;
    return worst;
}

// Plain Lloyd iterations in continuous brightness; an empty cell moves onto
// the worst-fitting block.
void lloyd(const std::vector<Vec>& blocks, std::vector<Vec>& centres, int iterations) {
    std::vector<int> owner(blocks.size());
    std::vector<double> error(blocks.size());
    double previous = std::numeric_limits<double>::max();
    for (int it = 0; it < iterations; ++it) {
        double total = assign(blocks, centres, owner, error);
        std::vector<Vec> sum(centres.size(), Vec{});
        std::vector<int> count(centres.size(), 0);
        for (size_t i = 0; i < blocks.size(); ++i) {
            for (int j = 0; j < 4; ++j) sum[owner[i]][j] += blocks[i][j];
            ++count[owner[i]];
        }
        std::vector<bool> taken(blocks.size(), false);
        for (size_t k = 0; k < centres.size(); ++k) {
            if (count[k] > 0) {
                for (int j = 0; j < 4; ++j) centres[k][j] = sum[k][j] / count[k];
            } else if (int w = worstBlock(error, taken); w >= 0) {
                centres[k] = blocks[w];
            }
        }
        if (previous - total <= 1e-9 * total) break;
        previous = total;
    }
}

// The direction of largest spread of a set of blocks (power iteration on the
// 4x4 covariance), scaled by its standard deviation.
Vec principalSpread(const std::vector<Vec>& blocks, const std::vector<int>& members, const Vec& mean) {
    double cov[4][4] = {};
    for (int i : members)
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) cov[a][b] += (blocks[i][a] - mean[a]) * (blocks[i][b] - mean[b]);
    Vec v{1, 0.9, 0.8, 0.7};
    double lambda = 0;
    for (int it = 0; it < 32; ++it) {
        Vec w{};
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) w[a] += cov[a][b] * v[b];
        double n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]);
        if (n <= 0) return Vec{};
        for (int a = 0; a < 4; ++a) v[a] = w[a] / n;
        lambda = n;
    }
    double sd = std::sqrt(lambda / std::max<size_t>(members.size(), 1));
    for (double& c : v) c *= sd;
    return v;
}

// LBG: start from the mean and double the codebook, splitting each centre
// along its cell's principal axis, with Lloyd iterations after every split.
std::vector<Vec> splitCodebook(const std::vector<Vec>& blocks) {
    Vec mean{};
    for (const Vec& b : blocks)
        for (int j = 0; j < 4; ++j) mean[j] += b[j] / blocks.size();
    std::vector<Vec> centres{mean};
    std::vector<int> owner(blocks.size());
    std::vector<double> error(blocks.size());
    while (int(centres.size()) < K) {
        assign(blocks, centres, owner, error);
        std::vector<std::vector<int>> members(centres.size());
        for (size_t i = 0; i < blocks.size(); ++i) members[owner[i]].push_back(int(i));
        std::vector<Vec> next;
        for (size_t k = 0; k < centres.size(); ++k) {
            Vec s = principalSpread(blocks, members[k], centres[k]);
            Vec lo = centres[k], hi = centres[k];
            for (int j = 0; j < 4; ++j) lo[j] -= 0.5 * s[j], hi[j] += 0.5 * s[j];
            next.push_back(lo);
            next.push_back(hi);
        }
        centres = next;
        lloyd(blocks, centres, 30);
    }
    return centres;
}

}  // namespace

std::vector<float> brightnessFromGrey(const std::vector<uint8_t>& grey) {
    std::vector<float> out(grey.size());
    for (size_t i = 0; i < grey.size(); ++i) out[i] = static_cast<float>(grey[i] * (63.0 / 255.0));
    return out;
}

PictureEncoding encodePicture(const std::vector<float>& brightness) {
    const std::vector<Level> levels = shownLevels();

    std::vector<Vec> blocks(BlockCount);
    for (int by = 0; by < PictureBlocksDown; ++by)
        for (int bx = 0; bx < PictureBlocksAcross; ++bx) {
            const float* p = brightness.data() + (2 * by) * PictureWidth + 2 * bx;
            blocks[by * PictureBlocksAcross + bx] = {p[0], p[1], p[PictureWidth], p[PictureWidth + 1]};
        }

    // The continuous search sees the blocks clamped to what can be shown.
    double shownMin = 63, shownMax = 0;
    for (const Level& l : levels)
        shownMin = std::min(shownMin, l.brightness), shownMax = std::max(shownMax, l.brightness);
    std::vector<Vec> clamped = blocks;
    for (Vec& b : clamped)
        for (double& c : b) c = std::clamp(c, shownMin, shownMax);
    std::vector<Vec> centres = splitCodebook(clamped);

    // Every entry held to the shown brightnesses: for a fixed assignment the
    // best entry is, component by component, the shown level nearest the
    // cell's mean (the error of a cell is n*(mean - level)^2 plus a constant).
    // Empty or repeated entries move onto the worst-fitting block's own best
    // pattern. Each step lowers the error, so this settles.
    std::vector<std::array<int, 4>> code(K);  // level indices
    auto toCentre = [&](const std::array<int, 4>& c) {
        return Vec{levels[c[0]].brightness, levels[c[1]].brightness, levels[c[2]].brightness, levels[c[3]].brightness};
    };
    for (int k = 0; k < K; ++k)
        for (int j = 0; j < 4; ++j) code[k][j] = nearestLevel(levels, centres[k][j]);

    // Each block's own best entry: its four pixels' nearest shown levels.
    std::vector<std::array<int, 4>> own(BlockCount);
    for (int i = 0; i < BlockCount; ++i)
        for (int j = 0; j < 4; ++j) own[i][j] = nearestLevel(levels, blocks[i][j]);

    std::vector<int> owner(BlockCount), bestOwner;
    std::vector<double> error(BlockCount);
    std::vector<std::array<int, 4>> bestCode;
    double bestTotal = std::numeric_limits<double>::max();
    for (int it = 0; it < 200; ++it) {
        for (int k = 0; k < K; ++k) centres[k] = toCentre(code[k]);
        double total = assign(blocks, centres, owner, error);
        if (total < bestTotal) {
            bestTotal = total;
            bestCode = code;
            bestOwner = owner;
        } else {
            break;
        }
        std::vector<Vec> sum(K, Vec{});
        std::vector<int> count(K, 0);
        for (int i = 0; i < BlockCount; ++i) {
            for (int j = 0; j < 4; ++j) sum[owner[i]][j] += blocks[i][j];
            ++count[owner[i]];
        }
        // Each cell's entry, then the empty and repeated ones moved onto the
        // blocks that gain most from an entry of their own.
        std::vector<std::array<int, 4>> next(K);
        std::vector<bool> free(K, false);
        std::set<std::array<int, 4>> inUse;
        for (int k = 0; k < K; ++k) {
            if (count[k] > 0)
                for (int j = 0; j < 4; ++j) next[k][j] = nearestLevel(levels, sum[k][j] / count[k]);
            free[k] = count[k] == 0 || !inUse.insert(next[k]).second;
        }
        std::vector<int> byGain;
        std::vector<double> gain(BlockCount);
        for (int i = 0; i < BlockCount; ++i) {
            gain[i] = error[i] - distance2(blocks[i], toCentre(own[i]));
            if (gain[i] > 0) byGain.push_back(i);
        }
        std::stable_sort(byGain.begin(), byGain.end(), [&](int a, int b) { return gain[a] > gain[b]; });
        size_t g = 0;
        for (int k = 0; k < K; ++k) {
            if (!free[k]) continue;
            while (g < byGain.size() && inUse.count(own[byGain[g]])) ++g;
            next[k] = g < byGain.size() ? own[byGain[g]] : code[k];
            inUse.insert(next[k]);
        }
        if (next == code) break;
        code = next;
    }

    // Entries the stream names, brightest first (the plain background, when
    // used, becomes entry 0); unused entries are background blocks.
    std::vector<int> count(K, 0);
    for (int o : bestOwner) ++count[o];
    std::vector<int> order;
    for (int k = 0; k < K; ++k)
        if (count[k] > 0) order.push_back(k);
    auto valueBytes = [&](const std::array<int, 4>& c) {
        return std::array<uint8_t, 2>{static_cast<uint8_t>(levels[c[0]].value << 4 | levels[c[1]].value),
                                      static_cast<uint8_t>(levels[c[2]].value << 4 | levels[c[3]].value)};
    };
    auto mean = [&](int k) {
        Vec c = toCentre(bestCode[k]);
        return c[0] + c[1] + c[2] + c[3];
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (mean(a) != mean(b)) return mean(a) > mean(b);
        return valueBytes(bestCode[a]) < valueBytes(bestCode[b]);
    });
    std::vector<int> slot(K, 0);
    for (size_t s = 0; s < order.size(); ++s) slot[order[s]] = int(s);

    PictureEncoding out;
    out.data.assign(PictureDataBytes, 0);
    std::memcpy(out.data.data() + PictureColourMapOffset, PictureGreyMap, 16);
    for (size_t s = 0; s < order.size(); ++s) {
        auto bytes = valueBytes(bestCode[order[s]]);
        out.data[PictureCodebookOffset + 2 * s] = bytes[0];
        out.data[PictureCodebookOffset + 2 * s + 1] = bytes[1];
    }
    for (int i = 0; i < BlockCount; ++i)
        out.data[PictureBlockStreamOffset + i] = static_cast<uint8_t>(slot[bestOwner[i]]);
    out.entriesUsed = int(order.size());

    std::vector<uint8_t> shown = pictureBrightness(out.data.data());
    for (size_t i = 0; i < shown.size(); ++i) {
        double d = shown[i] - double(brightness[i]);
        out.squaredError += d * d;
    }
    return out;
}

std::vector<uint8_t> pictureBrightness(const uint8_t* data) {
    std::vector<uint8_t> out(size_t(PictureWidth) * PictureHeight);
    for (int by = 0; by < PictureBlocksDown; ++by)
        for (int bx = 0; bx < PictureBlocksAcross; ++bx) {
            const uint8_t* entry =
                data + PictureCodebookOffset + 2 * data[PictureBlockStreamOffset + by * PictureBlocksAcross + bx];
            uint8_t* p = out.data() + (2 * by) * PictureWidth + 2 * bx;
            p[0] = data[entry[0] >> 4] & 63;
            p[1] = data[entry[0] & 15] & 63;
            p[PictureWidth] = data[entry[1] >> 4] & 63;
            p[PictureWidth + 1] = data[entry[1] & 15] & 63;
        }
    return out;
}

double brightnessPsnr(double squaredError, int pixels) {
    if (squaredError <= 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(63.0 * 63.0 * pixels / squaredError);
}

}  // namespace demo::tools
