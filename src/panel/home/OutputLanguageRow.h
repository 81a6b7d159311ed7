#pragma once

#include "panel/kit/MenuPicker.h"

#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

class PanelModel;

// "Type in": the language dictated text is typed in. Its menu offers "Language I speak", the
// output languages by their own names and, for a setting that names none of them, the setting
// itself.
class OutputLanguageRow final : public QWidget {
    Q_OBJECT

public:
    explicit OutputLanguageRow(PanelModel& model, QWidget* parent = nullptr);

    // The menu's items for a setting; an item with an empty id and title is the separator.
    static std::vector<MenuPicker::Option> items(std::string_view outputLanguage);
    // The item a setting selects: the option it names (by code, name or label), else the setting.
    static std::string selected(std::string_view outputLanguage);

    MenuPicker* picker() const { return m_picker; }
    void refresh();

private:
    PanelModel& m_model;
    MenuPicker* m_picker;
};

} // namespace tamblor
