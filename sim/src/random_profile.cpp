// What a random phone is like: the seeded source of its decisions, and the profile a session
// draws from its seed.
#include <algorithm>
#include <array>
#include <cstdio>

#include "tarvo_sim/random_phone.h"

namespace tarvo::sim {
namespace {

// Keeps the profile's draws apart from other streams that start from the same seed.
constexpr uint64_t kProfileSalt = 0x70726f66696c65;  // "profile"

struct Named {
    Behaviour behaviour;
    const char *name;
};
// behaviourNames() lists names in this order, and behavioursNamed() accepts exactly these.
constexpr std::array<Named, 9> kBehaviourNames{{
    {BehaviourLate, "late"},
    {BehaviourSlow, "slow"},
    {BehaviourIgnore, "ignore"},
    {BehaviourRefuse, "refuse"},
    {BehaviourSecondCode, "second-code"},
    {BehaviourUnsolicited, "unsolicited"},
    {BehaviourInside, "inside"},
    {BehaviourEscape, "escape"},
    {BehaviourCheckForms, "check-forms"},
}};

// Indexed by the value of CheckForm, so the order here must follow the enum.
constexpr std::array<const char *, kCheckForms> kCheckFormNames{"013",   "13",        "ok",
                                                                "error", "cme-error", "none"};

// One of three levels: none, some, many.
int level(Random &random, std::array<int, 3> levels) {
    return levels[random.below(levels.size())];
}

}  // namespace

// SplitMix64: the state only steps by an odd constant and so passes through all 2^64 values before
// it repeats; the shifts and multiplications scramble a copy for the result.
uint64_t Random::next() {
    state_ += 0x9e3779b97f4a7c15ULL;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

uint64_t Random::below(uint64_t bound) {
    if (bound == 0) return 0;
    // Rejection keeps every value equally likely.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    uint64_t value;
    // For a bound of 1000, UINT64_MAX ends in 615, so the top 616 values are drawn again; kept,
    // they would make the remainders 0 to 615 slightly likelier.
    do {
        value = next();
    } while (value >= limit);
    return value % bound;
}

// Both ends are included: between(3, 100) is 3 + below(98). When high is not above low nothing is
// drawn, so the stream does not advance. high - low must fit in an int.
int Random::between(int low, int high) {
    if (high <= low) return low;
    return low + static_cast<int>(below(static_cast<uint64_t>(high - low) + 1));
}

// Only b is multiplied first, so that swapping the two arguments does not simply give the same
// seed.
uint64_t mixSeed(uint64_t a, uint64_t b) {
    Random random(a ^ (b * 0xd6e8feb86659fd93ULL));
    return random.next();
}

const char *checkFormName(CheckForm form) {
    return kCheckFormNames[static_cast<size_t>(form)];
}

std::optional<CheckForm> checkFormNamed(std::string_view name) {
    for (size_t i = 0; i < kCheckFormNames.size(); ++i) {
        if (name == kCheckFormNames[i]) return static_cast<CheckForm>(i);
    }
    return std::nullopt;
}

std::string behaviourNames(uint32_t behaviours) {
    std::string names;
    for (const Named &named : kBehaviourNames) {
        if ((behaviours & named.behaviour) == 0) continue;
        if (!names.empty()) names += ',';
        names += named.name;
    }
    // behavioursNamed() reads "none" back as 0, so a round trip keeps the set.
    return names.empty() ? "none" : names;
}

// "late,slow" gives the two bits together. "none" and "all" count only when they stand alone; an
// unknown name rejects the whole list, while an empty list gives 0.
std::optional<uint32_t> behavioursNamed(std::string_view list) {
    if (list == "none") return 0u;
    if (list == "all") return kAllBehaviours;
    uint32_t behaviours = 0;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        auto found = std::find_if(kBehaviourNames.begin(), kBehaviourNames.end(),
                                  [&](const Named &named) { return name == named.name; });
        if (found == kBehaviourNames.end()) return std::nullopt;
        behaviours |= found->behaviour;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return behaviours;
}

RandomProfile drawProfile(const RandomPhoneOptions &options) {
    // A profile handed in is used as it stands: neither the seed nor the behaviour mask touches
    // it.
    if (options.profile) return *options.profile;
    Random random(mixSeed(options.seed, kProfileSalt));
    const uint32_t on = options.behaviours;
    // Every level is drawn whether its behaviour is on or not, so that leaving one out keeps
    // the others as the seed has them.
    RandomProfile profile;
    // The draws from here down form one fixed sequence, so a new one belongs after the last or it
    // changes the profiles of existing seeds.
    const auto check = static_cast<CheckForm>(random.below(kCheckForms));
    profile.check = (on & BehaviourCheckForms) ? check : CheckForm::Value013;
    // An explicit option wins over both the draw and the mask.
    if (options.check) profile.check = *options.check;
    profile.cmeError = random.between(3, 100);
    const bool escape = random.below(2) == 1;
    profile.escapeStartsLine = (on & BehaviourEscape) && escape;
    if (options.escapeStartsLine) profile.escapeStartsLine = *options.escapeStartsLine;

    // Each level is equally likely. The numbers are chances in a thousand: 60 makes about 6 lines
    // in 100 late.
    const int late = level(random, {0, 25, 60});
    const int slow = level(random, {0, 80, 200});
    const int ignore = level(random, {0, 15, 50});
    const int refuse = level(random, {0, 40, 120});
    const int secondCode = level(random, {0, 300, 800});
    const int inside = level(random, {0, 40, 120});
    // A mean gap in milliseconds, not a chance, so here the smaller number, 800, means more lines;
    // 0 turns them off.
    const int every = level(random, {0, 3000, 800});
    profile.late = (on & BehaviourLate) ? late : 0;
    profile.slow = (on & BehaviourSlow) ? slow : 0;
    profile.ignore = (on & BehaviourIgnore) ? ignore : 0;
    profile.refuse = (on & BehaviourRefuse) ? refuse : 0;
    profile.secondCode = (on & BehaviourSecondCode) ? secondCode : 0;
    profile.inside = (on & BehaviourInside) ? inside : 0;
    profile.unsolicitedEvery = std::chrono::milliseconds((on & BehaviourUnsolicited) ? every : 0);
    // A floor of one second keeps the range of lateness in drawFaults() from closing up when a
    // small maximum is asked for.
    profile.maxLate = std::max(options.maxLate, std::chrono::milliseconds(1000));
    return profile;
}

std::string RandomProfile::describe() const {
    char text[320];
    // Text that does not fit is cut, never written past the buffer. The temporary string made for
    // cmeError lives until the call is over, so its c_str() stays valid.
    std::snprintf(text, sizeof text,
                  "check %s%s, ESC %s, late %d/1000 (up to %lld ms), slow %d/1000, ignored "
                  "%d/1000, refused %d/1000, second code %d/1000 of refusals, unsolicited "
                  "inside %d/1000, between every %lld ms",
                  checkFormName(check),
                  check == CheckForm::CmeError ? (" " + std::to_string(cmeError)).c_str() : "",
                  escapeStartsLine ? "starts a dropped line" : "ignored", late,
                  static_cast<long long>(maxLate.count()), slow, ignore, refuse, secondCode, inside,
                  static_cast<long long>(unsolicitedEvery.count()));
    return text;
}

}  // namespace tarvo::sim
