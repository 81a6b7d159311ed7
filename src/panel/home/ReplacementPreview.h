#pragma once

#include <QWidget>

#include <string>

namespace tamblor {

// "say → write" in the secondary colour: the examples of an empty replacement list.
class ReplacementPreview final : public QWidget {
    Q_OBJECT

public:
    ReplacementPreview(const std::string& say, const std::string& write, QWidget* parent = nullptr);
};

} // namespace tamblor
