#pragma once

#include "platform/KeyPoster.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace tamblor::test {

// Types one run and blocks until it has ended, for tests and benchmarks: the program itself
// never waits for a run (KeyPoster::typeThen).
inline KeyPoster::Typing typeAndWait(KeyPoster& poster,
    const std::vector<std::string>& chunks,
    std::chrono::milliseconds pause = {},
    bool throughFocusedGrab = false)
{
    auto answer = std::make_shared<std::promise<KeyPoster::Typing>>();
    std::future<KeyPoster::Typing> typed = answer->get_future();
    poster.typeThen(
        chunks, pause, throughFocusedGrab, [answer](KeyPoster::Typing typing) { answer->set_value(typing); });
    return typed.get();
}

} // namespace tamblor::test
