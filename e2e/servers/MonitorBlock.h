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
    // The monitor's own latency in the last timing report behind it (pa_timing_info::sink_usec,
    // the sink's latency then; 0 in every report where the server tells none).
    std::int64_t sinkUs;
};

}  // namespace servers
