#include "cli/PanelPreview.h"

#include "pill/Icons.h"
#include "pill/PillModel.h"
#include "pill/PillView.h"

#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tamblor::PanelPreview {

namespace {

constexpr double scale = 2;

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> result;
    std::string word;
    for (const char c : text + " ") {
        if (c == ' ') {
            if (!word.empty())
                result.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return result;
}

// 77 characters, 14 words; 56 characters, 9 words.
const std::string liveMessage = "Hi Sarah, thanks for sending over the proposal yesterday. I had a proper look.";
const std::string notchGreeting = "Hi Sarah, thanks for sending over the proposal yesterday";

void fillLevels(PillModel& model)
{
    for (int k = 0; k < static_cast<int>(PillModel::levelCount); ++k)
        model.push(level(k));
}

QImage blank(QSizeF points)
{
    QImage image((points * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

class Writer {
public:
    Writer(std::filesystem::path folder, std::ostream& out)
        : m_folder(std::move(folder))
        , m_out(out)
    {
    }

    void write(const QImage& image, const std::string& name)
    {
        const auto path = m_folder / name;
        QImageWriter writer(QString::fromStdString(path.string()), "png");
        if (writer.write(image)) {
            m_out << path.string() << '\n';
        } else {
            m_out << "Couldn't write " << path.string() << ": " << writer.errorString().toStdString() << '\n';
            m_failed = true;
        }
        m_out.flush();
    }
    bool failed() const { return m_failed; }

private:
    std::filesystem::path m_folder;
    std::ostream& m_out;
    bool m_failed = false;
};

// The pill on gray at 35 % opacity, in a fixed frame.
void pillImage(Writer& writer, const std::string& name, QSizeF size, const std::function<void(PillModel&)>& set)
{
    PillModel model;
    set(model);
    QImage image = blank(size);
    QPainter painter(&image);
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.35f));
    painter.drawImage(QPointF(0, 0), PillView(model, Icons::builtIn()).snapshot(size, scale));
    painter.end();
    writer.write(image, "pill-" + name + ".png");
}

void renderPills(Writer& writer)
{
    struct Listening {
        std::string name;
        RecordingMode mode;
        double elapsed;
        bool isNote;
    };
    for (const Listening& pill : std::vector<Listening>{{"hold-short", RecordingMode::hold, 4, false},
             {"hold-long", RecordingMode::hold, 42, false}, {"hold-near-limit", RecordingMode::hold, 280, false},
             {"handsfree", RecordingMode::handsFree, 83, false}, {"note-hold-long", RecordingMode::hold, 15, true}}) {
        pillImage(writer, pill.name, QSizeF(220, 44), [&pill](PillModel& model) {
            model.setPhase(PillModel::Listening{pill.mode});
            model.setElapsed(pill.elapsed);
            model.setIsNote(pill.isNote);
            fillLevels(model);
        });
    }
    for (const auto& [name, mode, elapsed] : std::vector<std::tuple<std::string, RecordingMode, double>>{
             {"live", RecordingMode::hold, 7}, {"live-handsfree", RecordingMode::handsFree, 38}}) {
        pillImage(writer, name, QSizeF(420, 44), [&](PillModel& model) {
            model.setPhase(PillModel::Listening{mode});
            model.setElapsed(elapsed);
            fillLevels(model);
            model.setLiveWords(words(liveMessage));
        });
    }
    const std::vector<std::pair<std::string, PillModel::Compare>> cards = {
        {"translated",
            {"Translated into English", "character.bubble.fill",
                "ähm kannst du mir bitte kurz die Präsentation von gestern schicken, ich brauch die für das Meeting "
                "um drei",
                "Can you send me yesterday's presentation? I need it for the meeting at three."}},
        {"polished",
            {"Polished · −4%", "sparkles",
                "Hi team, I want to inform you that tomorrow we make the meeting one hour later because I have "
                "still an appointment before.",
                "Hi team, we're moving tomorrow's meeting back by an hour because I have an appointment "
                "beforehand."}},
    };
    for (const auto& [name, card] : cards)
        pillImage(writer, name, QSizeF(380, 112), [&card](PillModel& model) { model.setPhase(card); });
}

void renderNotchPills(Writer& writer)
{
    struct Scenario {
        std::string name;
        std::function<void(PillModel&)> change;
    };
    const std::vector<Scenario> scenarios = {
        {"listening", [](PillModel& m) { m.setPhase(PillModel::Listening{RecordingMode::hold}); }},
        {"handsfree",
            [](PillModel& m) {
                m.setPhase(PillModel::Listening{RecordingMode::handsFree});
                m.setElapsed(83);
            }},
        {"live",
            [](PillModel& m) {
                m.setPhase(PillModel::Listening{RecordingMode::hold});
                m.setElapsed(7);
                m.setLiveWords(words(notchGreeting));
            }},
        {"transcribing", [](PillModel& m) { m.setPhase(PillModel::Transcribing{}); }},
        {"copied",
            [](PillModel& m) {
                m.setPhase(PillModel::Listening{RecordingMode::hold});
                m.setCopiedCount(2);
            }},
        {"copied-classic",
            [](PillModel& m) {
                m.setPhase(PillModel::Listening{RecordingMode::hold});
                m.setCopiedCount(2);
                m.setNotch(std::nullopt);
            }},
        {"compare",
            [](PillModel& m) {
                m.setPhase(PillModel::Compare{"Polished · −12%", "sparkles",
                    "hey can you send me the numbers by friday", "Hey, can you send me the numbers by Friday?"});
            }},
    };
    constexpr double notchWidth = 185;
    constexpr double notchHeight = 32;
    for (const auto& scenario : scenarios) {
        PillModel model;
        fillLevels(model);
        model.setNotch(NotchGeometry{350, notchWidth, notchHeight});
        scenario.change(model);

        QSizeF pill(model.copiedCount() > 0 ? 340 : 260, 40);
        if (std::holds_alternative<PillModel::Compare>(model.phase()))
            pill = QSizeF(380, 112);
        else if (model.showsLive())
            pill = QSizeF(420, 44);
        QSizeF shape = pill;
        if (model.notch())
            shape = QSizeF(std::max(pill.width() + 24, notchWidth + 96), pill.height() + notchHeight);
        model.setNotchShape(PillModel::Size{shape.width(), shape.height()});

        const QSizeF size(700, shape.height() + 36);
        QImage image = blank(size);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, size.height());
        sky.setColorAt(0, QColor::fromRgbF(0.42f, 0.64f, 0.86f));
        sky.setColorAt(1, QColor::fromRgbF(0.55f, 0.78f, 0.82f));
        painter.fillRect(QRectF(QPointF(0, 0), size), sky);
        // The menu bar.
        painter.fillRect(QRectF(0, 0, size.width(), notchHeight), QColor::fromRgbF(0, 0, 0, 0.12f));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        painter.setPen(Qt::white);
        double x = 16;
        for (const char* item : {"Notes", "File", "Edit", "Format"}) {
            font.setBold(std::string_view(item) == "Notes");
            painter.setFont(font);
            const QRectF box(x, 0, 200, notchHeight);
            QRectF used;
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(item), &used);
            x = used.right() + 18;
        }
        font.setBold(false);
        painter.setFont(font);
        painter.drawText(
            QRectF(0, 0, size.width() - 16, notchHeight), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("9:41"));
        // The notch, then the pill hanging from it.
        painter.fillRect(QRectF((size.width() - notchWidth) / 2, 0, notchWidth, notchHeight), Qt::black);
        painter.drawImage(
            QPointF((size.width() - shape.width()) / 2, 0), PillView(model, Icons::builtIn()).snapshot(shape, scale));
        painter.end();
        writer.write(image, "pill-notch-" + scenario.name + ".png");
    }
}

} // namespace

bool forWebsite()
{
    static const bool website = [] {
        const char* value = std::getenv("TAMBLOR_RENDER_WEBSITE");
        return value && std::string_view(value) == "1";
    }();
    return website;
}

float level(int k)
{
    const auto sine = static_cast<float>(std::sin(0.9 * k));
    return std::abs(sine) * 0.5f + 0.25f;
}

int render(const std::filesystem::path& folder, std::ostream& out)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    Writer writer(folder, out);
    renderPills(writer);
    renderNotchPills(writer);
    return writer.failed() ? 1 : 0;
}

} // namespace tamblor::PanelPreview
