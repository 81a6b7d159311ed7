#pragma once

#include "app/DesktopDictation.h"
#include "app/DesktopProgram.h"
#include "text/TextDesktop.h"

#include "fixtures/text-fixture/LiveDesktop.h"

#include <memory>

namespace tamblor::testing {

// A window-managed program test that listens on the accessibility bus before any application
// starts, as the program does, and speaks into the virtual microphone once the program's
// microphone is open.
class ListeningProgramTest : public WindowManagedProgramTest {
protected:
    void SetUp() override
    {
        WindowManagedProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        live = std::make_unique<test::LiveDesktop>();
        desktop.accessibility = &live->accessibility;
        desktop.workspace = &live->workspace;
        voice = std::make_unique<DesktopDictation>(root, [this] { return logged("Mic open: "); });
    }
    void TearDown() override
    {
        voice.reset();
        live.reset();
        WindowManagedProgramTest::TearDown();
    }

    std::unique_ptr<test::LiveDesktop> live;
    TextDesktop desktop;
    std::unique_ptr<DesktopDictation> voice;
};

} // namespace tamblor::testing
