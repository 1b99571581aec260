// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace servers {

// What e2e_monitor_record writes before each block of the monitor's left channel.
inline constexpr char kMonitorBlockMagic[4] = {'M', 'O', 'N', '1'};
inline constexpr std::int64_t kMonitorLatencyUnknown = INT64_MIN;

struct MonitorBlock {
    char magic[4];
    std::uint32_t frames;    // float samples that follow
    std::int64_t arrivedNs;  // CLOCK_MONOTONIC (the steady clock) when it was read
    // The record stream's latency then (pa_stream_get_latency, negative when the frame after
    // this block is still to be heard), or kMonitorLatencyUnknown before the server reported.
    std::int64_t latencyUs;
    // The last timing report behind it, for a look at what the server said.
    std::int64_t sinkUs;
    std::int64_t sourceUs;
    std::int64_t transportUs;
};

}  // namespace servers
