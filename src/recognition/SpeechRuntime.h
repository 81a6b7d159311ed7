#pragma once

#include "recognition/CoreLoad.h"
#include "recognition/SpeechPlaces.h"

#include <functional>
#include <string>

namespace tamblor {

class Executor;
class Scheduler;
class WhisperServer;

// Base addresses of the remote transcription services (requests go to base + "audio/transcriptions").
struct RemoteHosts {
    std::string groqBase = "https://api.groq.com/openai/v1/";
    std::string openaiBase = "https://api.openai.com/v1/";
};

// What every speech-recognition value is built with besides its settings: the main thread's
// scheduler, the shared worker pool, the two kept-loaded servers, the places and addresses, and
// how busy the cores are. Made once by the app shell (or a test) and outliving every job that uses it.
struct SpeechRuntime {
    Scheduler& scheduler;
    Executor& pool;
    WhisperServer& englishServer; // keeps the English model loaded
    WhisperServer& multilingualServer; // keeps the multilingual model loaded
    SpeechPlaces places;
    RemoteHosts remote;
    std::function<CoreLoad()> coreLoad = CoreLoad::now; // read whenever a run chooses its threads
};

} // namespace tamblor
