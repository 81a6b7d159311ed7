#pragma once

#include "ViewTestSupport.h"

#include "panel/FakePanelActions.h"
#include "panel/kit/MenuPicker.h"
#include "panel/settings/SegmentedPicker.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace tamblor::test {

// The child named `name`, or a failed expectation and null.
template <class T = QWidget>
T* named(const QWidget& root, const QString& name)
{
    T* found = root.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Opens a menu picker and chooses the option with this id.
inline void choose(MenuPicker* picker, const std::string& id)
{
    click(picker);
    QMenu* menu = picker->openMenu();
    ASSERT_NE(menu, nullptr);
    const auto& options = picker->options();
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].id == id) {
            menu->actions().at(qsizetype(i))->trigger();
            menu->close();
            return;
        }
    }
    ADD_FAILURE() << "no option " << id;
}

inline void choose(SegmentedPicker* picker, const std::string& id)
{
    QPushButton* segment = picker->segment(id);
    ASSERT_NE(segment, nullptr) << id;
    segment->click();
}

// A recorded call as one line: "patchConfig ui.sounds=false", "panelSetPillPosition top".
inline std::string line(const FakePanelActions::Call& call)
{
    std::string text = call.operation;
    for (const std::string& argument : call.arguments)
        text += " " + argument;
    return text;
}

inline std::vector<std::string> lines(const FakePanelActions& shell)
{
    std::vector<std::string> out;
    for (const auto& call : shell.calls)
        out.push_back(line(call));
    return out;
}

} // namespace tamblor::test
