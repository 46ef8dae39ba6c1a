#pragma once

// A model-based random test of saving: one run drives the real program (ModelProgram) over a
// random sequence of what a writer, the service and the machine do, and checks after every step
// that no text the writer kept for a pause is out of reach, that nothing went to another
// account or another note, and that no change on the service was undone without the writer
// choosing it.
//
// A sequence is a list of steps chosen from a seed; each step is drawn from numbers alone, so
// any sublist is a sequence too (a step that does not apply does nothing), which lets a failing
// sequence be shortened by dropping steps.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nivra::test {

class StandInServer;

struct Step {
    enum class Kind {
        Type,         // a line with a new word, somewhere in the open document
        Retitle,      // a new title
        OpenNote,     // a note from the lists
        OpenFile,     // a file on disk
        Save,         // the save button
        Pause,        // the writer stops typing a while (the autosave pause passes)
        Kill,         // the program is killed and started again
        PowerCut,     // the machine loses power, then the program starts again
        WebEdit,      // the writer changes a note on the service's site
        Stale,        // the service refuses the next save as stale (409)
        SessionEnds,  // the service answers 401 to the next request
        SignInA,      // the writer signs in with account A
        SignInB,      // ... or B
        SignOut,
        ServiceDown,  // every request to the service fails
        ServiceUp,
        FileEdited,   // another program adds a line to a file (or grows it past what opens)
        NewNickname,  // an account changes its nickname on the site
        Backup,       // the writer backs an account up into the folder of their files
    };
    Kind kind;
    std::uint32_t a = 0;  // which note, file, line, account, prefix...
    std::uint32_t b = 0;  // a variant
    std::string describe() const;
};

// `leftOut` names kinds of steps never to take (as describe() names them, comma-separated).
std::vector<Step> generateSteps(std::uint64_t seed, std::size_t count,
                                const std::string& leftOut = {});

struct RunResult {
    bool passed = true;
    std::size_t failedAt = 0;  // the step after which the oracle failed (count: the final check)
    std::string problem;       // what the oracle found
};

// Runs the steps against a fresh program and service state in a fresh temporary folder.
// `answers` seeds the writer's answers to the program's questions.
RunResult runSteps(StandInServer& standIn, const std::vector<Step>& steps, std::uint64_t answers);

// The steps, one a line, numbered.
std::string describe(const std::vector<Step>& steps);
// Steps as describe() writes them (lines or ';'-separated, numbers in front optional).
std::vector<Step> parseSteps(const std::string& text);

}  // namespace nivra::test
