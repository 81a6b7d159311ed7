// The Markdown note file: every inbox entry mirrored into one file in the documents folder, newest
// day first. Written after each save while inbox.saveToFile is on; never read back.
#include "notes/Inbox.h"

#include "notes/DocumentsFolder.h"
#include "settings/Log.h"
#include "support/DateFormat.h"
#include "support/Files.h"
#include "support/MainThread.h"
#include "support/TimeLocale.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>
#include <system_error>

namespace tamblor {

namespace {

constexpr const char* noteFileName = "Tamblor Inbox.md";
// writeNoteFile renames a file with this name to noteFileName, as long as no file has the new name
// yet.
constexpr const char* oldNoteFileName = "Corvela Inbox.md";

// Year, month and day of a moment in a zone, as one comparable number.
class DayKeys final {
public:
    // The ICU calendar copies the zone, so the local zone object may go when the constructor ends.
    explicit DayKeys(const Calendar& calendar)
    {
        const std::unique_ptr<icu::TimeZone> zone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone())));
        UErrorCode status = U_ZERO_ERROR;
        m_calendar = std::make_unique<icu::GregorianCalendar>(*zone, status);
    }

    long long of(Calendar::WallTime moment)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->setTime(std::chrono::duration<double, std::milli>(moment.time_since_epoch()).count(), status);
        const long long year = m_calendar->get(UCAL_EXTENDED_YEAR, status);
        const long long month = m_calendar->get(UCAL_MONTH, status);
        const long long day = m_calendar->get(UCAL_DATE, status);
        // ICU counts months from zero, so 5 March 2025 gives (2025 * 100 + 2) * 100 + 5 =
        // 20250205. The number serves only for comparing days, not for display.
        return (year * 100 + month) * 100 + day;
    }

private:
    std::unique_ptr<icu::GregorianCalendar> m_calendar;
};

} // namespace

std::filesystem::path Inbox::noteFile()
{
    return DocumentsFolder::path() / noteFileName;
}

std::string Inbox::dateLocale() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return m_setup.locale.empty() ? TimeLocale::fromEnvironment() : m_setup.locale;
}

// The entries are taken in the order given. A heading is written whenever the day differs from the
// entry before, so entries of one day must stand together or that day gets a second heading.
std::string Inbox::markdown(const std::vector<InboxEntry>& entries, const Calendar& calendar, std::string_view locale)
{
    const std::string id = locale.empty() ? TimeLocale::fromEnvironment() : std::string(locale);
    const DateFormat dayTitles("EEEE d MMMM yyyy", id, calendar.timeZone());
    const DateFormat times("HH:mm", id, calendar.timeZone());
    DayKeys days(calendar);
    std::string text = "# Tamblor Notes\n\nYour notes and dictations made when no text field was open. Managed by "
                       "Tamblor; edits here are overwritten.\n";
    // Empty at first, so the first entry gets a heading whatever its day is; with no entries the
    // text is just the introduction.
    std::optional<long long> previousDay;
    for (const InboxEntry& entry : entries) {
        const long long day = days.of(entry.date);
        if (day != previousDay) {
            text += "\n## " + dayTitles.text(entry.date) + "\n";
            previousDay = day;
        }
        text += "\n**" + times.text(entry.date) + " \u00B7 ";
        if (entry.kind == InboxEntry::Kind::caught) {
            text += entry.app;
            if (entry.pinned)
                text += " \u00B7 \U0001F4CC";
            // The two spaces before the line break are Markdown's hard break: they keep the bold
            // line and the text below it on separate lines.
            text += "**  \n" + entry.text + "\n";
        } else {
            text += entry.title ? *entry.title : NoteAI::fallbackTitle(entry.text);
            text += " \u00B7 \U0001F4DD**  \n";
            // A note shows its first output alone, and its spoken text when it has no outputs.
            text += (entry.outputs.empty() ? entry.text : entry.outputs.front().text) + "\n";
        }
    }
    return text;
}

void Inbox::writeNoteFile()
{
    const auto target = noteFile();
    std::error_code error;
    const auto old = target.parent_path() / oldNoteFileName;
    // symlink_status looks at a link itself, so even a link with a missing target counts as an
    // existing file. The second test matters because rename would replace a file already at the
    // new name.
    if (std::filesystem::exists(std::filesystem::symlink_status(old, error))
        && !std::filesystem::exists(std::filesystem::symlink_status(target, error)))
        std::filesystem::rename(old, target, error); // a failure leaves both; the new one is written anyway
    try {
        // Private like inbox.json: the file holds the user's notes.
        Files::writeAtomically(target, markdown(m_entries, m_setup.calendar, m_setup.locale), Files::Access::Private);
    } catch (const Error& failure) {
        // An Error ends here in the log, so the caller goes on even when the mirror file could not
        // be written.
        Log::error("Couldn't write the Inbox note file: " + failure.description());
    }
}

} // namespace tamblor
