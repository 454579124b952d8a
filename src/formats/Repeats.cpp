#include "formats/Repeats.h"

#include <algorithm>
#include <map>

#include "formats/Melody.h"

namespace brimolet {

void JumpMarks::Merge(const JumpMarks& other) {
    if (!Segno) Segno = other.Segno;
    if (!Coda) Coda = other.Coda;
    if (!ToCoda) ToCoda = other.ToCoda;
    Fine = Fine || other.Fine;
    if (Jump == JumpTo::None) {
        Jump = other.Jump;
        Until = other.Until;
        SegnoName = other.SegnoName;
    }
}

bool ReadJumpWords(std::string_view words, JumpMarks& marks) {
    // Letters only, in lower case: "D. S. al Coda" and "d.s.alcoda" alike.
    std::string text;
    for (const char c : words) {
        if (c == '.' || c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (text.size() > 16) return false;
    }
    if (text == "fine") {
        marks.Fine = true;
        return true;
    }
    if (text == "tocoda") {
        if (!marks.ToCoda) marks.ToCoda = "";
        return true;
    }
    std::string_view rest = text;
    JumpTo to = JumpTo::None;
    for (const auto& [prefix, where] : {std::pair{"dacapo", JumpTo::Start}, std::pair{"dc", JumpTo::Start},
                                        std::pair{"dalsegno", JumpTo::Segno}, std::pair{"delsegno", JumpTo::Segno},
                                        std::pair{"ds", JumpTo::Segno}})
        if (rest.starts_with(prefix)) {
            to = where;
            rest.remove_prefix(std::string_view(prefix).size());
            break;
        }
    if (to == JumpTo::None) return false;
    JumpUntil until = JumpUntil::End;
    if (rest == "alfine") until = JumpUntil::Fine;
    else if (rest == "alcoda") until = JumpUntil::Coda;
    else if (!rest.empty()) return false;
    marks.Jump = to;
    marks.Until = until;
    return true;
}

namespace {

const char* JumpName(const JumpMarks& marks) {
    const bool capo = marks.Jump == JumpTo::Start;
    switch (marks.Until) {
        case JumpUntil::Fine: return capo ? "D.C. al Fine" : "D.S. al Fine";
        case JumpUntil::Coda: return capo ? "D.C. al Coda" : "D.S. al Coda";
        default: return capo ? "D.C." : "D.S.";
    }
}

// What was not played out, by kind: one report line each with its bars.
class Ignored {
public:
    void Add(const std::string& what, std::size_t bar) { bars_[what].push_back(bar + 1); }
    void Report(ConversionReport& report) const {
        for (const auto& [what, bars] : bars_) {
            std::string list;
            for (std::size_t i = 0; i < bars.size() && i < 4; ++i) list += (i ? ", " : "") + std::to_string(bars[i]);
            if (bars.size() > 4) list += ", ...";
            const std::size_t colon = what.find(':');
            report.Note(what.substr(0, colon) + (bars.size() == 1 ? " in bar " : " in bars ") + list +
                        " not played out" + what.substr(colon));
        }
    }

private:
    std::map<std::string, std::vector<std::size_t>> bars_;
};

}  // namespace

std::vector<std::size_t> PlayOrder(const std::vector<BarMarks>& bars, std::size_t maxBars, ConversionReport* report) {
    const std::size_t n = bars.size();
    constexpr std::size_t None = static_cast<std::size_t>(-1);

    // Where the jumps land, and whether what they play up to is there.
    std::size_t firstSegno = None;
    bool anyFine = false, anyToCoda = false;
    std::vector<std::size_t> codas;
    for (std::size_t i = 0; i < n; ++i) {
        const JumpMarks& m = bars[i].Jumps;
        if (m.Segno && firstSegno == None) firstSegno = i;
        if (m.Coda) codas.push_back(i);
        anyFine = anyFine || m.Fine;
        anyToCoda = anyToCoda || m.ToCoda;
    }
    // The first segno and coda of each name, looked up once per jump.
    std::map<std::string, std::size_t> segnoNamed, codaNamed;
    for (std::size_t i = 0; i < n; ++i) {
        if (bars[i].Jumps.Segno) segnoNamed.try_emplace(*bars[i].Jumps.Segno, i);
        if (bars[i].Jumps.Coda) codaNamed.try_emplace(*bars[i].Jumps.Coda, i);
    }
    auto segnoOf = [&](const std::string& name) {
        const auto found = name.empty() ? segnoNamed.end() : segnoNamed.find(name);
        return found != segnoNamed.end() ? found->second : firstSegno;
    };
    auto codaAfter = [&](std::size_t from, const std::string& name) {
        if (const auto found = name.empty() ? codaNamed.end() : codaNamed.find(name); found != codaNamed.end())
            return found->second;
        const auto next = std::upper_bound(codas.begin(), codas.end(), from);
        return next != codas.end() ? *next : codas.empty() ? None : codas.front();
    };
    Ignored ignored;
    std::vector<std::size_t> jumpTarget(n, None);
    for (std::size_t i = 0; i < n; ++i) {
        const JumpMarks& m = bars[i].Jumps;
        if (m.Jump == JumpTo::None) continue;
        const std::size_t target = m.Jump == JumpTo::Start ? 0 : segnoOf(m.SegnoName);
        const std::string name = JumpName(m);
        if (target == None) ignored.Add(name + ": the score has no segno", i);
        else if (m.Until == JumpUntil::Fine && !anyFine) ignored.Add(name + ": the score has no Fine", i);
        else if (m.Until == JumpUntil::Coda && (!anyToCoda || codas.empty()))
            ignored.Add(name + ": the score has no To Coda and coda", i);
        else jumpTarget[i] = target;
    }

    // After a jump the endings of a repeat sound as in its last pass: the
    // highest pass of the endings that follow each other.
    std::vector<int> lastPass(n, 0);
    for (std::size_t i = 0; i < n;) {
        std::size_t end = i;
        int highest = 0;
        while (end < n && !bars[end].Endings.empty() && (end == i || !bars[end].StartRepeat)) {
            highest = std::max(highest, *std::max_element(bars[end].Endings.begin(), bars[end].Endings.end()));
            ++end;
        }
        for (std::size_t j = i; j < end; ++j) lastPass[j] = highest;
        i = end == i ? i + 1 : end;
    }

    std::vector<std::size_t> order;
    std::vector<int> jumps(n, 0);
    std::vector<bool> taken(n, false);
    std::size_t sectionStart = 0;
    int pass = 1;
    bool jumpedHere = false;
    bool inJump = false;  // after a D.C. or D.S.: no repeats, up to `until`
    JumpUntil until = JumpUntil::End;
    std::size_t i = 0;
    // Bars skipped as other passes' endings count too, so that the time
    // stays in proportion to the bound however the endings lie.
    const std::size_t maxSteps = 4 * maxBars + n;
    std::size_t steps = 0;
    while (i < n && order.size() < maxBars && steps++ < maxSteps) {
        const BarMarks& bar = bars[i];
        if (bar.StartRepeat) {
            if (!jumpedHere) pass = 1;
            sectionStart = i;
        }
        jumpedHere = false;
        const bool inEnding = !bar.Endings.empty();
        const int sounding = inJump ? lastPass[i] : pass;
        if (inEnding && std::find(bar.Endings.begin(), bar.Endings.end(), sounding) == bar.Endings.end()) {
            ++i;  // another pass's ending: its end repeat is not this pass's either
            continue;
        }
        order.push_back(i);
        if (!inJump && bar.EndRepeat > 0 && jumps[i] < bar.EndRepeat - 1) {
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

        const JumpMarks& marks = bar.Jumps;
        const bool toFine = until == JumpUntil::Fine || until == JumpUntil::FineOrCoda;
        const bool toCoda = until == JumpUntil::Coda || until == JumpUntil::FineOrCoda;
        if (inJump && marks.Fine && toFine) {
            i = n;  // the end
            break;
        }
        if (inJump && marks.ToCoda && toCoda) {
            const std::size_t coda = codaAfter(i, *marks.ToCoda);
            if (coda != None) {
                // On at the coda, its repeats taken again.
                inJump = false;
                pass = 1;
                sectionStart = i = coda;
                continue;
            }
            ignored.Add("To Coda: the score has no coda", i);
        }
        if (jumpTarget[i] != None && !taken[i]) {
            taken[i] = true;
            inJump = true;
            until = marks.Until;
            pass = 1;
            sectionStart = i = jumpTarget[i];
            continue;
        }
        ++i;
    }
    if (report) {
        ignored.Report(*report);
        if (i < n)
            report->Note("repeats and jumps played out to " + std::to_string(maxBars) + " bars; the rest left out");
    }
    return order;
}

}  // namespace brimolet
