/*
 * Checks how a microphone is chosen from a preference, the device list, the default device and the
 * laptop lid, and how a cached picture of these is kept up to date. The first two tests work on
 * plain values and a simulated query. The snapshot test runs on the virtual clock while queries
 * happen in the background, so it advances the clock to make a refresh due and then waits for the
 * change callback before it reads the results.
 */
#include "input/AudioDevices.h"
#include "input/AudioDeviceSnapshot.h"

#include "platform/sim/SimAudioDeviceQuery.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

using namespace tamblor;

namespace {

// Ids, names and uids differ from device to device, so a case can show which of them the
// preference was matched against.
const AudioDevice builtIn{
    10, "Built-in Microphone", "alsa_input.pci-0000_00_1f.3.analog-stereo", AudioDevice::transportBuiltIn};
const AudioDevice headset{11, "WH-1000XM4", "bluez_input.00_11_22", AudioDevice::transportBluetooth};
const AudioDevice headsetLE{12, "Buds LE", "bluez_input.le", AudioDevice::transportBluetoothLE};
const AudioDevice usb{13, "USB Audio CODEC", "alsa_input.usb-codec", AudioDevice::transportUSB};
// Its name contains "usb" too, but it comes after the device whose uid is exactly "usb".
const AudioDevice usbNamed{14, "Another usb mic", "usb", 0};

} // namespace

// A preference is compared without regard to case. Auto, automatic and an empty text take the
// default device, except that a Bluetooth default gives way to the built-in microphone while the
// lid is open. Default and system take the default as it is. Other texts look for a device, and
// without a match the default is used.
TEST(AudioDevices, Choose)
{
    struct Case {
        const char* preference;
        std::vector<AudioDevice> devices;
        std::optional<std::uint32_t> defaultID;
        bool lidClosed;
        std::optional<AudioDevice> expected;
    };
    // In the two cases with usbNamed the list's order decides: a device whose name contains the
    // text wins over a later one whose uid equals it. An unmatched text falls back to the default,
    // and a default id that is not in the list, such as 99, yields no device.
    const std::vector<AudioDevice> all = {builtIn, headset, usb};
    const Case cases[] = {
        {"auto", all, headset.id, false, builtIn},
        {"auto", all, headset.id, true, headset},
        {"auto", {headset, usb}, headset.id, false, headset},
        {"auto", {builtIn, headsetLE}, headsetLE.id, false, builtIn},
        {"auto", all, usb.id, false, usb},
        {"AUTO", all, headset.id, false, builtIn},
        {"Automatic", all, headset.id, false, builtIn},
        {"", all, headset.id, false, builtIn},
        {"Default", all, headset.id, false, headset},
        {"SYSTEM", all, headset.id, false, headset},
        {"usb", all, headset.id, false, usb},
        {"usb", {usbNamed, usb}, headset.id, false, usbNamed},
        {"usb", {usb, usbNamed}, headset.id, false, usb},
        {"bluez_input.00_11_22", all, usb.id, false, headset},
        {"BLUEZ_INPUT.00_11_22", {usb}, usb.id, false, usb},
        {"studio", all, usb.id, false, usb},
        {"studio", all, std::nullopt, false, std::nullopt},
        {"auto", all, 99, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioDevices::choose(c.preference, c.devices, c.defaultID, c.lidClosed), c.expected)
            << "'" << c.preference << "' default " << c.defaultID.value_or(0) << " lid " << c.lidClosed;
    }
}

TEST(AudioDevices, InputsSkipMonitorsAndNameTheUnnamed)
{
    // The last field marks a monitor, which records what a speaker plays and so is left out.
    // Source 4 has no description and is named after its number. Source 5 counts as built-in by
    // its form alone, while source 6 tells nothing and keeps transport 0.
    SimAudioDeviceQuery query;
    query.setSources({{1, "vsink.monitor", "Monitor of Speaker", "pci", "internal", true},
                         {2, "alsa_input.pci.analog", "Internal Mic", "pci", "", false},
                         {3, "bluez_input.aa", "Headset", "bluetooth", "headset", false},
                         {4, "alsa_input.usb.x", "", "usb", "", false},
                         {5, "remapped", "Virtual", "", "internal", false}, {6, "pipe", "Pipe", "", "", false}},
        3);
    const std::vector<AudioDevice> expected = {
        {2, "Internal Mic", "alsa_input.pci.analog", AudioDevice::transportBuiltIn},
        {3, "Headset", "bluez_input.aa", AudioDevice::transportBluetooth},
        {4, "Microphone 4", "alsa_input.usb.x", AudioDevice::transportUSB},
        {5, "Virtual", "remapped", AudioDevice::transportBuiltIn},
        {6, "Pipe", "pipe", 0},
    };
    EXPECT_EQ(AudioDevices::inputs(query), expected);

    // The default is source 3, the Bluetooth headset, so the answer hinges on the lid alone.
    query.setLidClosed(false);
    EXPECT_EQ(AudioDevices::resolve(query, "auto"), expected[0]) << "Bluetooth default, lid open: built-in";
    query.setLidClosed(true);
    EXPECT_EQ(AudioDevices::resolve(query, "auto"), expected[1]);
}

TEST(AudioDeviceSnapshot, RefreshesInTheBackgroundOncePerBurstOfChanges)
{
    using namespace std::chrono_literals;
    VirtualScheduler scheduler;
    SimAudioDeviceQuery query;
    query.setSources({{2, "mic", "Mic", "usb", "", false}}, 2);
    // Declared after the scheduler and the query it is given, so it is destroyed before them.
    AudioDeviceSnapshot snapshot(scheduler, query);
    int changes = 0;
    // Set before the start, so that the first refresh is counted as well.
    snapshot.setOnChange([&changes] { ++changes; });

    snapshot.start();
    ASSERT_TRUE(scheduler.waitUntil([&] { return changes == 1 && query.hasChangeHandler(); }));
    EXPECT_EQ(snapshot.devices().size(), 1u);
    EXPECT_EQ(snapshot.defaultID(), 2u);
    EXPECT_FALSE(snapshot.lidClosed());

    // A burst of server events: one refresh, 0.1 s after the first.
    query.setSources({{2, "mic", "Mic", "usb", "", false}, {7, "new", "New Mic", "bluetooth", "", false}}, 7);
    query.setLidClosed(true);
    for (int i = 0; i < 4; ++i) { // notices at 0, 20, 40 and 60 ms; now 80 ms
        query.notifyChange();
        scheduler.advance(20ms);
    }
    // The count is still the one query from the start. The wait runs from the first notice and
    // later ones do not prolong it, or a steady stream of events could put the refresh off for
    // good.
    EXPECT_EQ(query.queryCount(), 1) << "refreshed before the burst was over";
    scheduler.advance(20ms); // 100 ms after the first notice
    ASSERT_TRUE(scheduler.waitUntil([&] { return changes == 2; }));
    // A second later there is still only one refresh: the three further notices were covered by
    // it.
    scheduler.advance(1s);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(query.queryCount(), 2);
    EXPECT_EQ(snapshot.devices().size(), 2u);
    EXPECT_EQ(snapshot.defaultID(), 7u);
    EXPECT_TRUE(snapshot.lidClosed());

    // A change noticed while a refresh runs (it may have read the old devices already) is not
    // lost: one more refresh follows.
    query.holdQueries(true);
    // A failed check below must not leave the refresh held: the snapshot's queue waits for it.
    const std::shared_ptr<void> release(nullptr, [&query](void*) { query.holdQueries(false); });
    query.notifyChange();
    scheduler.advance(100ms);
    ASSERT_TRUE(scheduler.waitUntil([&] { return query.queryCount() == 3; })) << query.queryCount();
    // The third query is already running and held, so this new list and its notice arrive in the
    // middle of it. Dropping the notice as already covered would leave the snapshot with two
    // devices.
    query.setSources({{7, "new", "New Mic", "bluetooth", "", false}}, 7);
    query.notifyChange();
    scheduler.advance(100ms);
    query.holdQueries(false);
    // Both refreshes report: the held one makes three changes, the one that follows it four.
    ASSERT_TRUE(scheduler.waitUntil([&] { return changes == 4; }));
    EXPECT_EQ(query.queryCount(), 4);
    EXPECT_EQ(snapshot.devices().size(), 1u);

    snapshot.start(); // a second start only refreshes
    ASSERT_TRUE(scheduler.waitUntil([&] { return changes == 5; }));
    EXPECT_EQ(query.queryCount(), 5);
}
