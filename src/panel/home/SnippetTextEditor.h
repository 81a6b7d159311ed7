#pragma once

#include <QWidget>

#include <string>

class QPlainTextEdit;

namespace tamblor {

// The multi-line text box of the snippet forms: exactly 64 points high, 12-pt text, Return adds a
// line break; the placeholder shows while it is empty. A rounded box (radius 6) in the text
// background colour with a 1-pt outline of the primary colour at 15 %.
class SnippetTextEditor final : public QWidget {
    Q_OBJECT

public:
    static constexpr int height = 64;

    explicit SnippetTextEditor(const QString& placeholder, QWidget* parent = nullptr);

    std::string text() const;
    void setText(const std::string& text);
    QPlainTextEdit* editor() const { return m_editor; }

signals:
    void textChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPlainTextEdit* m_editor;
};

} // namespace tamblor
