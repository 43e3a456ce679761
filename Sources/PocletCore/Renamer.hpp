// Repairs names stored in decomposed form (Korean names then show as separate
// jamo): every item whose stored name is not in Normalization Form C is
// renamed to its composed form, children before their folder. It never
// replaces another file and never changes a name in any other way.
#pragma once

#include "PocletCore/Job.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace Renamer {

struct Result {
    std::int64_t fixed = 0;           // items that now bear their composed name, verified
    std::int64_t checked = 0;         // items looked at, inputs and everything inside them
    std::vector<std::string> failed;  // composed names not given, and folders not listable, in walk order
    std::vector<std::string> paths;   // per input, where it is after the repair

    // Texts compare under canonical equivalence, lists element by element.
    bool operator==(const Result& other) const;
};

// Repairs the inputs and everything inside input folders. Throws cannotRead
// for an input that does not exist (earlier inputs stay repaired) and
// cancelled; every other failure is recorded in `failed` and the walk goes on.
// Names that are not valid UTF-8 are left as they are. The job's fraction
// stays 0.
Result fix(const std::vector<std::string>& paths, Job& job);

}  // namespace Renamer
