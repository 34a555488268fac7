// SPDX-License-Identifier: MIT
//
// The platform state of a batch sample and the cache of the steps computed
// from it alone: one template for the batch routines' platforms (the SCH
// frame's, geolocation.hpp, and the Doppler cone's, range_doppler.hpp) and
// one bitwise comparison, which the fast routines use as well.
#ifndef GEOLOCATE_PLATFORM_CACHE_HPP
#define GEOLOCATE_PLATFORM_CACHE_HPP

#include <cstdint>
#include <cstring>

namespace geolocate::detail {

// A sample's platform state, as the batch routines read it.
struct platform_state {
    const double *position, *velocity;
    double squint; // 0 for the routines that take none
    int32_t look_side;
};

// Whether two states are the same bit for bit, so that the steps computed
// from one are reused for the other only where they would come out the same
// (-0 and +0, or two NaNs of different payloads, count as different).
inline bool same_state(const platform_state &s, const platform_state &t) noexcept {
    return std::memcmp(s.position, t.position, 3 * sizeof(double)) == 0 &&
           std::memcmp(s.velocity, t.velocity, 3 * sizeof(double)) == 0 &&
           std::memcmp(&s.squint, &t.squint, sizeof s.squint) == 0 && s.look_side == t.look_side;
}

// The platform part P of a batch's samples (one ellipsoid per batch),
// recomputed by setup only when the state differs from the previous
// sample's. The cache keeps a copy of the state it was computed from.
template <class P, void (*setup)(const platform_state &, double, double, P &) noexcept>
class platform_cache_of {
  public:
    platform_cache_of(double a, double e2) noexcept : a_(a), e2_(e2) {}

    const P &get(const platform_state &s) noexcept {
        if (!have_ || !same_state(s, kept())) {
            setup(s, a_, e2_, pf_);
            std::memcpy(position_, s.position, sizeof position_);
            std::memcpy(velocity_, s.velocity, sizeof velocity_);
            squint_ = s.squint;
            look_side_ = s.look_side;
            have_ = true;
        }
        return pf_;
    }

  private:
    platform_state kept() const noexcept { return {position_, velocity_, squint_, look_side_}; }

    double a_, e2_;
    P pf_{};
    double position_[3] = {}, velocity_[3] = {}, squint_ = 0.0;
    int32_t look_side_ = 0;
    bool have_ = false;
};

} // namespace geolocate::detail

#endif // GEOLOCATE_PLATFORM_CACHE_HPP
