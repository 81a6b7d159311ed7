/*
 * Supplies what several notes views share: icons and button colours, the check that blocks output
 * buttons, change notices, day titles and a busy indicator. InboxWatcher merges a burst of inbox
 * changes into one changed() signal, delivered later through the scheduler. NoteDates works out
 * days on one ICU calendar that its const methods move about, so a time must be set right before
 * its fields are read.
 */
#include "notes/views/NotesViewSupport.h"

#include "notes/Inbox.h"
#include "notes/NoteAI.h"
#include "panel/Design.h"
#include "pill/Icons.h"
#include "support/Scheduler.h"
#include "support/DateFormat.h"
#include "panel/PanelModel.h"

#include <QPainter>
#include <QPushButton>
#include <QPointer>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace tamblor {

// The 24 by 24 pixels at ratio 2 make a 12 by 12 drawing area, which the symbol fills. The colour
// is resolved now and baked into the pixels, so a change of appearance needs a new icon.
QIcon symbolIcon(const std::string& symbol, Design::Role role, const QWidget& widget)
{
    QPixmap pixmap(QSize(24, 24));
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Icons::builtIn().draw(painter, symbol, QRectF(0, 0, 12, 12), Design::color(widget, role), 1.4);
    painter.end();
    return QIcon(pixmap);
}

// Also true when no note is being worked on but the AI or its key is absent, so one test covers
// every case in which outputs can't be made.
bool outputsBusy(const Inbox& inbox, const QUuid& noteID)
{
    return inbox.working().count(noteID) > 0 || !inbox.ai || !inbox.hasKey();
}

std::string noteKeyName(const PanelModel& model)
{
    return model->noteHotkeyName ? *model->noteHotkeyName : std::string("the note key");
}

// For primary, an empty palette drops the button's own colours, so a tint set earlier is undone
// and the inherited ones apply again.
void tint(QAbstractButton* button, Design::Role role)
{
    if (role == Design::Role::primary) {
        button->setPalette(QPalette());
        return;
    }
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Design::colors(Design::Appearance::light).of(role));
    button->setPalette(palette);
}

std::string entryTitle(const InboxEntry& entry)
{
    return entry.title ? *entry.title : NoteAI::fallbackTitle(entry.text);
}

// The first change sets the pending flag and posts a task; further changes return early until it
// runs, so three quick changes give one signal. The task holds the flag itself and reaches the
// watcher through a QPointer, so it can still run after the watcher is destroyed.
InboxWatcher::InboxWatcher(Inbox& inbox, Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_inbox(inbox)
    , m_inboxAlive(inbox.lifetime())
{
    QPointer<InboxWatcher> self(this);
    m_listener = inbox.addChangeListener([self, pending = m_pending, &scheduler] {
        if (*pending)
            return;
        *pending = true;
        // The flag is cleared before the signal goes out, so a change made by a receiver of
        // changed() posts a new notice instead of being lost.
        scheduler.post([self, pending] {
            *pending = false;
            if (self)
                emit self->changed();
        });
    });
}

// The inbox is held by plain reference, which can't show that its object is gone, so the lifetime
// token is asked first.
InboxWatcher::~InboxWatcher()
{
    // At quit the store may go before the views.
    if (const auto alive = m_inboxAlive.lock(); alive && *alive)
        m_inbox.removeChangeListener(m_listener);
}

NoteDates::NoteDates(const Calendar& calendar, const std::string& locale)
    : m_locale(locale)
    , m_day("EEEE d MMMM", locale, calendar.timeZone())
    , m_time(DateFormat::Style::shortTime, locale, calendar.timeZone())
    , m_dateTime(DateFormat::Style::mediumDateShortTime, locale, calendar.timeZone())
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale gregorian(locale.c_str());
    gregorian.setKeywordValue("calendar", "gregorian", status);
    // The calendar uses the same zone as the formatters, so a day begins at the midnight their
    // times show. The calendar copies the zone, which may then be freed.
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone())));
    status = U_ZERO_ERROR;
    m_calendar = std::make_unique<icu::GregorianCalendar>(*zone, gregorian, status);
}

NoteDates::~NoteDates() = default;

// Packs the date into one number that grows with it. ICU months count from 0, so 5 March 2024
// gives (2024 * 100 + 2) * 100 + 5 = 20240205.
long long NoteDates::dayKey(WallTime moment) const
{
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(DateFormat::icuDate(moment), status);
    const long long year = m_calendar->get(UCAL_EXTENDED_YEAR, status);
    const long long month = m_calendar->get(UCAL_MONTH, status);
    const long long day = m_calendar->get(UCAL_DATE, status);
    return (year * 100 + month) * 100 + day;
}

std::string NoteDates::dayTitle(WallTime moment, WallTime now) const
{
    const long long day = dayKey(moment);
    if (day == dayKey(now))
        return "Today";
    // Yesterday is one calendar day back, not 24 hours, so clock changes and month ends come out
    // right: from 1 January 2024 it gives 20231131, meaning 31 December. The packing must match
    // dayKey().
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(DateFormat::icuDate(now), status);
    m_calendar->add(UCAL_DATE, -1, status);
    const long long year = m_calendar->get(UCAL_EXTENDED_YEAR, status);
    const long long month = m_calendar->get(UCAL_MONTH, status);
    const long long date = m_calendar->get(UCAL_DATE, status);
    if (day == (year * 100 + month) * 100 + date)
        return "Yesterday";
    return m_day.text(moment);
}

std::string NoteDates::upper(const std::string& text) const
{
    return DateFormat::upper(text, m_locale);
}

std::string NoteDates::shortTime(WallTime moment) const
{
    return m_time.text(moment);
}

std::string NoteDates::dateAndTime(WallTime moment) const
{
    return m_dateTime.text(moment);
}

Spinner::Spinner(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(12, 12);
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Design::color(*this, Design::Role::secondary), 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Drawn at 0.6 scale about the centre of its 12-point frame, like a small indicator.
    const QRectF arc = QRectF(rect()).adjusted(2.4, 2.4, -2.4, -2.4);
    // Qt measures arcs in sixteenths of a degree, counterclockwise, so the negated start turns the
    // three-quarter ring clockwise.
    painter.drawArc(arc, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*)
{
    // A running timer is kept, so a repeated show event doesn't start a second one. Steps of 30
    // degrees every 80 ms make a turn in about a second.
    if (!m_timer)
        m_timer = startTimer(80);
}

void Spinner::hideEvent(QHideEvent*)
{
    if (m_timer)
        killTimer(m_timer);
    // Zero marks the timer as stopped, which lets the next show start one.
    m_timer = 0;
}

void Spinner::timerEvent(QTimerEvent*)
{
    m_angle = (m_angle + 30) % 360;
    update();
}

} // namespace tamblor
