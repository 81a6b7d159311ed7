/*
 * Builds the settings row whose menu picks the output language. The choice lives in the model, not
 * here: the picker reads it through selected() and writes it through the settings action, and a
 * change in the settings slice calls refresh(). items() and selected() must agree, since
 * selected() has to return the id of an item that items() lists.
 */
#include "panel/home/OutputLanguageRow.h"

#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/kit/SettingRow.h"
#include "text/OutputLanguage.h"

namespace tamblor {

OutputLanguageRow::OutputLanguageRow(PanelModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_picker(new MenuPicker)
{
    setObjectName(QStringLiteral("outputLanguageRow"));
    m_picker->setObjectName(QStringLiteral("outputLanguagePicker"));
    m_picker->setMaximumWidth(170);
    m_picker->setToolTip(tr("Speak in one language, get it typed in another: the AI cleanup translates it into "
                            "natural, native wording. To speak German, set Language to Deutsch or Automatic. Notes "
                            "stay in the language you spoke."));
    m_picker->bind([this] { return selected(m_model->outputLanguage); },
        [this](const std::string& code) {
            if (PanelActions* actions = m_model.actions())
                actions->settings.setOutputLanguage(code);
        });
    auto* layout = HomeView::column(0, this);
    layout->addWidget(new SettingRow("character.bubble.fill", Design::Role::indigo, tr("Type in"), m_picker));
    m_model.follow(this, {PanelSlice::settings}, [this] { refresh(); });
    refresh();
}

std::vector<MenuPicker::Option> OutputLanguageRow::items(std::string_view outputLanguage)
{
    std::vector<MenuPicker::Option> out;
    out.push_back({"", tr("Language I speak").toStdString()});
    out.push_back({"", ""});
    for (const OutputLanguage::Option& option : OutputLanguage::options)
        out.push_back({std::string(option.code), std::string(option.label)});
    // A setting that matches no option gets an item of its own. For an unmatched "xx" both id and
    // title become "xx", the same id selected() returns for it.
    if (!outputLanguage.empty() && !OutputLanguage::option(outputLanguage))
        out.push_back({std::string(outputLanguage), std::string(outputLanguage)});
    return out;
}

std::string OutputLanguageRow::selected(std::string_view outputLanguage)
{
    if (outputLanguage.empty())
        return {};
    // Returns the option's code even when the setting matched by another spelling, because items()
    // uses the codes as ids.
    if (const auto option = OutputLanguage::option(outputLanguage))
        return std::string(option->code);
    return std::string(outputLanguage);
}

void OutputLanguageRow::refresh()
{
    auto options = items(m_model->outputLanguage);
    if (options != m_picker->options())
        m_picker->setOptions(std::move(options));
    // Runs even with unchanged items: moving from one listed language to another alters the
    // selection but not the list.
    m_picker->refresh();
}

} // namespace tamblor
