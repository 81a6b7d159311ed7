#pragma once

#include "notes/InboxEntry.h"
#include "panel/Design.h"
#include "panel/kit/QtStrings.h"
#include "panel/kit/SmallButton.h"
#include "platform/Calendar.h"
#include "support/DateFormat.h"

#include <QObject>
#include <QString>
#include <QIcon>
#include <QUuid>
#include <QWidget>

class QAbstractButton;

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace tamblor {

class Inbox;
class PanelModel;
class Scheduler;

// A standard push button at the small size whose text takes a colour (red for Delete, say).
void tint(QAbstractButton* button, Design::Role role);

// A symbol as a push button's icon, in a colour role of the widget's appearance.
QIcon symbolIcon(const std::string& symbol, Design::Role role, const QWidget& widget);

// Whether a note's output buttons are off: a job runs for it, or the notes model can't run.
bool outputsBusy(const Inbox& inbox, const QUuid& noteID);

// The note key's name for the texts that tell how to record ("the note key" when it is off).
std::string noteKeyName(const PanelModel& model);

// The title the notes views show for an entry: its own title, else the fallback made from its text.
std::string entryTitle(const InboxEntry& entry);

// Tells once per turn of the main loop that the inbox's entries, jobs or failures changed; the
// store announces a change before making it, so the notice comes after the change is in place.
class InboxWatcher final : public QObject {
    Q_OBJECT

public:
    InboxWatcher(Inbox& inbox, Scheduler& scheduler, QObject* parent = nullptr);
    ~InboxWatcher() override;

signals:
    void changed();

private:
    Inbox& m_inbox;
    std::weak_ptr<const bool> m_inboxAlive;
    std::uint64_t m_listener = 0;
    std::shared_ptr<bool> m_pending = std::make_shared<bool>(false);
};

// Day groups and times of the notes views: days start at midnight in the calendar's zone, names come
// from an ICU locale.
class NoteDates final {
public:
    using WallTime = std::chrono::system_clock::time_point;

    NoteDates(const Calendar& calendar, const std::string& locale);
    ~NoteDates();
    NoteDates(const NoteDates&) = delete;
    NoteDates& operator=(const NoteDates&) = delete;

    // Year, month and day of the moment in the zone, as one comparable number.
    long long dayKey(WallTime moment) const;
    // "Today", "Yesterday", else the day as "EEEE d MMMM" in the locale.
    std::string dayTitle(WallTime moment, WallTime now) const;
    // Upper case in the locale's rules.
    std::string upper(const std::string& text) const;
    // The time alone, in the locale's short style.
    std::string shortTime(WallTime moment) const;
    // The date in the abbreviated style with the short time.
    std::string dateAndTime(WallTime moment) const;

private:
    std::string m_locale;
    std::unique_ptr<icu::Calendar> m_calendar;
    DateFormat m_day;
    DateFormat m_time;
    DateFormat m_dateTime;
};

// A small spinning progress indicator (12 × 12 points) for a notes-model job.
class Spinner final : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {12, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_timer = 0;
    int m_angle = 0;
};

} // namespace tamblor
