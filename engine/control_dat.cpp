/*
 * Reads a packet's CONTROL.DAT through a DOS text reader and hands out its lines in two ways that
 * share one read position, then cuts the ID out of a line.
 */
#include "engine/control_dat.h"

#include <cerrno>

#include "dos/names.h"
#include "services/text.h"

namespace weld {

Status ControlDatFile::open(dos::Env& env, const std::string& packet_dir) {
    path_ = dos::with_slash(packet_dir) + "CONTROL.DAT";
    if (Status read = reader_.open(env, path_); !read.ok())
        return Status::failure(Failure::open, "Unable to access file: " + path_, path_,
                               read.error());
    return {};
}

std::optional<std::string> ControlDatFile::next_piece(std::size_t limit) {
    std::string piece;
    if (!reader_.read_line(piece, limit))
        return std::nullopt;
    if (!piece.empty() && piece.back() == '\n')
        piece.pop_back();
    return piece;
}

std::optional<std::string> ControlDatFile::next_line(std::size_t limit) {
    std::string line;
    if (!reader_.read_line(line, limit))
        return std::nullopt;
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        return line;
    }
    std::string rest;
    // Reads on until a piece ends in the line end or the file runs out; otherwise the tail would
    // come out as the next line.
    while (reader_.read_line(rest, limit) && (rest.empty() || rest.back() != '\n')) {
    }
    return line;
}

std::string bbs_id_of_line(const std::string& line) {
    // Only the whole line is trimmed: "7, AB" gives " AB", blank included.
    std::string id = trimmed(line);
    std::size_t comma = id.find(',');
    return comma == std::string::npos ? id : id.substr(comma + 1);
}

}  // namespace weld
