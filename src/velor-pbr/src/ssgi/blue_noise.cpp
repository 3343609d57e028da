#include "velor_pbr/ssgi/blue_noise.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "velor_utils/fatal.hpp"

namespace velor_pbr::ssgi {

namespace {

constexpr float kSigma = 1.5f;
constexpr uint32_t kSeeds[4] = {0x5eed0001u, 0x5eed0002u, 0x5eed0003u, 0x5eed0004u};

// Gaussian energy of the set pixels over a torus, kept up to date as pixels toggle.
class Energy {
public:
    explicit Energy(uint32_t side) : side_(side), kernel_(side * side), energy_(side * side, 0.0f) {
        for (uint32_t y = 0; y < side; ++y) {
            for (uint32_t x = 0; x < side; ++x) {
                const float dx = static_cast<float>(std::min(x, side - x));
                const float dy = static_cast<float>(std::min(y, side - y));
                kernel_[y * side + x] = std::exp(-(dx * dx + dy * dy) / (2.0f * kSigma * kSigma));
            }
        }
    }

    void toggle(uint32_t at, bool set) {
        const float sign = set ? 1.0f : -1.0f;
        const uint32_t ax = at % side_;
        const uint32_t ay = at / side_;
        for (uint32_t y = 0; y < side_; ++y) {
            const uint32_t ky = (y + side_ - ay) % side_;
            for (uint32_t x = 0; x < side_; ++x) {
                energy_[y * side_ + x] += sign * kernel_[ky * side_ + (x + side_ - ax) % side_];
            }
        }
    }

    // The set pixel of highest energy (tightest cluster) or the unset one of lowest (largest void).
    uint32_t extreme(const std::vector<uint8_t>& set, bool among_set) const {
        uint32_t best = 0;
        float best_energy = among_set ? -1.0f : std::numeric_limits<float>::max();
        for (uint32_t i = 0; i < energy_.size(); ++i) {
            if ((set[i] != 0) != among_set) continue;
            if (among_set ? energy_[i] > best_energy : energy_[i] < best_energy) {
                best = i;
                best_energy = energy_[i];
            }
        }
        return best;
    }

private:
    uint32_t side_;
    std::vector<float> kernel_;
    std::vector<float> energy_;
};

}  // namespace

std::vector<uint32_t> void_and_cluster_ranks(uint32_t side, uint32_t seed) {
    const uint32_t n = side * side;
    if (side < 4 || side > 1024) velor_utils::fatal("void-and-cluster needs a side of 4 to 1024");
    std::mt19937 random(seed);
    std::vector<uint8_t> pattern(n, 0);
    Energy energy(side);
    // A tenth of the pixels at random, then moved until the tightest cluster is the largest void.
    const uint32_t initial = std::max(1u, n / 10);
    for (uint32_t placed = 0; placed < initial;) {
        const uint32_t at = random() % n;
        if (pattern[at] != 0) continue;
        pattern[at] = 1;
        energy.toggle(at, true);
        ++placed;
    }
    // Each move lowers the pattern's energy; the cap only guards against a cycle of equal energies.
    for (uint32_t move = 0; move < 10 * n; ++move) {
        const uint32_t cluster = energy.extreme(pattern, true);
        pattern[cluster] = 0;
        energy.toggle(cluster, false);
        const uint32_t gap = energy.extreme(pattern, false);
        pattern[gap] = 1;
        energy.toggle(gap, true);
        if (gap == cluster) break;
    }

    std::vector<uint32_t> ranks(n, 0);
    // The initial points ranked by taking clusters away from a copy.
    {
        std::vector<uint8_t> copy = pattern;
        Energy shrinking = energy;
        for (uint32_t rank = initial; rank-- > 0;) {
            const uint32_t cluster = shrinking.extreme(copy, true);
            copy[cluster] = 0;
            shrinking.toggle(cluster, false);
            ranks[cluster] = rank;
        }
    }
    // The rest by filling the largest void each time.
    for (uint32_t rank = initial; rank < n; ++rank) {
        const uint32_t gap = energy.extreme(pattern, false);
        pattern[gap] = 1;
        energy.toggle(gap, true);
        ranks[gap] = rank;
    }
    return ranks;
}

velor_pbr::RenderedImage blue_noise_image() {
    const uint32_t n = kBlueNoiseSide * kBlueNoiseSide;
    velor_pbr::RenderedImage image{kBlueNoiseSide, kBlueNoiseSide, std::vector<uint8_t>(n * 4)};
    for (uint32_t channel = 0; channel < 4; ++channel) {
        const std::vector<uint32_t> ranks = void_and_cluster_ranks(kBlueNoiseSide, kSeeds[channel]);
        for (uint32_t i = 0; i < n; ++i) image.rgba[4 * i + channel] = static_cast<uint8_t>(ranks[i] * 255 / n);
    }
    return image;
}

}  // namespace velor_pbr::ssgi
