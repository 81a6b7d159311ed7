#pragma once
// The built program dictating into the Qt text fixture's line field: the fixture started and its
// line focused over AT-SPI, and the X server's keyboard and the virtual microphone at hand.

#include "app/DesktopDictation.h"
#include "app/DesktopProgram.h"

#include "fixtures/text-fixture/LiveDesktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace tamblor::testing {

class FixtureDictationTest : public DesktopProgramTest {
protected:
    void SetUp() override
    {
        DesktopProgramTest::SetUp();
        if (IsSkipped())
            return;
        voice = std::make_unique<DesktopDictation>(root, [this] { return logged("Mic open: "); });
        live = std::make_unique<test::LiveDesktop>();
        fixture = std::make_unique<test::FixtureProcess>();
        ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    }
    void TearDown() override
    {
        fixture.reset();
        live.reset();
        voice.reset();
        DesktopProgramTest::TearDown();
    }

    // The line field's text once it holds `expected` (or what it holds after 60 s: whisper.cpp
    // takes its time on a busy machine).
    std::string fieldOnce(const std::string& expected) const
    {
        using namespace std::chrono_literals;
        const std::string quoted = test::FixtureProcess::quoted(expected);
        std::string now;
        eventually(
            [&] {
                now = test::LiveDesktop::text(*fixture, "line");
                return now == quoted;
            },
            60s);
        return now;
    }

    std::unique_ptr<test::LiveDesktop> live;
    std::unique_ptr<test::FixtureProcess> fixture;
    std::unique_ptr<DesktopDictation> voice;
};

} // namespace tamblor::testing
