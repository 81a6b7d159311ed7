#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace tamblor {

// The views' texts come as UTF-8 std::strings and go to Qt as QStrings, and back.
inline QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

inline std::string str(const QString& text)
{
    return text.toStdString();
}

// A button's or a menu's title shown as it is written: Qt would take an "&" for the mark of a
// shortcut letter.
inline QString literalTitle(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace tamblor
