#pragma once

#include <QWidget>

class QLineEdit;

namespace tamblor {

class PlainButton;

// The full pages' search field: a "magnifyingglass", a plain text field with a placeholder (13 pt)
// and, while there is text, an "xmark.circle.fill" that empties it; on a rounded card-coloured
// field (radius 8), padded 10 pt at the sides and 7 pt above and below.
//   auto* search = new SearchField(QStringLiteral("Search dictations"));
//   connect(search, &SearchField::textChanged, ...);
class SearchField final : public QWidget {
    Q_OBJECT

public:
    explicit SearchField(const QString& placeholder, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return m_edit; }
    PlainButton* clearButton() const { return m_clear; }

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_edit;
    PlainButton* m_clear;
};

} // namespace tamblor
