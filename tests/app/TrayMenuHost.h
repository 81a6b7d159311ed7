#pragma once
// The real program's tray menu as a StatusNotifierItem host sees it (the test's own host on the
// session bus), for desktop tests that choose entries the way a panel does.

#include "standins/StatusNotifierStandin.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tamblor::testing {

// Runs the test's own D-Bus objects while waiting for another program.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The first item whose label starts with the text; null for none.
const test::StatusNotifierStandin::MenuItem* labelled(const std::vector<test::StatusNotifierStandin::MenuItem>& menu,
    const std::string& prefix);

// A host for the tray icons started after it: start() before the program.
class TrayMenuHost final {
public:
    // Takes the watcher's name; false when the session bus or the name isn't available.
    bool start();
    // The first registered item, once there is one (at most `limit`); empty when none came.
    QString waitForItem(std::chrono::milliseconds limit);
    // Opens the menu as a panel does and clicks the enabled entry whose label starts with `prefix`
    // until `done` holds: the menu may be rebuilt between a read and a click, and a click on an
    // item that is gone does nothing.
    bool choose(const QString& item,
        const std::string& prefix,
        const std::function<bool()>& done,
        std::chrono::milliseconds limit);
    test::StatusNotifierStandin& standin() { return *m_standin; }

private:
    std::unique_ptr<QCoreApplication> m_application;
    std::unique_ptr<test::StatusNotifierStandin> m_standin;
};

} // namespace tamblor::testing
