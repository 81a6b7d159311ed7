#include "support/KeyFreeEnvironment.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>

extern char** environ;

namespace tamblor::KeyFreeEnvironment {

std::vector<std::string> entries()
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (std::ranges::find(keyNames, name) == keyNames.end())
            result.emplace_back(text);
    }
    return result;
}

bool startDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    QProcessEnvironment environment;
    for (const std::string& entry : entries()) {
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos && equals > 0)
            environment.insert(
                QString::fromStdString(entry.substr(0, equals)), QString::fromStdString(entry.substr(equals + 1)));
    }
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(list);
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

} // namespace tamblor::KeyFreeEnvironment
