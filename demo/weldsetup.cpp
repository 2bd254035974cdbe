// weldsetup: sets up a folder for a sample merge and counts what it merged.
//
//   weldsetup control DIR
//       DIR/WELDPACK.CTL naming the folders DEST/, SOURCE/, WORK/ and CFG/
//       (relative: weldpack is run in DIR) and the project's archiver
//       commands; the folders are created.
//   weldsetup config FILE BBS_ID LAST_CONFERENCE [CONF:MAX[:DAYS]]...
//       A BBS configuration for conferences 0 to LAST_CONFERENCE, each
//       keeping 200 messages of at most 30 days, then the limits given.
//   weldsetup limits FILE CONF:MAX[:DAYS]...
//       Changes the limits of the conferences given in an existing BBS
//       configuration (one weldtune --configure wrote); DAYS 30 when left out.
//   weldsetup count [--config FILE] LABEL=DIR...
//       A table of the messages per conference in each unpacked packet
//       (MESSAGES.DAT walked by its block counts), with the configured
//       maximum beside them when a configuration is named.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/env.h"
#include "dos/names.h"
#include "engine/qwk.h"
#include "formats/bbs_config.h"
#include "formats/control_record.h"

namespace {

int usage() {
    std::fputs(
        "usage: weldsetup control DIR\n"
        "       weldsetup config FILE BBS_ID LAST_CONFERENCE [CONF:MAX[:DAYS]]...\n"
        "       weldsetup limits FILE CONF:MAX[:DAYS]...\n"
        "       weldsetup count [--config FILE] LABEL=DIR...\n",
        stderr);
    return 2;
}

// A file that cannot be opened gives the same empty result as an empty one.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int write_control(dos::Env& env, const std::string& dir) {
    weld::CtlRecord r;
    weld::set_control_defaults(r, dir);
    using R = weld::CtlRecord;
    const std::pair<std::size_t, const char*> folders[] = {{R::kDestPath, "DEST/"},
                                                           {R::kSourcePath, "SOURCE/"},
                                                           {R::kWorkPath, "WORK/"},
                                                           {R::kCfgPath, "CFG/"}};
    for (const auto& [offset, name] : folders) {
        r.set_text(offset, R::kPathWidth, name);
        std::string path = dos::join(dir, name);
        if (!env.is_directory(path) && mkdir(path.c_str(), 0777) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    r.byte(R::kSwapShell) = 'N';
    r.byte(R::kConferenceSort) = 'A';
    r.byte(R::kSwapDrive) = ' ';
    r.byte(R::kDupeCheck) = 'Y';
    std::string path = dos::join(dir, "WELDPACK.CTL");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(r.bytes().data()), R::kSize);
    if (!out.flush()) {
        std::fprintf(stderr, "weldsetup: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

// Sets the limits CONF:MAX[:DAYS] of argv[first] on; false for one that is
// not of that shape or names a conference outside the table.
bool set_limits(weld::BbsConfig& c, int first, int argc, char** argv) {
    for (int i = first; i < argc; ++i) {
        int conference = 0;
        unsigned max = 0, days = 30;
        int n = std::sscanf(argv[i], "%d:%u:%u", &conference, &max, &days);
        if (n < 2 || conference < 0 || conference >= int(c.conferences.size()) || max > 65535 ||
            days > 65535)
            return false;
        c.conferences[std::size_t(conference)] = {std::uint16_t(max), std::uint16_t(days)};
    }
    return true;
}

// The exit code of writing the configuration to `path`.
int store(dos::Env& env, const weld::BbsConfig& c, const char* path) {
    if (weld::store_bbs_config(env, path, c))
        return 0;
    std::fprintf(stderr, "weldsetup: cannot write %s\n", path);
    return 1;
}

int write_config(dos::Env& env, int argc, char** argv) {
    if (argc < 5)
        return usage();
    weld::BbsConfig c = weld::new_bbs_config(argv[3]);
    int last = std::atoi(argv[4]);
    if (last < 0 || last > 16382)
        return usage();
    weld::fit_to_conferences(c, last);
    if (!set_limits(c, 5, argc, argv))
        return usage();
    return store(env, c, argv[2]);
}

int change_limits(dos::Env& env, int argc, char** argv) {
    if (argc < 4)
        return usage();
    const std::vector<std::uint8_t> bytes = read_file(argv[2]);
    if (weld::config_version(bytes.data(), bytes.size()) != weld::ConfigVersion::current) {
        std::fprintf(stderr, "weldsetup: %s is no BBS configuration\n", argv[2]);
        return 1;
    }
    weld::BbsConfig c = weld::decode_bbs_config(bytes);
    if (!set_limits(c, 3, argc, argv))
        return usage();
    return store(env, c, argv[2]);
}

// Messages per conference of an unpacked packet.
std::map<int, int> count_messages(dos::Env& env, const std::string& dir) {
    std::map<int, int> counts;
    auto path = env.resolve_case(dos::join(dir, "MESSAGES.DAT"));
    if (!path)
        return counts;
    std::vector<std::uint8_t> data = read_file(*path);
    std::size_t at = weld::kBlockSize;  // the packet's header block
    while (at + weld::kBlockSize <= data.size()) {
        weld::MessageHeader h;
        std::copy_n(data.begin() + long(at), weld::kBlockSize, h.bytes.begin());
        int blocks = h.block_count();
        if (blocks < 1)
            break;
        ++counts[h.conference()];
        at += std::size_t(blocks) * weld::kBlockSize;
    }
    return counts;
}

int print_counts(dos::Env& env, int argc, char** argv) {
    int i = 2;
    std::optional<weld::BbsConfig> config;
    if (i + 1 < argc && std::string(argv[i]) == "--config") {
        config = weld::decode_bbs_config(read_file(argv[i + 1]));
        i += 2;
    }
    std::vector<std::string> labels;
    std::vector<std::map<int, int>> columns;
    std::map<int, bool> conferences;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        auto eq = arg.find('=');
        if (eq == std::string::npos)
            return usage();
        labels.push_back(arg.substr(0, eq));
        columns.push_back(count_messages(env, arg.substr(eq + 1)));
        for (const auto& [c, n] : columns.back())
            conferences[c] = true;
    }
    if (labels.empty())
        return usage();
    std::printf("%10s", "Conference");
    for (const auto& l : labels)
        std::printf(" %12s", l.c_str());
    if (config)
        std::printf(" %12s", "Keeps");
    std::printf("\n");
    std::vector<int> totals(columns.size());
    for (const auto& [c, unused] : conferences) {
        std::printf("%10d", c);
        for (std::size_t k = 0; k < columns.size(); ++k) {
            int n = columns[k].count(c) ? columns[k].at(c) : 0;
            totals[k] += n;
            std::printf(" %12d", n);
        }
        if (config) {
            const weld::ConferenceEntry* e = config->entry(c);
            std::printf(" %12d", e ? int(e->max_messages) : 0);
        }
        std::printf("\n");
    }
    std::printf("%10s", "Total");
    for (int t : totals)
        std::printf(" %12d", t);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    dos::PosixEnv env;
    if (command == "control" && argc == 3)
        return write_control(env, argv[2]);
    if (command == "config")
        return write_config(env, argc, argv);
    if (command == "limits")
        return change_limits(env, argc, argv);
    if (command == "count")
        return print_counts(env, argc, argv);
    return usage();
}
