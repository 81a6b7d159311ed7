/*
 * Draws the panel's pages, the notes window and the recording pill into PNG files from sample
 * data, and can also open a real popover to print its measured sizes. For each appearance a fresh
 * model and view are built, laid out off screen, painted into an image and handed to the writer,
 * which remembers a failure for the exit status. The pills need no stores and are painted after
 * the pages. The views share one inbox, installed globally from the preview's stores; it must be
 * installed before a view is built and taken out before the stores are destroyed.
 */
#include "cli/PanelPreview.h"

#include "app/Popover.h"
#include "cleanup/OpenRouterCatalog.h"
#include "cli/PreviewSample.h"
#include "notes/views/NoteDetailView.h"
#include "notes/views/NotesPages.h"
#include "notes/views/NotesWindowView.h"
#include "panel/Design.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "panel/home/HomePages.h"
#include "panel/pages/FullPages.h"
#include "panel/settings/SettingsTab.h"
#include "pill/Icons.h"
#include "pill/PillModel.h"
#include "pill/PillView.h"

#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include "support/Files.h"
#include "support/QtScheduler.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tamblor::PanelPreview {

namespace {

// Pixels per point. Sizes elsewhere are in points, so a pill frame of 220 by 44 becomes an image
// of 440 by 88 pixels.
constexpr double scale = 2;

// Splits at spaces only. The space appended to the text ends the last word, so no extra step is
// needed after the loop; repeated spaces give no empty words, and an empty text gives an empty
// list.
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

// Pushes as many levels as the model counts, from a fixed formula, so the waveform is full and the
// same in each run.
void fillLevels(PillModel& model)
{
    for (int k = 0; k < static_cast<int>(PillModel::levelCount); ++k)
        model.push(level(k));
}

QImage blank(QSizeF points)
{
    // The pixel ratio lets painters work in points. The fill is needed because a new QImage holds
    // undefined pixels.
    QImage image((points * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

// Saves pictures into one folder and lists each path on the stream. A failure is kept for the end
// and doesn't stop the pictures that follow. The stream is held by reference and must outlive the
// writer.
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
        // Flushed per picture, so a reader of the output sees progress during a long run.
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
    // A new model for each picture, so no phase or level carries over from the one before.
    PillModel model;
    set(model);
    QImage image = blank(size);
    QPainter painter(&image);
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.35f));
    painter.drawImage(QPointF(0, 0), PillView(model, Icons::builtIn()).snapshot(size, scale));
    // The painter must let go of the image before it is saved.
    painter.end();
    writer.write(image, "pill-" + name + ".png");
}

void renderPills(Writer& writer)
{
    // One recording pill: its file name part, the mode, the seconds shown as elapsed, and whether
    // it records a note.
    struct Listening {
        std::string name;
        RecordingMode mode;
        double elapsed;
        bool isNote;
    };
    for (const Listening& pill : std::vector<Listening>{{"hold-short", RecordingMode::hold, 4, false},
             {"hold-long", RecordingMode::hold, 42, false}, {"hold-near-limit", RecordingMode::hold, 280, false},
             {"handsfree", RecordingMode::handsFree, 83, false}, {"note-hold-long", RecordingMode::hold, 15, true}}) {
        // The callback runs inside the call, so capturing the loop variable by reference is sound.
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
            // The live words are what set these wider pills apart from the plain listening ones
            // above.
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

// Paints the pill as it hangs from a screen notch, over a drawn sky and menu bar. Each scenario
// changes a model that already has its levels and notch.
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
                // Takes off the notch set for each scenario, so this pill is drawn in its classic
                // form at its own size.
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
        // Set before the scenario's change, which may remove it again.
        model.setNotch(NotchGeometry{350, notchWidth, notchHeight});
        scenario.change(model);

        // The frame follows the model's state, so it is chosen after the change. A comparison card
        // comes first, then live words; otherwise only the copied count decides the width.
        QSizeF pill(model.copiedCount() > 0 ? 340 : 260, 40);
        if (std::holds_alternative<PillModel::Compare>(model.phase()))
            pill = QSizeF(380, 112);
        else if (model.showsLive())
            pill = QSizeF(420, 44);
        // With a notch the shape grows to cover it and leave room at the sides. Plain listening
        // has a pill of 260 by 40: the width is the larger of 284 and 281, the height 40 + 32, so
        // the shape is 284 by 72 and the picture 700 by 108. Without a notch the shape is the pill
        // itself.
        QSizeF shape = pill;
        if (model.notch())
            shape = QSizeF(std::max(pill.width() + 24, notchWidth + 96), pill.height() + notchHeight);
        // The view is drawn from the model, so the model must know the shape before the snapshot
        // below.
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
        // Each menu title starts 18 points after the right edge of the one before, as measured by
        // drawText, because the bold first title is wider than a plain one.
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
        // Centred and drawn from the top edge, so its upper part lies over the notch painted just
        // before.
        painter.drawImage(
            QPointF((size.width() - shape.width()) / 2, 0), PillView(model, Icons::builtIn()).snapshot(shape, scale));
        painter.end();
        writer.write(image, "pill-notch-" + scenario.name + ".png");
    }
}

// Lets the work the views queued run (layout, change notices); nothing waits for time to pass.
void settle()
{
    // Several rounds, because handling one queued event can queue another, as a layout change
    // does. User input is left out so that it can't alter a picture.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

// A view drawn into memory at two pixels per point over its window-background colour, in an
// appearance. It is laid out as a window that never reaches a screen; `drawn` sees it laid out.
QImage snapshot(QWidget& view,
    QSize size,
    Design::Appearance appearance,
    const std::function<void()>& ready = {},
    const std::function<void()>& drawn = {})
{
    Design::apply(view, appearance);
    // Must be set before the view is shown, or the window would appear on the screen.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size);
    view.show();
    if (ready)
        ready();
    settle();
    // Asks for the size again, in case settling changed it, then lets the layout follow.
    view.resize(size);
    settle();
    QImage image = blank(QSizeF(size));
    // Only the children are rendered, without the window's background, so the colour is filled in
    // first.
    image.fill(view.palette().color(QPalette::Window));
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    if (drawn)
        drawn();
    // Hidden only after `drawn` has run, so the callback meets the view still shown and laid out.
    view.hide();
    return image;
}

// One page to draw: the tab and the flags that are copied into the panel's state before its view
// is built.
struct PageRow {
    std::string name;
    PanelModel::Tab tab;
    bool modelPicker = false;
    bool appStyles = false;
    bool editGuide = false;
    bool history = false;
    bool openNote = false;
    // Empty when the page has no long form; it is then drawn at the panel's ordinary height even
    // when the full one is asked for.
    std::optional<int> fullHeight;
};

// Every panel page, in drawing order, with the height its whole length needs.
const std::vector<PageRow>& pages()
{
    using Tab = PanelModel::Tab;
    // Built once on first use. Flags that a row leaves out stay false.
    static const std::vector<PageRow> rows = {
        {.name = "home", .tab = Tab::home, .fullHeight = 1500},
        {.name = "words", .tab = Tab::words, .fullHeight = 900},
        {.name = "settings", .tab = Tab::settings, .fullHeight = 3800},
        {.name = "models", .tab = Tab::home, .modelPicker = true, .fullHeight = std::nullopt},
        {.name = "appstyles", .tab = Tab::settings, .appStyles = true, .fullHeight = std::nullopt},
        {.name = "notes", .tab = Tab::notes, .fullHeight = std::nullopt},
        {.name = "note", .tab = Tab::notes, .openNote = true, .fullHeight = 900},
        {.name = "editguide", .tab = Tab::settings, .editGuide = true, .fullHeight = 1700},
        {.name = "history", .tab = Tab::home, .history = true, .fullHeight = std::nullopt},
    };
    return rows;
}

// The first entry of kind note in the inbox's own order. Nothing when there is none, which leaves
// no note open in the state it is assigned to.
std::optional<QUuid> firstNote(const Inbox& inbox)
{
    for (const auto& entry : inbox.entries())
        if (entry.kind == InboxEntry::Kind::note)
            return entry.id;
    return std::nullopt;
}

// The OpenRouter catalogue from its cache file in the settings folder: read, never fetched. Missing
// or unreadable: an empty list.
std::vector<OpenRouterModel> cachedModels()
{
    try {
        const auto text = Files::readIfPresent(OpenRouterCatalog::defaultCacheFile());
        // A missing file gives no text and so an empty list; a failure to read or parse lands in
        // the handler below with the same outcome.
        return text ? OpenRouterCatalog::parse(*text) : std::vector<OpenRouterModel>{};
    } catch (const std::exception&) {
        return {};
    }
}

// The pages of the panel on the preview's own stores: nothing opens, downloads or asks the
// network, and the user's history is never touched.
PanelPageMakers previewMakers(PreviewStores& stores, std::optional<int> height)
{
    // The makers keep pointers into the stores, and pages made from them point to the scheduler,
    // so both must outlive the makers and each view built with them.
    PanelPageMakers makers;
    HomePageServices home;
    home.history = &stores.history();
    home.latestNoteCard = makeLatestNoteCard;
    installHomePages(makers, std::move(home));
    makers[PanelPage::settings] = [history = &stores.history()](const PanelPageContext& context, QWidget* parent) {
        SettingsTab::Pieces pieces;
        // Keeps the scheduler's address, not the context, since the inner callback may run after
        // this maker has returned.
        pieces.notesSettingsCard = [scheduler = &context.scheduler](PanelModel& model) {
            return makeNotesSettingsCard(PanelPageContext{model, *scheduler}, nullptr);
        };
        // The parent widget owns the new page, as usual in Qt.
        return static_cast<QWidget*>(new SettingsTab(context.model, history, std::move(pieces), parent));
    };
    FullPageSources full;
    full.history = &stores.history();
    // Passes the picture's height to the full pages; empty stands for the ordinary height.
    full.previewHeight = height;
    installFullPages(makers, std::move(full));
    installNotesPages(makers);
    return makers;
}

} // namespace

// Null, as getenv gives for an unset variable, is false. Only exactly "1" is true: "true" and "01"
// are not.
bool isWebsiteValue(const char* value)
{
    return value && std::string_view(value) == "1";
}

bool forWebsite()
{
    // Read once per process; a later change to the environment has no effect.
    static const bool website = isWebsiteValue(std::getenv("TAMBLOR_RENDER_WEBSITE"));
    return website;
}

// A fixed wave between 0.25 and 0.75, with no chance in it, so that pictures can be compared
// between runs. For k = 0 the sine is 0 and the level 0.25; for k = 1 it is about 0.78, giving
// about 0.64.
float level(int k)
{
    const auto sine = static_cast<float>(std::sin(0.9 * k));
    return std::abs(sine) * 0.5f + 0.25f;
}

int render(const std::filesystem::path& folder, std::ostream& out)
{
    return render(folder, out, forWebsite());
}

// Draws everything and returns 0, or 1 when at least one picture couldn't be written. `inspect`
// may be empty; otherwise it is called with each panel and notes window while that is still laid
// out, but not for the pills.
int render(const std::filesystem::path& folder, std::ostream& out, bool website, const Inspect& inspect)
{
    // Makes the callback for one view. It copies the file name but refers to the view, so it must
    // be used while the view lives, as it is inside snapshot().
    const auto inspecting = [&inspect](const std::string& file, QWidget& view) {
        return [&inspect, file, &view] {
            if (inspect)
                inspect(file, view);
        };
    };
    std::error_code ignored;
    // An error is passed over here: if the folder can't be used, each picture's own write reports
    // it and sets the failing status.
    std::filesystem::create_directories(folder, ignored);
    Writer writer(folder, out);
    QtScheduler scheduler;
    PreviewStores stores(scheduler);
    Inbox::install(&stores.inbox());
    const auto models = cachedModels();
    for (const auto appearance : {Design::Appearance::light, Design::Appearance::dark}) {
        const std::string word = appearance == Design::Appearance::dark ? "dark" : "light";
        for (const auto& page : pages()) {
            // For the website each page is drawn twice, at the ordinary height and at full length.
            // Otherwise only the full length is drawn.
            for (const bool full : website ? std::vector<bool>{false, true} : std::vector<bool>{true}) {
                // A fresh model per picture, so what one page opens doesn't show up in the next.
                auto model = sample(scheduler, models, stores, website);
                model->modify([&](PanelModel::State& s) {
                    s.tab = page.tab;
                    s.showingModelPicker = page.modelPicker;
                    s.showingAppStyles = page.appStyles;
                    s.showingEditGuide = page.editGuide;
                    s.showingHistory = page.history;
                    s.openNoteID = page.openNote ? firstNote(stores.inbox()) : std::nullopt;
                });
                // Full-length home gives 1500. The models page has no full height, so both of its
                // website pictures come out at the ordinary height.
                const std::optional<int> height = full ? page.fullHeight : std::nullopt;
                // Shared by the whole class, so it is set for each picture, also to nothing,
                // before the view is built.
                PanelView::setPreviewHeight(height ? std::optional<double>(*height) : std::nullopt);
                PanelView view(*model, scheduler, previewMakers(stores, height));
                // Full-length home in light is "panel-home-full-light.png" for the website, but
                // "panel-home-light.png" otherwise, where there is no second version to tell
                // apart.
                const std::string name = "panel-" + page.name + (website && full ? "-full" : "") + "-" + word + ".png";
                writer.write(snapshot(view, QSize(PanelView::panelWidth, height.value_or(PanelView::panelHeight)),
                                 appearance, {}, inspecting(name, view)),
                    name);
            }
        }
        for (const auto& label : website ? std::vector<std::optional<std::string>>{std::nullopt, "Structured", "To-do"}
                                         : std::vector<std::optional<std::string>>{std::nullopt}) {
            // A static setting, put in place before the window is built and cleared after the loop
            // so that it doesn't reach later views.
            NoteDetailView::previewOutputLabel = label;
            auto model = sample(scheduler, models, stores, website);
            model->set(&PanelModel::State::openNoteID, firstNote(stores.inbox()));
            NotesWindowView view(*model, stores.inbox(), scheduler);
            std::string part;
            if (label) {
                part = "-";
                for (const char c : *label)
                    if (c != '-')
                        part += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            const std::string name = "notes-window" + part + "-" + word + ".png";
            // `appear` is called once the window counts as shown and before the layout settles, so
            // what it changes is in the picture.
            writer.write(snapshot(
                             view, QSize(980, 640), appearance, [&view] { view.appear(); }, inspecting(name, view)),
                name);
        }
        NoteDetailView::previewOutputLabel = std::nullopt;
    }
    // The stores end with this function; without this the global inbox pointer would outlive them.
    Inbox::install(nullptr);
    renderPills(writer);
    renderNotchPills(writer);
    return writer.failed() ? 1 : 0;
}

namespace {

// Shortest decimal form with at least one digit after the point: "360.0", "12.5".
std::string number(double value)
{
    // The shortest form of a double takes at most 24 characters, so the buffer can't run out.
    char text[64];
    const auto end = std::to_chars(std::begin(text), std::end(text), value).ptr;
    std::string result(text, end);
    // 360 is written as "360" and gets ".0". A text with a point, an exponent or an "n" stays as
    // it is: 12.5, 1e+05, nan and inf.
    if (result.find_first_of(".en") == std::string::npos)
        result += ".0";
    return result;
}

std::string sizeText(QSizeF size)
{
    return "(" + number(size.width()) + ", " + number(size.height()) + ")";
}

// Position first, then size: x, y, width, height.
std::string rectText(QRectF rect)
{
    return "(" + number(rect.x()) + ", " + number(rect.y()) + ", " + number(rect.width()) + ", " + number(rect.height())
        + ")";
}

} // namespace

// Opens the popover at a small window on the real screen and prints one line with the sizes it
// ends up with. With `fixed`, the panel and the popover are first held to the panel's standard
// size, so the two ways of sizing can be compared.
void probePopover(bool fixed, std::ostream& out)
{
    QtScheduler scheduler;
    PreviewStores stores(scheduler);
    Inbox::install(&stores.inbox());
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tamblor"));
    window.setGeometry(200, 200, 400, 100);
    // A child of the window, which deletes it; it stands for the control that the popover points
    // at.
    auto* anchor = new QWidget(&window);
    anchor->setGeometry(180, 40, 40, 20);
    window.show();
    window.raise();

    auto model = sample(scheduler, {}, stores, forWebsite());
    Popover popover(*model, scheduler, previewMakers(stores, std::nullopt));
    if (fixed) {
        popover.panelView()->setGeometry(0, 0, PanelView::panelWidth, PanelView::panelHeight);
        popover.setFixedSize(PanelView::panelWidth, PanelView::panelHeight);
    }
    // The window must have its place before the anchor's position is turned into screen
    // coordinates.
    settle();
    popover.open(QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()));
    // Unlike settle(), this waits for real time: the event loop runs for 600 ms, so that the
    // popover is open and laid out before it is measured.
    QEventLoop loop;
    QTimer::singleShot(600, &loop, &QEventLoop::quit);
    loop.exec();

    PanelView* view = popover.panelView();
    // The top-level widget that holds the panel. Its size can differ from the panel's own, which
    // is why both are printed.
    const QWidget* top = view->window();
    const QRectF content = top ? QRectF(top->rect()) : QRectF();
    out << "fixed=" << (fixed ? "true" : "false") << " popover.contentSize=" << sizeText(popover.size())
        << " hostingView=" << rectText(view->geometry()) << " windowContent=" << rectText(content)
        << " preferred=" << sizeText(view->sizeHint()) << std::endl;
    // Closed and settled before the inbox is taken out, so queued work of the popover still finds
    // it.
    popover.close();
    settle();
    Inbox::install(nullptr);
}

} // namespace tamblor::PanelPreview
