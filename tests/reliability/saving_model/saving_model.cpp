/*
 * Turns seeded random numbers into sequences of steps, prints and parses them as text, and runs a
 * sequence against a fresh ModelWorld. One table of kinds, names and weights serves the drawing,
 * the printing and the parsing, so a printed sequence can be read back as the same steps. A run
 * applies one step at a time and asks the world's oracle after each, stopping at the first
 * problem. The final check comes only once every step has passed.
 */
#include "reliability/saving_model/saving_model.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>

#include "reliability/saving_model/model_world.h"

namespace nivra::test {

namespace {

bool contains(const std::string& list, const char* name) {
    return list.find(name) != std::string::npos;
}

// Weights are relative shares and need not add up to 100: the table sums to 101, so a "type" step
// comes about 22 times in 101. The name is what describe() prints and what parseSteps() compares,
// so sequences printed before a renaming lose those steps when replayed.
struct KindInfo {
    Step::Kind kind;
    const char* name;
    int weight;
};

// How often each step comes: mostly writing, saving and pausing, with every fault now and then.
constexpr std::array<KindInfo, 19> kKinds{{
    {Step::Kind::Type, "type", 22},
    {Step::Kind::Retitle, "retitle", 3},
    {Step::Kind::OpenNote, "open note", 9},
    {Step::Kind::OpenFile, "open file", 5},
    {Step::Kind::Save, "save", 8},
    {Step::Kind::Pause, "pause", 14},
    {Step::Kind::Kill, "kill", 4},
    {Step::Kind::PowerCut, "power cut", 4},
    {Step::Kind::WebEdit, "web edit", 5},
    {Step::Kind::Stale, "409 next save", 3},
    {Step::Kind::SessionEnds, "401 next request", 3},
    {Step::Kind::SignInA, "sign in as A", 5},
    {Step::Kind::SignInB, "sign in as B", 3},
    {Step::Kind::SignOut, "sign out", 2},
    {Step::Kind::ServiceDown, "service down", 2},
    {Step::Kind::ServiceUp, "service up", 3},
    {Step::Kind::FileEdited, "file edited elsewhere", 3},
    {Step::Kind::NewNickname, "new nickname", 1},
    {Step::Kind::Backup, "backup", 2},
}};

}  // namespace

std::string Step::describe() const {
    for (const KindInfo& info : kKinds) {
        if (info.kind == kind) {
            return std::string(info.name) + " (" + std::to_string(a) + ", " + std::to_string(b) +
                   ")";
        }
    }
    // Reached only by a kind with no row in kKinds. parseSteps() would skip such a line, so a new
    // kind needs a row there.
    return "?";
}

// The same seed, count and `leftOut` give the same steps. Reordering the table or changing a
// weight changes what every seed stands for.
std::vector<Step> generateSteps(std::uint64_t seed, std::size_t count, const std::string& leftOut) {
    std::mt19937_64 random(seed);
    // Kinds named in `leftOut` ("power cut,web edit") do not come at all.
    std::array<int, kKinds.size()> weights{};
    int total = 0;
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        weights[i] = contains(leftOut, kKinds[i].name) ? 0 : kKinds[i].weight;
        total += weights[i];
    }
    std::vector<Step> steps;
    // Most sequences start signed in, where most of the saving happens.
    steps.push_back({Step::Kind::SignInA, 0, 0});
    // The opening sign-in counts towards `count`, so 50 gives 49 drawn steps.
    while (steps.size() < count) {
        int pick = static_cast<int>(random() % static_cast<std::uint64_t>(total));
        std::size_t chosen = 0;
        // Walks the table, taking off weights until the pick falls inside one. A pick of 30 passes
        // "type" (30 - 22 = 8) and "retitle" (8 - 3 = 5) and stops at "open note", as 5 is below
        // 9. A kind of weight 0 is always passed over, and a pick below the total cannot run off
        // the end.
        while (pick >= weights[chosen]) {
            pick -= weights[chosen];
            ++chosen;
        }
        // Braced initializers are evaluated left to right, so the first draw is always `a` and the
        // second `b`.
        steps.push_back({kKinds[chosen].kind, static_cast<std::uint32_t>(random()),
                         static_cast<std::uint32_t>(random())});
    }
    return steps;
}

std::vector<Step> parseSteps(const std::string& text) {
    std::vector<Step> steps;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find_first_of(";\n", from);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(from, end - from);
        from = end + 1;
        // "  12. open note (3, 4)": the number in front is optional.
        const std::size_t dot = line.find(". ");
        // The dot ends a step number only if nothing but spaces and digits stands before it.
        if (dot != std::string::npos && line.find_first_not_of(" 0123456789") == dot) {
            line = line.substr(dot + 2);
        }
        const std::size_t open = line.find(" (");
        if (open == std::string::npos) {
            // A line without " (" holds no step: blank lines and headings are skipped without an
            // error.
            continue;
        }
        const std::string name = line.substr(line.find_first_not_of(' '), open);
        for (const KindInfo& info : kKinds) {
            if (name == info.name) {
                unsigned long a = 0;
                unsigned long b = 0;
                // Numbers that cannot be read stay 0, so " (3)" gives a = 3 and b = 0.
                std::sscanf(line.c_str() + open, " (%lu, %lu)", &a, &b);
                steps.push_back(
                    {info.kind, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)});
            }
        }
    }
    return steps;
}

std::string describe(const std::vector<Step>& steps) {
    std::ostringstream out;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        out << "  " << (i + 1) << ". " << steps[i].describe() << "\n";
    }
    return out.str();
}

RunResult runSteps(StandInServer& standIn, const std::vector<Step>& steps, std::uint64_t answers) {
    ModelWorld world(standIn, answers);
    const bool trace = std::getenv("NIVRA_MODEL_TRACE") != nullptr;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto started = std::chrono::steady_clock::now();
        world.apply(steps[i]);
        if (trace) {
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            std::cerr << (i + 1) << ". " << steps[i].describe() << " [" << took.count()
                      << " ms] -> " << world.summary() << "\n";
        }
        const auto checkStarted = std::chrono::steady_clock::now();
        std::optional<std::string> stepProblem = world.check();
        if (trace) {
            std::cerr << "  check ["
                      << std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - checkStarted)
                             .count()
                      << " ms]\n";
        }
        if (std::optional<std::string> problem = stepProblem) {
            // Counted from 1, to match the numbers describe() prints.
            return {false, i + 1, *problem};
        }
    }
    const auto finalStarted = std::chrono::steady_clock::now();
    std::optional<std::string> finalProblem = world.finalCheck();
    if (trace) {
        std::cerr << "final check ["
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - finalStarted)
                         .count()
                  << " ms]\n";
    }
    if (std::optional<std::string> problem = finalProblem) {
        return {false, steps.size() + 1, *problem};
    }
    return {};
}

}  // namespace nivra::test
