#include "standins/SpeechRecognizerStandin.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace tamblor::test {
namespace {

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// The command's standard output.
std::string output(const std::string& command)
{
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return text;
    }
    char buffer[512];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) {
        text.append(buffer, read);
    }
    ::pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

SpeechRecognizerStandin::SpeechRecognizerStandin(std::vector<std::string> phrases)
{
    char pattern[] = "/tmp/tamblor-recognizer.XXXXXX";
    m_folder = ::mkdtemp(pattern);
    std::string grammar = "#JSGF V1.0;\ngrammar test;\npublic <s> = ";
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        grammar += (i ? " | " : "") + phrases[i];
    }
    grammar += ";\n";
    std::ofstream(m_folder / "phrases.gram") << grammar;
    const auto handler = [this](const StandinRequest& request) { return answer(request); };
    m_server.route("POST", "/openai/v1/audio/transcriptions", handler);
    m_server.route("POST", "/v1/audio/transcriptions", handler);
    m_server.start();
}

SpeechRecognizerStandin::~SpeechRecognizerStandin()
{
    m_server.stop();
    std::error_code error;
    std::filesystem::remove_all(m_folder, error);
}

std::string SpeechRecognizerStandin::recognise(const std::string& wav) const
{
    static std::atomic<int> next = 0;
    const std::string name = std::to_string(next++);
    const auto received = m_folder / (name + ".wav");
    const auto converted = m_folder / (name + "-16k.wav");
    std::ofstream(received, std::ios::binary) << wav;
    // pocketsphinx wants 16 kHz, 16-bit mono, and some quiet around the words to find them. Speech
    // that went through the sound server's resampling is sometimes only found without its noise
    // removal, or only when the whole file is taken as one utterance, or only with a wider search
    // (a phrase whose pauses were shortened), so those are tried next. None of them hears a test
    // phrase in silence, noise or other words.
    std::string heard;
    if (std::system(
            ("sox " + quoted(received) + " -r 16000 -c 1 -b 16 " + quoted(converted) + " pad 0.5 0.5 2>/dev/null")
                .c_str())
        == 0) {
        for (const char* options : {"", " -remove_noise no", " -remove_silence no", " -beam 1e-80 -wbeam 1e-60"}) {
            heard = output("pocketsphinx_continuous -infile " + quoted(converted) + " -jsgf "
                + quoted(m_folder / "phrases.gram") + " -logfn /dev/null" + options);
            if (!heard.empty()) {
                break;
            }
        }
    }
    std::filesystem::remove(received);
    std::filesystem::remove(converted);
    return heard;
}

std::vector<std::string> SpeechRecognizerStandin::answers() const
{
    std::lock_guard lock(m_mutex);
    return m_answers;
}

StandinReply SpeechRecognizerStandin::answer(const StandinRequest& request) const
{
    const auto file = request.part("file");
    if (!file) {
        return StandinReply::with(400, R"({"error":"no file"})");
    }
    const std::string heard = recognise(*file);
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(heard);
    }
    const nlohmann::json body{{"text", heard}, {"language", "english"}};
    return StandinReply::with(200, body.dump());
}

} // namespace tamblor::test
