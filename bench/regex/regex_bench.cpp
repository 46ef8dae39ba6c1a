// The home-page search for the signed-in user: execute over a 1 MiB page whose user object
// is near the end.

#include <string>

#include <benchmark/benchmark.h>

#include "regex/regex_matcher.h"
#include "text/conversions.h"
#include "user_page.h"

namespace {

// Page and pattern are both converted to GBK before the loop: the matcher compares them in the
// same encoding, and the conversion is not timed.
void BM_UserPattern_ExecuteOnHomePage(benchmark::State& state) {
    const std::string page = nivra::utf8ToGbk(nivra::test::homePage(
        nivra::test::userObject("小明", "https://upload.example.com/users/7391025/a.jpg"),
        static_cast<std::size_t>(state.range(0))));
    const std::string pattern = nivra::utf8ToGbk(nivra::test::kUserPatternUtf8);
    for (auto _ : state) {
        // Built anew each time, so nothing a matcher holds carries over between iterations.
        nivra::RegexMatcher matcher;
        matcher.execute(pattern, page, false, false, true, true);
        std::string nickname = matcher.subMatchText(1, 1);
        // An empty nickname ends the run with an error, so a search that found nothing is not
        // reported as a timing.
        if (nickname.empty()) {
            state.SkipWithError("the user object was not found");
            break;
        }
        benchmark::DoNotOptimize(nickname.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_UserPattern_ExecuteOnHomePage)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
