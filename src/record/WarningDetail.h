// The detail line of a warning the engine gives the user: its English text,
// for the project log, and where the engine knows the reason itself, the
// localisation key the interface shows in its place (in the interface's
// language). A reason from outside (a file system's, a writer's) has no key
// and is shown as it is.
//
// A plain value; any thread.
#pragma once

#include <chrono>
#include <string>

namespace daderuz::record {

struct WarningDetail {
    // Outside reasons keep their text (implicit, as every caller had a string).
    WarningDetail(std::string text = {}) : text(std::move(text)) {} // NOLINT(google-explicit-constructor)
    WarningDetail(std::string text, const char* key, double argument)
        : text(std::move(text)), key(key), argument(argument)
    {
    }

    std::string text;
    // The localisation key, its text's "%1" taking `argument`; null: show `text`.
    const char* key = nullptr;
    double argument = 0;
};

// A sound track missing at the start's bound, with its logged reason `why`:
// its server `waitsForServer` (it has not answered; `serverAway`: no server
// took the connection at all), else it gave no sound, within `bound`.
[[nodiscard]] WarningDetail lateSoundWarning(std::string why, bool waitsForServer, std::chrono::milliseconds bound,
                                             bool serverAway = false);

} // namespace daderuz::record
