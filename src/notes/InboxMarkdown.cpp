// The Markdown note file: every inbox entry mirrored into one file in the documents folder, newest
// day first. Written after each save while inbox.saveToFile is on; never read back.
#include "notes/Inbox.h"

#include "notes/DocumentsFolder.h"
#include "settings/Log.h"
#include "support/Files.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <memory>
#include <system_error>

namespace tamblor {

namespace {

constexpr const char* noteFileName = "Tamblor Inbox.md";
constexpr const char* oldNoteFileName = "Corvela Inbox.md";

// The locale of dates in the environment (LC_ALL, LC_TIME, LANG) as an ICU id: "de_DE.UTF-8" gives
// "de_DE"; "C" and "POSIX" give "en_US_POSIX".
std::string environmentTimeLocale()
{
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        std::string name(value);
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty() || name == "C" || name == "POSIX")
            return "en_US_POSIX";
        return name;
    }
    return "en_US_POSIX";
}

UDate toUDate(Calendar::WallTime moment)
{
    return std::chrono::duration<double, std::milli>(moment.time_since_epoch()).count();
}

// Day and time texts in one zone and locale, always on the Gregorian calendar.
class DateTexts final {
public:
    DateTexts(const Calendar& calendar, std::string_view locale)
    {
        icu::Locale where(std::string(locale).c_str());
        UErrorCode status = U_ZERO_ERROR;
        where.setKeywordValue("calendar", "gregorian", status);
        const std::unique_ptr<icu::TimeZone> zone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone())));
        status = U_ZERO_ERROR;
        m_day = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("EEEE d MMMM yyyy"), where, status);
        m_time = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("HH:mm"), where, status);
        m_calendar = std::make_unique<icu::GregorianCalendar>(*zone, status);
        m_day->setTimeZone(*zone);
        m_time->setTimeZone(*zone);
    }

    // Year, month and day in the zone, as one comparable number.
    long long dayKey(Calendar::WallTime moment)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->setTime(toUDate(moment), status);
        const long long year = m_calendar->get(UCAL_EXTENDED_YEAR, status);
        const long long month = m_calendar->get(UCAL_MONTH, status);
        const long long day = m_calendar->get(UCAL_DATE, status);
        return (year * 100 + month) * 100 + day;
    }

    std::string day(Calendar::WallTime moment) const { return text(*m_day, moment); }
    std::string time(Calendar::WallTime moment) const { return text(*m_time, moment); }

private:
    static std::string text(const icu::SimpleDateFormat& format, Calendar::WallTime moment)
    {
        icu::UnicodeString formatted;
        format.format(toUDate(moment), formatted);
        std::string result;
        formatted.toUTF8String(result);
        return result;
    }

    std::unique_ptr<icu::SimpleDateFormat> m_day;
    std::unique_ptr<icu::SimpleDateFormat> m_time;
    std::unique_ptr<icu::GregorianCalendar> m_calendar;
};

} // namespace

std::filesystem::path Inbox::noteFile()
{
    return DocumentsFolder::path() / noteFileName;
}

std::string Inbox::dateLocale() const
{
    return m_setup.locale.empty() ? environmentTimeLocale() : m_setup.locale;
}

std::string Inbox::markdown(const std::vector<InboxEntry>& entries, const Calendar& calendar, std::string_view locale)
{
    DateTexts dates(calendar, locale.empty() ? environmentTimeLocale() : std::string(locale));
    std::string text = "# Tamblor Notes\n\nYour notes and dictations made when no text field was open. Managed by "
                       "Tamblor; edits here are overwritten.\n";
    std::optional<long long> previousDay;
    for (const InboxEntry& entry : entries) {
        const long long day = dates.dayKey(entry.date);
        if (day != previousDay) {
            text += "\n## " + dates.day(entry.date) + "\n";
            previousDay = day;
        }
        text += "\n**" + dates.time(entry.date) + " \u00B7 ";
        if (entry.kind == InboxEntry::Kind::caught) {
            text += entry.app;
            if (entry.pinned)
                text += " \u00B7 \U0001F4CC";
            text += "**  \n" + entry.text + "\n";
        } else {
            text += entry.title ? *entry.title : NoteAI::fallbackTitle(entry.text);
            text += " \u00B7 \U0001F4DD**  \n";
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
    if (std::filesystem::exists(std::filesystem::symlink_status(old, error))
        && !std::filesystem::exists(std::filesystem::symlink_status(target, error)))
        std::filesystem::rename(old, target, error); // a failure leaves both; the new one is written anyway
    try {
        // Private like inbox.json: the file holds the user's notes.
        Files::writeAtomically(target, markdown(m_entries, m_setup.calendar, m_setup.locale), Files::Access::Private);
    } catch (const Error& failure) {
        Log::error("Couldn't write the Inbox note file: " + failure.description());
    }
}

} // namespace tamblor
