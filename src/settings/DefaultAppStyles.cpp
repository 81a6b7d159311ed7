#include "settings/DefaultAppStyles.h"

namespace tamblor::DefaultAppStyles {

const std::map<std::string, std::string>& rules()
{
    static const std::map<std::string, std::string> rules{
        {"Slack", "casual"},
        {"WhatsApp", "casual"},
        {"Messages", "casual"},
        {"Telegram", "casual"},
        {"Discord", "casual"},
        {"Signal", "casual"},
        {"Messenger", "casual"},
        {"Microsoft Teams", "casual"},
        {"Mail", "formal"},
        {"Microsoft Outlook", "formal"},
        {"Spark", "formal"},
        {"Superhuman", "formal"},
        {"Mimestream", "formal"},
        {"Claude", "prompt"},
        {"ChatGPT", "prompt"},
        {"Code", "code"},
        {"Visual Studio Code", "code"},
        {"Cursor", "code"},
        {"Windsurf", "code"},
        {"Zed", "code"},
        {"Xcode", "code"},
        {"Terminal", "code"},
        {"iTerm2", "code"},
        {"Warp", "code"},
        {"Ghostty", "code"},
        {"com.jetbrains.*", "code"},
    };
    return rules;
}

} // namespace tamblor::DefaultAppStyles
