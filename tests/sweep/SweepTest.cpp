// The layout sweep: recordings as recorders write them, drawn by RapidCheck, each converted by
// both programs and held to the timing rule. A fixed list of seeds runs with the tests; more runs
// from scripts/sweep (LUMO_SWEEP_SEED, LUMO_SWEEP_COUNT), and one layout from its recipe
// (LUMO_SWEEP_LAYOUT). A failing layout is shrunk to the smallest that still fails, and printed
// as its recipe with the command that replays it.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cstdlib>
#include <ostream>

#include "tests/sweep/LayoutGen.h"
#include "tests/sweep/SweepRun.h"

namespace sweep {

void showValue(const Layout& layout, std::ostream& os) { os << Recipe(layout); }

namespace {

// Layouts checked after the first failure while it is shrunk: each takes seconds, and a smaller
// layout found within these tells as much as the smallest.
constexpr int kShrinkBudget = 60;

// `count` layouts drawn from `seed`; a failure shrunk.
void Sweep(uint64_t seed, int count)
{
    static int shrinkLeft;
    shrinkLeft = -1;
    rc::detail::TestParams params;
    params.seed = seed;
    params.maxSuccess = count;
    params.maxSize = 100;
    rc::detail::TestMetadata metadata;
    metadata.id = "sweep/" + std::to_string(seed);
    metadata.description = "layouts from seed " + std::to_string(seed);
    const auto result = rc::detail::checkTestable(
        [] {
            const Layout layout = *Layouts();
            if (shrinkLeft == 0)
                return;   // the budget spent: the smallest failing layout so far stands
            if (shrinkLeft > 0)
                --shrinkLeft;
            const Verdict v = CheckLayout(layout);
            if (!v.passed) {
                if (shrinkLeft < 0)
                    shrinkLeft = kShrinkBudget;
                RC_FAIL(v.text);
            }
        },
        metadata, params);
    if (!result.template is<rc::detail::SuccessResult>()) {
        std::ostringstream text;
        rc::detail::printResultMessage(result, text);
        ADD_FAILURE() << text.str();
    }
}

int EnvInt(const char* name, int otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : otherwise;
}

class Seeds : public ::testing::TestWithParam<int> {};

TEST_P(Seeds, EveryPictureShownAtItsSlot) { Sweep(static_cast<uint64_t>(GetParam()), EnvInt("LUMO_SWEEP_COUNT", 14)); }

INSTANTIATE_TEST_SUITE_P(Sweep, Seeds, ::testing::Range(1, 9));

// scripts/sweep: as many layouts as asked from the seed asked.
TEST(Sweep, Asked)
{
    const char* layout = std::getenv("LUMO_SWEEP_LAYOUT");
    if (layout && *layout) {
        const std::optional<Layout> l = ParseRecipe(layout);
        ASSERT_TRUE(l.has_value()) << "not a recipe: " << layout;
        const Verdict v = CheckLayout(*l);
        EXPECT_TRUE(v.passed) << v.text;
        return;
    }
    if (!std::getenv("LUMO_SWEEP_SEED"))
        GTEST_SKIP() << "LUMO_SWEEP_SEED or LUMO_SWEEP_LAYOUT (scripts/sweep) asks for layouts";
    Sweep(static_cast<uint64_t>(EnvInt("LUMO_SWEEP_SEED", 1)), EnvInt("LUMO_SWEEP_COUNT", 100));
}

// A layout reads back from its recipe as it was.
RC_GTEST_PROP(SweepLayout, RecipeReadsBack, ())
{
    const Layout layout = *Layouts();
    const std::optional<Layout> back = ParseRecipe(Recipe(layout));
    RC_ASSERT(back.has_value());
    RC_ASSERT(*back == layout);
}

} // namespace

} // namespace sweep
