/*
 * Sorts weldtune's arguments into a TuneCommand in two passes: a loop tells options from operands,
 * then a switch checks that what was given fits the chosen kind. The checks wait for the whole
 * list because options may come in either order, as in "--max 50 --configure X.QWK". A refusal
 * returns a fresh command that carries the reason and exit code, so a caller looks at `error`
 * before using the rest.
 */
#include "config/options.h"

#include <charconv>

namespace weld {

namespace {

// The conference editor's fields take four digits.
constexpr int kMostLimit = 9999;

// The whole text must be the number: "12x" stops short of the end, "" has no digits, and "-5" and
// "10000" fall outside the range. `value` is written on success alone, so a refused text leaves
// the default in place.
bool read_limit(const std::string& text, int& value) {
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 0 || n > kMostLimit)
        return false;
    value = n;
    return true;
}

TuneCommand refused(std::string why, int code) {
    TuneCommand c;
    c.error = std::move(why);
    c.error_code = code;
    return c;
}

}  // namespace

TuneCommand parse_tune_command(const std::vector<std::string>& args, std::size_t operands_from) {
    TuneCommand c;
    bool limits = false;
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool option = i < operands_from;
        if (option && (a == "--init" || a == "--configure")) {
            auto kind = a == "--init" ? TuneCommand::Kind::init : TuneCommand::Kind::configure;
            // Repeating the same option passes; changing from one to the other is refused.
            if (c.kind != TuneCommand::Kind::screens && c.kind != kind)
                return refused("--init and --configure are run one at a time", 2);
            c.kind = kind;
        } else if (option && a == "--force") {
            c.force = true;
        } else if (option && (a == "--max" || a == "--days")) {
            limits = true;
            int& value = a == "--max" ? c.max_messages : c.max_days;
            if (i + 1 >= args.size() || !read_limit(args[i + 1], value)) {
                std::string given = i + 1 < args.size() ? " \"" + args[i + 1] + "\"" : " nothing";
                return refused(
                    a + " takes a number from 0 to " + std::to_string(kMostLimit) + ", not" + given,
                    1);
            }
            // Steps over the number, which would otherwise count as an operand in the next round.
            ++i;
        } else {
            operands.push_back(a);
        }
    }
    switch (c.kind) {
        case TuneCommand::Kind::screens:
            if (c.force || limits)
                return refused("--force, --max and --days go with --init or --configure", 2);
            return c;  // other arguments are ignored
        case TuneCommand::Kind::init:
            if (limits)
                return refused("--max and --days go with --configure", 2);
            if (operands.size() > 1)
                return refused("--init takes one directory", 2);
            break;
        case TuneCommand::Kind::configure:
            if (operands.size() != 1)
                return refused("--configure takes one packet", 2);
            break;
    }
    // A bare --init leaves the operand empty, and init_control then picks the place itself.
    if (!operands.empty())
        c.operand = operands.front();
    return c;
}

}  // namespace weld
