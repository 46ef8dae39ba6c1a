// The saving model's runs: a few fixed seeds in the suite; scripts/model-test runs many more
// through the same program (NIVRA_MODEL_SEEDS, NIVRA_MODEL_FIRST_SEED, NIVRA_MODEL_STEPS,
// NIVRA_MODEL_REPLAY: a sequence to run instead, NIVRA_MODEL_SHRINK: how many runs a failure may
// spend on dropping steps, NIVRA_MODEL_WITHOUT: kinds of steps left out, to see what else fails).

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "reliability/saving_model/saving_model.h"
#include "support/stand_in_server.h"

namespace nivra::test {
namespace {

std::uint64_t setting(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

StandInServer& standIn() {
    static StandInServer server;
    return server;
}

// Drops steps while the run still fails, so the sequence printed is short enough to read.
std::vector<Step> shorten(std::vector<Step> steps, std::uint64_t answers, std::uint64_t runs) {
    for (std::size_t chunk = steps.size() / 2; chunk >= 1 && runs > 0; chunk /= 2) {
        for (std::size_t at = 0; at + chunk <= steps.size() && runs > 0;) {
            std::vector<Step> shorter = steps;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at),
                          shorter.begin() + static_cast<std::ptrdiff_t>(at + chunk));
            --runs;
            if (!runSteps(standIn(), shorter, answers).passed) {
                steps = std::move(shorter);
            } else {
                at += chunk;
            }
        }
    }
    return steps;
}

TEST(SavingModel, NoWordTheWriterKeptIsLostAcrossRandomSequencesOfSavesFaultsAndCrashes) {
    const std::uint64_t first = setting("NIVRA_MODEL_FIRST_SEED", 1);
    const std::uint64_t seeds = setting("NIVRA_MODEL_SEEDS", 10);
    const std::uint64_t count = setting("NIVRA_MODEL_STEPS", 50);
    const std::uint64_t shrinkRuns = setting("NIVRA_MODEL_SHRINK", 0);
    const char* without = std::getenv("NIVRA_MODEL_WITHOUT");
    const std::string leftOut = without != nullptr ? without : "";
    // NIVRA_MODEL_REPLAY: one sequence as a report printed it, run with the first seed's answers.
    const char* replay = std::getenv("NIVRA_MODEL_REPLAY");
    int failures = 0;
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        const std::vector<Step> steps =
            replay != nullptr ? parseSteps(replay) : generateSteps(seed, count, leftOut);
        const RunResult result = runSteps(standIn(), steps, seed);
        if (result.passed) {
            continue;
        }
        ++failures;
        std::string report = "seed " + std::to_string(seed) + ": after step " +
                             std::to_string(result.failedAt) + ": " + result.problem + "\n" +
                             describe(steps);
        if (shrinkRuns > 0) {
            const std::vector<Step> shorter = shorten(steps, seed, shrinkRuns);
            report += "shortened to:\n" + describe(shorter) +
                      "which fails with: " + runSteps(standIn(), shorter, seed).problem + "\n";
        }
        ADD_FAILURE() << report;
    }
    std::cout << failures << " of " << seeds << " seeds failed\n";
}

}  // namespace
}  // namespace nivra::test
