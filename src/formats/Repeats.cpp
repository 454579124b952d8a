#include "formats/Repeats.h"

#include <algorithm>

namespace brimolet {

std::vector<std::size_t> PlayOrder(const std::vector<BarMarks>& bars, std::size_t maxBars) {
    std::vector<std::size_t> order;
    std::vector<int> jumps(bars.size(), 0);
    std::size_t sectionStart = 0;
    int pass = 1;
    bool jumpedHere = false;
    for (std::size_t i = 0; i < bars.size() && order.size() < maxBars;) {
        const BarMarks& bar = bars[i];
        if (bar.StartRepeat) {
            if (!jumpedHere) pass = 1;
            sectionStart = i;
        }
        jumpedHere = false;
        const bool inEnding = !bar.Endings.empty();
        if (inEnding && std::find(bar.Endings.begin(), bar.Endings.end(), pass) == bar.Endings.end()) {
            ++i;  // another pass's ending: its end repeat is not this pass's either
            continue;
        }
        order.push_back(i);
        if (bar.EndRepeat > 0 && jumps[i] < bar.EndRepeat - 1) {
            ++jumps[i];
            ++pass;
            i = sectionStart;
            jumpedHere = true;
            continue;
        }
        if (bar.EndRepeat > 0 || (inEnding && bar.EndsEnding && pass > 1)) {
            // The section is done: the next one starts after it.
            pass = 1;
            sectionStart = i + 1;
        }
        ++i;
    }
    return order;
}

}  // namespace brimolet
