#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace tamblor {

// A form whose default button answers Return and Enter pressed anywhere inside it (and only
// there): a key its children leave unhandled reaches the form, which clicks the default button
// when it is enabled. Fields that should run their own action on Return handle it themselves.
class ReturnForm : public QWidget {
    Q_OBJECT

public:
    explicit ReturnForm(QWidget* parent = nullptr);

    void setDefaultButton(QAbstractButton* button);
    QAbstractButton* defaultButton() const { return m_default; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAbstractButton* m_default = nullptr;
};

} // namespace tamblor
