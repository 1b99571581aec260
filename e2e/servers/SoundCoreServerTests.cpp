// SPDX-License-Identifier: GPL-3.0-or-later
// The sound core itself (suite::SoundDevice) on real servers, through the PulseAudio protocol
// as the programs speak it: what it leaves on the server when the server is slow to answer,
// the queue it gets on a device of another format, and how it waits for a server that went
// away. Two devices share the program's one connection, as a program with two streams would.
#include <gtest/gtest.h>

#include <QtTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "PulseConnection.h"
#include "SoundDevice.h"
#include "SoundServer.h"

namespace servers_test {
namespace {

using namespace std::chrono_literals;
using servers::ServerKind;
using servers::SoundServer;

// A quiet tone: the stream has something audible to play.
class Tone final : public suite::SoundClient {
  public:
    void Opened(const suite::SoundFormat&) override {}
    void Render(float* out, int frames, int channels) override {
        std::fill(out, out + frames * channels, 0.01F);
    }
};

// A tone that notes a second renderer: every Render of one stream comes from one thread, so a
// Render from another thread before the next Opened is a second stream rendering the client.
class OneRenderer final : public suite::SoundClient {
  public:
    void Opened(const suite::SoundFormat&) override { renderer_.store(std::thread::id{}); }
    void Render(float* out, int frames, int channels) override {
        const std::thread::id me = std::this_thread::get_id();
        std::thread::id renderer{};
        if (!renderer_.compare_exchange_strong(renderer, me) && renderer != me) twoRenderers_ = true;
        std::fill(out, out + frames * channels, 0.01F);
    }
    bool TwoRenderers() const { return twoRenderers_; }

  private:
    std::atomic<std::thread::id> renderer_{};
    std::atomic<bool> twoRenderers_{false};
};

struct Server {
    const char* name;
    ServerKind kind;
};

inline void PrintTo(const Server& server, std::ostream* out) { *out << server.name; }

class SoundCoreTest : public ::testing::TestWithParam<Server> {
  protected:
    void Start(bool withSink = true) {
        server_ = std::make_unique<SoundServer>(GetParam().kind, withSink);
        server_->ExportToThisProcess("pulseaudio");
        ASSERT_TRUE(server_->Start()) << server_->Error();
    }
    void TearDown() override {
        if (!server_) return;
        server_->Thaw();
    }

    std::unique_ptr<suite::SoundDevice> Device(const char* name, bool followDevice = false,
                                               suite::RetrySchedule retry = {}) {
        return std::make_unique<suite::SoundDevice>(
            tone_, suite::SoundDevice::Options{name, 48000, 2, 2048, followDevice, 200ms, retry});
    }
    // Contexts the program's connection (the devices') has made so far.
    static std::uint64_t Attempts() {
        const auto connection = suite::PulseConnection::Shared();
        const suite::PulseConnection::Locked lock(*connection);
        return connection->Attempts();
    }
    static bool OpensWithin(const suite::SoundDevice& device, int ms) {
        return QTest::qWaitFor([&] { return device.Opened().has_value(); }, ms);
    }
    // The server's streams once they have settled at `count` (or what they are after 5 s).
    std::size_t SinkInputsSettledAt(std::size_t count) {
        (void)QTest::qWaitFor([&] { return server_->SinkInputs() == count; }, 5000);
        QTest::qWait(500);
        return server_->SinkInputs();
    }

    Tone tone_;
    std::unique_ptr<SoundServer> server_;
};

// A stream the server makes only after the device gave up waiting for it is not left playing
// on the server, and nothing of a device stays there after it is gone.
TEST_P(SoundCoreTest, StreamsAskedForThroughAFreezeGoWithTheirDevices) {
    ASSERT_NO_FATAL_FAILURE(Start());
    auto first = Device("first");
    first->Hold();
    ASSERT_TRUE(OpensWithin(*first, 5000)) << first->Error();

    server_->Freeze();
    auto second = Device("second");
    second->Hold();
    QTest::qWait(5000);  // past the 2 s a stream is given, twice over
    server_->Thaw();

    EXPECT_TRUE(OpensWithin(*second, 15000)) << second->Error();
    EXPECT_TRUE(OpensWithin(*first, 15000)) << first->Error();
    EXPECT_EQ(SinkInputsSettledAt(2), 2U) << server_->Pactl({"list", "sink-inputs"});
    second.reset();
    EXPECT_EQ(SinkInputsSettledAt(1), 1U) << server_->Pactl({"list", "sink-inputs"});
    first.reset();
    EXPECT_EQ(SinkInputsSettledAt(0), 0U) << server_->Pactl({"list", "sink-inputs"});
}

// With no sink at first, a stream asked for is refused at once (PulseAudio: "No such entity";
// pipewire-pulse 0.3.65: "Input/Output error"), and tried again: none of the tries stays on the
// server, the device plays once a sink comes, and nothing of it stays after it goes.
TEST_P(SoundCoreTest, StreamsAskedForWithNoSinkGoWithTheirDevices) {
    ASSERT_NO_FATAL_FAILURE(Start(/*withSink=*/false));
    ASSERT_EQ(server_->Pactl({"list", "short", "sinks"}), "");
    auto device = Device("sinkless");
    device->Hold();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->Error().empty(); }, 5000));
    EXPECT_FALSE(device->Opened());
    // A few tries later (new streams on the same connection): at most the one being made is on
    // the server.
    QTest::qWait(3000);
    EXPECT_LE(server_->SinkInputs(), 1U) << server_->Pactl({"list", "sink-inputs"});

    ASSERT_TRUE(server_->AddSink(SoundServer::Sink, 2));
    EXPECT_TRUE(OpensWithin(*device, 15000)) << device->Error();
    EXPECT_EQ(SinkInputsSettledAt(1), 1U) << server_->Pactl({"list", "sink-inputs"});
    device.reset();
    EXPECT_EQ(SinkInputsSettledAt(0), 0U) << server_->Pactl({"list", "sink-inputs"});
}

// With PipeWire's session manager away (WirePlumber restarting), a new stream is linked to
// nothing and pipewire-pulse does not answer it: each try is taken for a hung server after its
// 2 s and goes with its connection, so the server holds at most the one being made; the device
// plays once the session manager is back, and nothing of it stays after it goes.
TEST_P(SoundCoreTest, StreamsAskedForWithoutASessionManagerGoWithTheirDevices) {
    if (GetParam().kind != ServerKind::PipeWire) GTEST_SKIP() << "PipeWire's alone";
    ASSERT_NO_FATAL_FAILURE(Start());
    server_->StopSessionManager();
    const std::uint64_t before = Attempts();
    auto device = Device("unlinked");
    device->Hold();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Attempts() >= before + 3; }, 30000));
    EXPECT_FALSE(device->Opened());
    EXPECT_EQ(device->Error(), "the sound server did not answer");
    EXPECT_LE(server_->SinkInputs(), 1U) << server_->Pactl({"list", "sink-inputs"});

    ASSERT_TRUE(server_->StartSessionManager()) << server_->Error();
    EXPECT_TRUE(OpensWithin(*device, 30000)) << device->Error();
    EXPECT_EQ(SinkInputsSettledAt(1), 1U) << server_->Pactl({"list", "sink-inputs"});
    device.reset();
    EXPECT_EQ(SinkInputsSettledAt(0), 0U) << server_->Pactl({"list", "sink-inputs"});
}

// The server's answer to a new queue length comes after the device that asked is gone, while
// the connection lives on for another: the sanitizers' build reports a freed device touched.
TEST_P(SoundCoreTest, QueueChangedRightBeforeTheDeviceGoesLeavesNothingToCallBack) {
    ASSERT_NO_FATAL_FAILURE(Start());
    auto kept = Device("kept");
    kept->Prepare();
    for (int round = 0; round < 5; ++round) {
        auto device = Device("changed");
        device->Hold();
        ASSERT_TRUE(OpensWithin(*device, 5000)) << device->Error();
        device->SetQueue(30ms);
        device.reset();
        QTest::qWait(200);
    }
    // The kept device's paused stream at most (a server slow to answer, taken for hung, ends
    // it too; it is made again at its next Hold).
    EXPECT_LE(SinkInputsSettledAt(1), 1U) << server_->Pactl({"list", "sink-inputs"});
}

// A device that takes the sink's own format holds as long a queue on an 8-channel sink as on a
// stereo one: the server counts the queue in the device's format.
TEST_P(SoundCoreTest, DeviceFormatQueueIsAsLongOnAnEightChannelSink) {
    ASSERT_NO_FATAL_FAILURE(Start());
    auto stereo = Device("stereo", /*followDevice=*/true);
    stereo->Hold();
    ASSERT_TRUE(OpensWithin(*stereo, 5000)) << stereo->Error();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stereo->QueueLength() > 0ms; }, 5000));
    const auto expected = stereo->QueueLength();
    stereo.reset();

    ASSERT_TRUE(server_->AddSink("surround", 8));
    auto eight = Device("eight", /*followDevice=*/true);
    eight->Hold();
    ASSERT_TRUE(OpensWithin(*eight, 5000)) << eight->Error();
    EXPECT_EQ(eight->Opened()->channels, 8);
    // The queue may be asked for again once the stream is made: its final length.
    (void)QTest::qWaitFor([&] { return eight->QueueLength() >= expected - 5ms; }, 3000);
    EXPECT_LE(std::chrono::abs(eight->QueueLength() - expected), 5ms)
        << "eight channels " << eight->QueueLength().count() << " ms, stereo "
        << expected.count() << " ms; " << server_->Pactl({"list", "sink-inputs"});
}

// A server that went away is tried again less and less often: after a quarter of a second, then
// twice as long each time, up to every 4 s; not four times a second for as long as it is away.
TEST_P(SoundCoreTest, AServerAwayIsTriedLessAndLessOften) {
    ASSERT_NO_FATAL_FAILURE(Start());
    auto device = Device("waiting");
    device->Hold();
    ASSERT_TRUE(OpensWithin(*device, 5000)) << device->Error();
    server_->Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->Opened(); }, 5000));
    const std::uint64_t before = Attempts();
    QTest::qWait(10000);
    const std::uint64_t tries = Attempts() - before;
    // 0.25 + 0.5 + 1 + 2 + 4 s: five tries in 10 s (a busy machine makes fewer), and one more at
    // most for a server the session bus still named as it went. Without the back-off, 40.
    EXPECT_GE(tries, 2U);
    EXPECT_LE(tries, 6U);
}

// A server that starts while a device waits for one is taken as soon as it owns its name on the
// session bus, not at the device's next try: the tries here are minutes apart.
TEST_P(SoundCoreTest, AServerThatStartsIsTakenAtOnceFromTheSessionBus) {
    ASSERT_NO_FATAL_FAILURE(Start());
    {
        // A loaded PipeWire may fail the very first stream before its session manager links
        // it: a device of the usual schedule tries again soon, which the one below would not.
        auto probe = Device("probe");
        probe->Hold();
        ASSERT_TRUE(OpensWithin(*probe, 15000)) << probe->Error();
    }
    auto device = Device("waiting", false, suite::RetrySchedule{10min, 10min});
    device->Hold();
    ASSERT_TRUE(OpensWithin(*device, 5000)) << device->Error();
    const std::uint64_t opens = device->Opens();
    server_->Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->Opened(); }, 5000));
    QTest::qWait(1000);  // the device waits for its next try, ten minutes off
    ASSERT_FALSE(device->Opened());

    const std::uint64_t tried = Attempts();
    ASSERT_TRUE(server_->Start()) << server_->Error();
    // Tried at once, on the bus's word alone: the next timed try is ten minutes off.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Attempts() > tried; }, 30000));
    if (QTest::qWaitFor([&] { return device->Opens() > opens; }, 30000)) {
        EXPECT_EQ(SinkInputsSettledAt(1), 1U) << server_->Pactl({"list", "sink-inputs"});
    } else {
        // The same race as above, on the server's start: the stream failed, not the bus.
        EXPECT_NE(device->Error().find("Input/Output error"), std::string::npos)
            << device->Error();
    }
}

// A program that found no server plays through SDL (here its own pulseaudio driver, which finds
// the server once it is up). Held again while SDL plays, it stays there: the server's stream is
// taken up only once SDL has let the device go, never beside it.
TEST_P(SoundCoreTest, SdlAndAServerThatAppearsNeverRenderOneClientTogether) {
    // On PulseAudio's null sink SDL's pulseaudio driver at times gets its callbacks 2 s apart
    // (1.6-2.1 s seen), which the SDL device takes for a device gone, and opens again, so when
    // it lets go is not its own choice: the hand-over is shown on PipeWire.
    if (GetParam().kind == ServerKind::PulseAudio) GTEST_SKIP() << "SDL reopens its device there";
    server_ = std::make_unique<SoundServer>(GetParam().kind);
    server_->ExportToThisProcess("pulseaudio");
    OneRenderer client;
    suite::SoundDevice device(client, suite::SoundDevice::Options{"handed-over"});
    device.Hold();
    // Nobody at the socket: SDL takes over, and fails until the server is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device.Error().empty(); }, 5000));
    ASSERT_TRUE(server_->Start()) << server_->Error();
    ASSERT_TRUE(OpensWithin(device, 15000)) << device.Error();
    for (int press = 0; press < 5; ++press) {
        device.Hold();
        QTest::qWait(200);
    }
    EXPECT_FALSE(client.TwoRenderers());

    device.Release();
    ASSERT_TRUE(device.WaitClosed(5000ms));
    device.Hold();  // SDL let go: now the server's own stream, which tells the queue granted
    EXPECT_TRUE(OpensWithin(device, 5000)) << device.Error();
    EXPECT_TRUE(QTest::qWaitFor([&] { return device.QueueLength() > 0ms; }, 5000)) << server_->Pactl({"list", "sink-inputs"});
    QTest::qWait(500);
    EXPECT_FALSE(client.TwoRenderers());
    EXPECT_EQ(SinkInputsSettledAt(1), 1U) << server_->Pactl({"list", "sink-inputs"});
}

const Server kServers[] = {{"PulseAudio", ServerKind::PulseAudio},
                           {"PipeWire", ServerKind::PipeWire}};

INSTANTIATE_TEST_SUITE_P(Servers, SoundCoreTest, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<Server>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace servers_test
