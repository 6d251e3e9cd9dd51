#include <gtest/gtest.h>

#include <regex>

#include <opencv2/videoio.hpp>

#include "tests/robustness/demo_runner.h"
#include "tests/support/clips.h"
#include "tests/support/stalling_camera.h"
#include "driver/event_line.h"
#include "driver/reconnect_backoff.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {

// The event log's lines that are about the source rather than about objects.
std::vector<std::string> source_lines(const std::string &events)
{
    std::vector<std::string> lines;
    for (const std::string &line : read_lines(events))
        if (line.find("\"event\": \"source_") != std::string::npos)
            lines.push_back(line);
    return lines;
}

} // namespace

TEST(Stream, ACameraThatStopsDeliveringEndsTheRunInOrder)
{
    TempDir dir;
    StallingCamera camera(60);
    const std::string events = dir.file("events.jsonl");
    const ChildResult run = run_demo_binary(camera.url(), dir.file("out.avi"), {"--events", events}, 90);
    ASSERT_FALSE(run.timed_out) << run.err;
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.status, 7) << run.err;  // lost mid-run: not reported as success
    EXPECT_GT(processed_frames(run), 0);
    EXPECT_NE(run.err.find("stopped delivering frames"), std::string::npos) << run.err;
    EXPECT_EQ(count_readable_frames(dir.file("out.avi")), processed_frames(run));

    // Every picture after the size-probing one was either processed or counted as dropped.
    std::smatch dropped;
    const bool any_dropped = std::regex_search(run.err, dropped, std::regex("([0-9]+) frames of .* were dropped"));
    EXPECT_EQ(processed_frames(run) + (any_dropped ? std::stoi(dropped[1]) : 0), 59) << run.err;

    const std::vector<std::string> lost = source_lines(events);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_TRUE(std::regex_match(lost[0], std::regex(R"(\{"time": "[-0-9T:.]+Z", "event": "source_lost", )"
                                                     R"("reason": "http://127.0.0.1:[0-9]+/video.mjpg stopped )"
                                                     R"(delivering frames", "reconnecting": false\})")))
        << lost[0];
}

// With --reconnect a camera that hangs up is opened again (after 1 s, then 2 s ...) and the run
// goes on with the same detector; both the loss and the recovery are said on stderr.
TEST(Stream, ReconnectOpensALostCameraAgainAndGoesOn)
{
    TempDir dir;
    StallingCamera camera(30, 2);
    const std::string events = dir.file("events.jsonl");
    const ChildResult run = run_demo_binary(camera.url(), dir.file("out.avi"), {"--reconnect", "--events", events}, 90,
                                            interrupt_once([&] { return camera.connections_served() >= 2; }));
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("stopped delivering frames; reconnecting in 1 s"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("input reconnected after 1 tries"), std::string::npos) << run.err;
    EXPECT_GT(processed_frames(run), 0) << run.err;
    EXPECT_EQ(count_readable_frames(dir.file("out.avi")), processed_frames(run));

    // One line for the loss and one for the recovery, in that order; the stop that ended
    // the run while the camera was quiet again is no loss.
    const std::vector<std::string> changes = source_lines(events);
    ASSERT_EQ(changes.size(), 2u) << run.err;
    EXPECT_NE(changes[0].find(R"("event": "source_lost", "reason": "http://)"), std::string::npos) << changes[0];
    EXPECT_NE(changes[0].find(R"("reconnecting": true})"), std::string::npos) << changes[0];
    EXPECT_TRUE(std::regex_search(changes[1], std::regex(R"("event": "source_recovered", "tries": 1, "offline_s": [1-9]\.[0-9]\})")))
        << changes[1];
}

// The camera comes back at another resolution: its frames are scaled to the run's size (the
// regions stay where they were in the scene, the recording keeps one size), and stderr says so.
TEST(Stream, ACameraBackAtAnotherSizeIsScaledToTheRunsSize)
{
    TempDir dir;
    StallingCamera camera(30, 2, 10, cv::Size(320, 240));
    const ChildResult run = run_demo_binary(camera.url(), dir.file("out.avi"), {"--reconnect"}, 90,
                                            interrupt_once([&] { return camera.connections_served() >= 2; }));
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("the input's frames are now 320x240; scaled to the run's 160x120"), std::string::npos)
        << run.err;
    cv::VideoCapture recording(dir.file("out.avi"), cv::CAP_FFMPEG);
    EXPECT_EQ(recording.get(cv::CAP_PROP_FRAME_WIDTH), 160);
    EXPECT_EQ(count_readable_frames(dir.file("out.avi")), processed_frames(run));
    EXPECT_GT(processed_frames(run), 30) << "no frame after the reconnect was processed";
}

TEST(Stream, PasswordsInSourceAddressesStayOffTheLog)
{
    EXPECT_EQ(without_password("rtsp://admin:s3cret@10.0.0.7:554/h264 stopped delivering frames"),
              "rtsp://admin:***@10.0.0.7:554/h264 stopped delivering frames");
    EXPECT_EQ(without_password("http://127.0.0.1:8080/video.mjpg stopped"), "http://127.0.0.1:8080/video.mjpg stopped");
    EXPECT_EQ(without_password("rtsp://viewer@cam/live and rtsp://a:b@c/d"), "rtsp://viewer@cam/live and rtsp://a:***@c/d");
}

TEST(Stream, ReconnectWaitsLongerEachTimeUpToHalfAMinute)
{
    std::vector<int> delays;
    for (int attempt = 0; attempt < 8; ++attempt)
        delays.push_back(reconnect_delay_s(attempt));
    EXPECT_EQ(delays, (std::vector<int>{1, 2, 4, 8, 16, 30, 30, 30}));
}
