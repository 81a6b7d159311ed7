/*
 * Builds the Home page as one column: notice cards, shortcuts, recent items, quick settings and
 * statistics. The constructor makes the lasting widgets once and follows the model; refresh() then
 * brings them up to date, adds or drops the notice cards and rebuilds the shortcut rows if their
 * list changed. Row clicks change the model, and picker choices go through its PanelActions.
 * m_setup, m_attention and m_update are null while their card is absent, and refresh() relies on
 * that.
 */
#include "panel/home/HomeTab.h"

#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/home/AttentionCard.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/home/LastDictationCard.h"
#include "panel/home/OutputLanguageRow.h"
#include "panel/home/SpeechModelSetupCard.h"
#include "panel/home/SpendRow.h"
#include "panel/home/UpdateCard.h"
#include "panel/home/WeekStatsCard.h"
#include "panel/kit/Card.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/NavigationRow.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RowDivider.h"
#include "panel/kit/SettingRow.h"
#include "panel/kit/SettingsGroup.h"
#include "panel/kit/ShortcutRow.h"
#include "panel/settings/EditByVoiceCard.h"
#include "platform/Workspace.h"
#include "settings/DictationHistory.h"

#include <algorithm>

namespace tamblor {

using namespace HomeView;

namespace {

// Raises the first letter of each word and lowers the rest, so "very CASUAL" becomes "Very
// Casual". Just white space starts a new word: "semi-formal" becomes "Semi-formal".
QString capitalized(const std::string& text)
{
    QString out = qs(text);
    bool start = true;
    for (QChar& c : out) {
        c = start ? c.toUpper() : c.toLower();
        start = c.isSpace();
    }
    return out;
}

// Hides a card and lets it go once control is back in the event loop.
template <class W>
void dropLater(W*& widget)
{
    if (!widget)
        return;
    widget->hide();
    // Leaving the parent also takes the card out of m_top, so the ordering in refresh() does not
    // count it.
    widget->setParent(nullptr);
    // This may run from a click in the card itself, while the button's signal is still being
    // delivered; deleting at once would destroy the sender in the middle of it.
    widget->deleteLater();
    widget = nullptr;
}

} // namespace

HomeTab::HomeTab(const PanelPageContext& context, const HomePageServices& services, QWidget* parent)
    : QWidget(parent)
    , m_model(context.model)
    , m_scheduler(context.scheduler)
    , m_services(services)
    , m_top(column(12))
    , m_shortcutCard(new Card(12))
    , m_last(new LastDictationCard(m_model,
          m_scheduler,
          services.history ? services.history : &DictationHistory::shared()))
    , m_noteSlot(new QWidget)
    , m_language(new MenuPicker)
    , m_output(new OutputLanguageRow(m_model))
    , m_microphone(new MenuPicker)
    , m_cleanup(new NavigationRow("sparkles", Design::Role::purple, tr("AI clean"), {}))
    , m_style(new NavigationRow("textformat", Design::Role::blue, tr("Style"), {}))
    , m_week(new WeekStatsCard(m_model))
    , m_spendCard(new Card(0))
    , m_spend(new SpendRow(m_model, m_scheduler))
{
    setObjectName(QStringLiteral("homeTab"));
    m_shortcutCard->setObjectName(QStringLiteral("shortcutsCard"));
    m_noteSlot->setObjectName(QStringLiteral("recentNoteSlot"));
    m_language->setObjectName(QStringLiteral("languagePicker"));
    m_microphone->setObjectName(QStringLiteral("microphonePicker"));
    m_cleanup->setObjectName(QStringLiteral("cleanupRow"));
    m_style->setObjectName(QStringLiteral("styleRow"));
    m_spendCard->setObjectName(QStringLiteral("spendCard"));

    auto* layout = column(12, this);
    layout->addLayout(m_top);

    auto* shortcuts = new SettingsGroup(tr("Shortcuts"));
    m_shortcutCard->contentLayout()->setSpacing(9);
    shortcuts->addWidget(m_shortcutCard);
    layout->addWidget(shortcuts);

    auto* recent = new SettingsGroup(tr("Recent"));
    recent->addWidget(m_last);
    column(0, m_noteSlot);
    if (m_services.latestNoteCard) {
        if (QWidget* note = m_services.latestNoteCard(context, m_noteSlot))
            m_noteSlot->layout()->addWidget(note);
    }
    recent->addWidget(m_noteSlot);
    layout->addWidget(recent);

    auto* quick = new SettingsGroup(tr("Quick settings"));
    auto* settings = new Card(0);
    settings->setObjectName(QStringLiteral("quickSettingsCard"));
    m_language->setMaximumWidth(170);
    m_language->setOptions({{"english", "English"}, {"german", "Deutsch"}, {"auto", tr("Automatic").toStdString()}});
    m_language->setToolTip(tr("English: as always. Deutsch: German model. Automatic: a quick check picks German or "
                              "English each time (about 0.3 s extra)."));
    // The picker reads the mode from the model and sends a choice to the actions, so the model
    // stays the source of what is shown. The actions are looked up at the time of the choice, and
    // while there are none it is dropped.
    m_language->bind([this] { return m_model->languageMode; },
        [this](const std::string& mode) {
            if (PanelActions* actions = m_model.actions())
                actions->settings.setLanguageMode(mode);
        });
    m_microphone->setMaximumWidth(170);
    m_microphone->bind([this] { return m_model->micPreference; },
        [this](const std::string& id) {
            if (PanelActions* actions = m_model.actions())
                actions->settings.patch({{{"audio", "inputDevice"}, id}});
        });
    settings->addWidget(new SettingRow("globe", Design::Role::teal, tr("Language"), m_language));
    settings->addWidget(new RowDivider(44));
    settings->addWidget(m_output);
    settings->addWidget(new RowDivider(44));
    settings->addWidget(new SettingRow("mic.fill", Design::Role::red, tr("Microphone"), m_microphone));
    settings->addWidget(new RowDivider(44));
    settings->addWidget(m_cleanup);
    settings->addWidget(new RowDivider(44));
    settings->addWidget(m_style);
    quick->addWidget(settings);
    layout->addWidget(quick);
    connect(m_cleanup, &QAbstractButton::clicked, this, [this] {
        // The target is set together with the flag so that the picker opens for clean-up and not
        // for a target left from earlier use.
        m_model.modify([](PanelModel::State& s) {
            s.modelPickerTarget = PanelModel::ModelTarget::cleanup;
            s.showingModelPicker = true;
        });
    });
    connect(
        m_style, &QAbstractButton::clicked, this, [this] { m_model.set(&PanelModel::State::showingAppStyles, true); });

    auto* stats = new SettingsGroup(tr("Stats"));
    stats->addWidget(m_week);
    static_cast<Card*>(m_spendCard)->addWidget(m_spend);
    stats->addWidget(m_spendCard);
    layout->addWidget(stats);
    layout->addStretch(1);

    m_model.follow(this,
        {PanelSlice::settings, PanelSlice::status, PanelSlice::speechModels, PanelSlice::catalog, PanelSlice::devices,
            PanelSlice::spending, PanelSlice::updates, PanelSlice::frontApp},
        [this] { refresh(); });
    // The microphone list, the row values and the shortcut rows are still empty at this point;
    // this first call fills them.
    refresh();
}

// Lists the rows in display order from the model's state, which lets refresh() compare the result
// with the last one. There are at least three (hold, double-tap, esc) and eight when everything is
// on.
std::vector<HomeTab::Shortcut> HomeTab::shortcuts(const PanelModel& model)
{
    const PanelModel::State& s = model.state();
    const QString hotkey = qs(s.hotkeyName);
    std::vector<Shortcut> out;
    out.push_back({{hotkey}, tr("Hold to talk, release to paste")});
    out.push_back({{hotkey, hotkey}, tr("Double-tap for hands-free")});
    if (!s.dictionary.snippets.empty())
        out.push_back({{hotkey}, tr("Say a snippet’s name: its text is typed")});
    if (s.noteHotkeyName)
        out.push_back({{qs(*s.noteHotkeyName)}, tr("Hold for a note")});
    if (s.editByVoice && s.editAvailable) {
        // Named as on the Settings page: the other Ctrl key while one is the dictation or note key.
        const QString controlKey = EditByVoiceCard::controlKeyName(s.hotkeyName, s.noteHotkeyName);
        // The third value sets withGuide, which gives this row the "What to say" link in
        // rebuildShortcuts(). The polish and draft rows sit inside this branch because they use
        // the same two keys as editing and need it switched on and available.
        out.push_back({{hotkey, controlKey}, tr("Edit selected text"), true});
        if (s.polishOnTap)
            out.push_back({{hotkey, controlKey}, tr("Tap: polish selected text")});
        if (s.draftByVoice)
            out.push_back({{hotkey, controlKey}, tr("Nothing selected: write what you say")});
    }
    out.push_back({{QStringLiteral("esc")}, tr("Cancel anytime")});
    return out;
}

QString HomeTab::styleText(const PanelModel& model)
{
    const PanelModel::State& s = model.state();
    // Style "casual" in an app called "Editor" gives "Casual in Editor"; the app's name keeps its
    // own spelling. Both values go into one arg() call, which replaces in a single pass, so a "%2"
    // inside an inserted text stays as it is.
    if (s.appAware && s.frontAppName)
        return tr("%1 in %2").arg(capitalized(s.frontAppStyle), qs(*s.frontAppName));
    return capitalized(s.defaultStyle);
}

void HomeTab::refresh()
{
    const PanelModel::State& s = m_model.state();

    // The notice cards, in order, each only while its condition holds.
    const bool missing = !s.missingSpeechModels().empty();
    if (missing && !m_setup)
        m_setup = new SpeechModelSetupCard(m_model, m_services.downloader);
    else if (!missing)
        dropLater(m_setup);
    if (s.needsAttention() && !m_attention)
        m_attention = new AttentionCard(m_model);
    else if (!s.needsAttention())
        dropLater(m_attention);
    // The card is made from one offer. If a different one arrives, this drops the old card and the
    // next block makes a new one in the same refresh, so the drop must come first.
    if (m_update && (!s.update || m_update->update() != *s.update))
        dropLater(m_update);
    if (s.update && !m_update) {
        Workspace* workspace = m_services.workspace;
        auto open = [workspace](const std::string& url) {
            if (workspace)
                workspace->open(url);
        };
        m_update = new UpdateCard(m_model, *s.update, std::move(open));
    }
    for (QWidget* card : std::initializer_list<QWidget*>{m_setup, m_attention, m_update}) {
        if (card && m_top->indexOf(card) < 0)
            m_top->addWidget(card);
    }
    // Keep the three in their order.
    int index = 0;
    // New cards were appended above and may stand in the wrong place. With attention at 0 and
    // setup newly at 1, setup is moved to 0 and attention is then found at 1, as wanted. index
    // counts just the cards present, so an absent one leaves no gap.
    for (QWidget* card : std::initializer_list<QWidget*>{m_setup, m_attention, m_update}) {
        if (!card)
            continue;
        if (m_top->indexOf(card) != index) {
            m_top->removeWidget(card);
            m_top->insertWidget(index, card);
        }
        ++index;
    }

    const auto lines = shortcuts(m_model);
    // refresh() runs for changes in eight slices, so the rows are rebuilt just when their list
    // differs. m_shownShortcuts has to be set first, as rebuildShortcuts() reads it.
    if (lines != m_shownShortcuts) {
        m_shownShortcuts = lines;
        rebuildShortcuts();
    }

    m_microphone->setOptions([&] {
        std::vector<MenuPicker::Option> options;
        for (const auto& option : s.micOptions)
            options.push_back({option.id, option.title});
        return options;
    }());
    m_language->refresh();
    m_microphone->refresh();
    m_cleanup->setValue(qs(s.cleanupTitle()));
    m_style->setValue(styleText(m_model));
    m_spendCard->setVisible(s.spendSummary.has_value());
}

void HomeTab::rebuildShortcuts()
{
    clearLayout(m_shortcutCard->contentLayout());
    // One key column for all rows, as wide as the widest keys, so the descriptions start at one x.
    std::vector<ShortcutRow*> rows;
    int keysWidth = ShortcutRow::keysWidth;
    // Two passes are needed, since the common width is known after the last row is measured. With
    // a minimum of 60 and rows of 40, 90 and 70, each row gets 90.
    for (const Shortcut& line : m_shownShortcuts) {
        rows.push_back(new ShortcutRow(line.keys, line.text));
        keysWidth = std::max(keysWidth, rows.back()->keysColumnWidth());
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Shortcut& line = m_shownShortcuts[i];
        ShortcutRow* shortcut = rows[i];
        shortcut->setKeysWidth(keysWidth);
        shortcut->setObjectName(QStringLiteral("shortcutRow"));
        if (!line.withGuide) {
            m_shortcutCard->addWidget(shortcut);
            continue;
        }
        // The row and its link share a box, and the stretch between them pushes the link to the
        // right edge.
        auto* box = new QWidget;
        auto* layout = row(6, box);
        layout->addWidget(shortcut);
        layout->addStretch(1);
        auto* guide = linkButton(tr("What to say"), 11, "editGuideLink");
        layout->addWidget(guide);
        connect(guide, &QAbstractButton::clicked, this,
            [this] { m_model.set(&PanelModel::State::showingEditGuide, true); });
        m_shortcutCard->addWidget(box);
    }
}

} // namespace tamblor
