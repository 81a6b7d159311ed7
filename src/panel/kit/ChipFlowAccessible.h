#pragma once

#include <QAccessibleWidget>

namespace tamblor {

class ChipFlow;

// What assistive technology sees of a ChipFlow: one child per chip, a button named "Remove " +
// the chip's text, described "Remove" as its tooltip says, with the press action that removes
// it and the action that gives it the keyboard focus.
class ChipFlowAccessible final : public QAccessibleWidget {
public:
    explicit ChipFlowAccessible(ChipFlow* flow);

    // Lets Qt ask this class for every ChipFlow (once per process).
    static void install();
    // A chip's interface, for ChipFlow to register and keep.
    static QAccessibleInterface* makeChip(ChipFlow* flow, int index);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    ChipFlow* flow() const;
};

} // namespace tamblor
