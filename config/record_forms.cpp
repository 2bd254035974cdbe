#include "config/record_forms.h"

#include <algorithm>

#include "config/directories.h"
#include "config/tune_state.h"
#include "kit/widgets.h"
#include "services/files.h"
#include "services/windows.h"

namespace weld {

namespace {

// Letters are kept as typed in paths and commands (upper-casing a path breaks
// it on this system); option letters turn into upper case.
constexpr int kModeKeepCase = kit::field_trim;
constexpr int kModeUpper = kit::field_upper;

// A directory field takes 44 characters: with the "/" appended it still fits
// the record's 45, and the field fits the window.
constexpr std::size_t kDirectoryWidth = 44;

struct RecordText {
    const char* prompt;
    std::size_t offset;
    std::size_t width;
    int tag;
};

const RecordText kPaths[] = {
    {"Destination QWK Path: ", CtlRecord::kDestPath, kDirectoryWidth, 10},
    {"Source QWK Path: ", CtlRecord::kSourcePath, kDirectoryWidth, 11},
    {"Working Dir Path: ", CtlRecord::kWorkPath, kDirectoryWidth, 12},
    {"CFG Dir Path: ", CtlRecord::kCfgPath, kDirectoryWidth, 13},
};

const RecordText kUtilities[] = {
    {"Archive Utility: ", CtlRecord::kArchiveUtility, 19, 15},
    {"DeArchive Utility: ", CtlRecord::kDearchiveUtility, 19, 16},
    {"Archive File List: ", CtlRecord::kListUtility, 19, 17},
    {"Text Editor: ", CtlRecord::kTextEditor, 12, 18},
};

struct OptionField {
    const char* prompt;
    std::size_t offset;
    const char* format;
    int tag;
};

const OptionField kOptions[] = {
    {"Conference sort:     Yes/No/Ask?", CtlRecord::kConferenceSort, "<YyNnAa>", 40},
    {"Swap during shell:       Yes/No?", CtlRecord::kSwapShell, "<YyNn>", 41},
    {"Swap drive:        A-Z or SPACE?", CtlRecord::kSwapDrive, "U", 42},
    {"Dupe message check:      Yes/No?", CtlRecord::kDupeCheck, "<YyNn>", 43},
};

// A directory as the field shows it: without a final "/" that the form adds
// again, so a full-length default is not cut.
std::string directory_for_field(std::string path) {
    if (path.size() > kDirectoryWidth && path.back() == '/')
        path.pop_back();
    if (path.size() > kDirectoryWidth)
        path.resize(kDirectoryWidth);
    return path;
}

// "Destination QWK Path" of "Destination QWK Path: ".
std::string field_name(const std::string& prompt) {
    return prompt.substr(0, prompt.find(':'));
}

}  // namespace

void paths_form(TuneState& state) {
    kit::Kit& k = state.screen();
    CtlRecord& r = state.control.record();
    // The record's own texts: a field too narrow for one shows it cut, and
    // a field left as shown keeps the record's text, never the cut one.
    std::string stored[4], shown[4], values[4];
    for (int i = 0; i < 4; ++i) {
        stored[i] = r.text(kPaths[i].offset, CtlRecord::kPathWidth);
        shown[i] = values[i] = directory_for_field(stored[i]);
    }
    for (;;) {
        std::vector<FormLine> lines;
        for (int i = 0; i < 4; ++i) {
            const std::string name = field_name(kPaths[i].prompt);
            lines.push_back({kPaths[i].prompt, &values[i], std::string(kDirectoryWidth, 'F'),
                             kModeKeepCase, kPaths[i].tag, [&k, name] {
                                 // The rest of a pasted path goes, not into the message.
                                 kit::flush_input(k);
                                 message_box(k, full_directory_field_text(name));
                             }});
        }
        run_record_form(k, r, "[ Paths ]", 23, lines, 10);
        std::string wanted[4];
        const RecordText* too_long = nullptr;
        for (int i = 0; i < 4; ++i) {
            wanted[i] = with_slash(values[i] == shown[i] ? stored[i] : values[i]);
            if (!too_long && !fits_directory_field(wanted[i]))
                too_long = &kPaths[i];
        }
        if (too_long) {
            message_box(k, too_long_directory_text(field_name(too_long->prompt),
                                                   wanted[too_long - kPaths]));
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            values[i] = wanted[i];
            r.set_text(kPaths[i].offset, CtlRecord::kPathWidth, values[i]);
        }
        // Every directory is needed: weldpack cannot do without any of them.
        const RecordText* empty = nullptr;
        for (int i = 0; i < 4 && !empty; ++i) {
            if (values[i].empty())
                empty = &kPaths[i];
        }
        if (empty) {
            message_box(k, field_name(empty->prompt) + " may not be empty!");
        } else if (is_root_directory(r.work_path())) {
            message_box(k, "Working Path may not be a root directory!");
        } else {
            break;
        }
        for (int i = 0; i < 4; ++i) {
            stored[i] = values[i];
            shown[i] = values[i] = directory_for_field(values[i]);
        }
    }
    confirm_directory(k, state.os(), r.dest_path(), 105);
    confirm_directory(k, state.os(), r.source_path(), 106);
    confirm_directory(k, state.os(), r.cfg_path(), 107);
}

void utilities_form(kit::Kit& k, CtlRecord& r) {
    std::string values[4];
    std::vector<FormLine> lines;
    for (int i = 0; i < 4; ++i) {
        values[i] = r.text(kUtilities[i].offset, CtlRecord::kCommandWidth);
        // A stored command longer than the field (the record holds up to 19
        // characters) widens its field: it is shown and kept whole.
        std::size_t width = std::max(kUtilities[i].width, values[i].size());
        lines.push_back({kUtilities[i].prompt, &values[i], std::string(width, '*'), kModeKeepCase,
                         kUtilities[i].tag});
    }
    if (run_record_form(k, r, "[ Utilities ]", 20, lines, 15) == 1)
        return;  // Esc: the record stays as it was
    for (int i = 0; i < 4; ++i)
        r.set_text(kUtilities[i].offset, CtlRecord::kCommandWidth, values[i]);
}

void options_form(kit::Kit& k, CtlRecord& r) {
    std::string values[4];
    std::vector<FormLine> lines;
    for (int i = 0; i < 4; ++i) {
        values[i] = std::string(1, char(r.byte(kOptions[i].offset)));
        lines.push_back(
            {kOptions[i].prompt, &values[i], kOptions[i].format, kModeUpper, kOptions[i].tag});
    }
    run_record_form(k, r, "[ Options ]", 35, lines, 40);
    for (int i = 0; i < 4; ++i) {
        // A field left empty keeps a blank, as a blank swap drive does.
        r.byte(kOptions[i].offset) = std::uint8_t(values[i].empty() ? ' ' : values[i][0]);
    }
}

}  // namespace weld
