// Owns the proof that a fresh run is one value: every module-wide state a header of the system declares is
// put back to its default values by FreshRun, through its own library's reset, so a state added tomorrow
// cannot leak from one test's run into the next unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "declared_states.h"
#include "support/headless_display.h"

namespace {

constexpr unsigned char kScribble = 0xA5;

struct Scribbled {
    const char* name;
    const char* header;
    const unsigned char* bytes;
    std::size_t size;
    bool (*putBack)();  // for a state that holds more than plain values: whether it is its default again
};

// The shut-down list grows as parts start, so it is more than plain values: it is scribbled on by hand.
// Another such state stops this file's build here, until it is given the same two lines.
void ScribbleOn(ShutdownState& state) {
    state.Steps.push_back(ShutdownEntry{});
    state.FatalText = "scribbled";
}
bool IsDefault(const ShutdownState& state) {
    return state.Steps.empty() && state.FatalText == nullptr;
}

// Overwrites every byte of a state of plain values with a pattern no default has.
template <auto& Name, typename State>
Scribbled Scribble(State& state, const char* name, const char* header) {
    if constexpr (std::is_trivially_copyable_v<State>) {
        std::memset(static_cast<void*>(&state), kScribble, sizeof state);
        return {name, header, reinterpret_cast<const unsigned char*>(&state), sizeof state, nullptr};
    } else {
        ScribbleOn(state);
        return {name, header, nullptr, 0, [] { return IsDefault(Name); }};
    }
}

TEST(FreshRun, PutsBackEveryStateAHeaderDeclares) {
    std::vector<Scribbled> states;
#define SCRIBBLE(Type, Name, Header) states.push_back(Scribble<Name>(Name, #Name, Header));
    EVERY_DECLARED_STATE(SCRIBBLE)
#undef SCRIBBLE
    // The list is read from the headers: one that found nothing would prove nothing.
    ASSERT_GE(states.size(), 2u);
    ASSERT_TRUE(std::any_of(states.begin(), states.end(),
                            [](const Scribbled& s) { return s.name == std::string("Music"); }));

    testing_support::FreshRun();

    for (const Scribbled& state : states) {
        SCOPED_TRACE(std::string(state.name) + " (" + state.header + ")");
        if (state.putBack) {
            EXPECT_TRUE(state.putBack()) << "not put back by a fresh run: its library's reset leaves it out";
            continue;
        }
        EXPECT_FALSE(std::all_of(state.bytes, state.bytes + state.size, [](unsigned char byte) {
            return byte == kScribble;
        })) << "not put back by a fresh run: its library's reset leaves it out";
    }
}

}  // namespace
