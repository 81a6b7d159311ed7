#pragma once

#include <clocale>
#include <locale>
#include <string>

namespace tamblor::testing {

// Switches the C and C++ locales to German (a comma before the decimals) for one scope.
// scripts/setup generates de_DE.UTF-8.
class CommaDecimalLocale final {
public:
    CommaDecimalLocale()
        : m_previousC(std::setlocale(LC_ALL, nullptr))
        , m_previousCpp(std::locale())
    {
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (m_active)
            std::locale::global(std::locale("de_DE.UTF-8"));
    }
    ~CommaDecimalLocale()
    {
        std::setlocale(LC_ALL, m_previousC.c_str());
        std::locale::global(m_previousCpp);
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // False when the locale is not installed (run scripts/setup).
    bool isActive() const { return m_active; }

private:
    std::string m_previousC;
    std::locale m_previousCpp;
    bool m_active = false;
};

} // namespace tamblor::testing
